#include "report/diagnostic_writer.h"

namespace subscount {

void DiagnosticWriter::Write(std::string_view lines) {
  if (lines.empty())
    return;
  LockGuard lock(lock_);
  (void)err_.Write(lines);
}

}  // namespace subscount
