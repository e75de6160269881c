/*
 * Builds "subscount: " lines in a caller's string and sends finished lines to the error stream
 * under one lock, through the progress line's WriteHidden when one is set.
 */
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

void AppendDiagnosticLine(std::string_view kind, std::u16string_view text,
                          const CodePage& code_page, std::string& line) {
  line.append("subscount: ");
  line.append(kind);
  code_page.Encode(text, line);
  line.push_back('\n');
}

}  // namespace subscount
