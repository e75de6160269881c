#include "report/diagnostic_writer.h"

namespace subscount {

void DiagnosticWriter::Write(std::string_view lines) {
  if (lines.empty())
    return;
  LockGuard lock(lock_);
  if (progress_ != nullptr)
    (void)progress_->WriteHidden(err_, lines);
  else
    (void)err_.Write(lines);
}

}  // namespace subscount
