#include "report/plain_format.h"

#include <charconv>

#include "report/diagnostic_writer.h"
#include "report/escape.h"

namespace subscount {
namespace {

void AppendNumber(std::int64_t value, std::string& out) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

void PlainFormat::RunBegin(const LocalTime&, std::string&) const {}

void PlainFormat::JobBegin(const JobEvent&, std::string&) const {}

void PlainFormat::JobFailure(const JobEvent& job, std::u16string_view message,
                             std::string&) const {
  WriteFailureLine(job, message);
}

void PlainFormat::RecordFailure(const JobEvent& job,
                                std::u16string_view message, std::string_view,
                                const CodePage&, std::string&) const {
  WriteFailureLine(job, message);
}

// A directory that could not be listed is no file of the report: its
// reason, which names it, goes to standard error alone.
void PlainFormat::DirectoryFailure(std::string_view,
                                   std::u16string_view message,
                                   std::string&) const {
  std::string line;
  AppendDiagnosticLine("", message, system_, line);
  errors_.Write(line);
}

// As for the console lines: standard error, but for a quiet run.
void PlainFormat::Warning(std::u16string_view text, std::string&,
                          std::string& error_out) const {
  if (quiet_)
    return;
  AppendDiagnosticLine("warning: ", text, system_, error_out);
}

// The run's end, failed or not, is told on standard error by the driver's
// line ("N of M files failed; ..." or "REASON; ..."): nothing here.
void PlainFormat::RunEnd(const RunOutcome&, std::string&) const {}

void PlainFormat::WriteFailureLine(const JobEvent& job,
                                   std::u16string_view message) const {
  std::string line = "subscount: ";
  AppendEscaped(job.path, line);
  line.append(": ");
  system_.Encode(message, line);
  line.push_back('\n');
  errors_.Write(line);
}

void TsvFormat::JobEnd(const JobEvent& job, std::int64_t records,
                       std::string& out) const {
  if (quiet())
    return;
  AppendNumber(records, out);
  out.push_back('\t');
  AppendEscaped(job.path, out);
  out.push_back('\n');
}

void TsvFormat::JobFailure(const JobEvent& job, std::u16string_view message,
                           std::string& out) const {
  PlainFormat::JobFailure(job, message, out);
  out.append("-\t");
  AppendEscaped(job.path, out);
  out.push_back('\n');
}

void TsvFormat::Total(std::int64_t total, std::string& out) const {
  if (quiet())
    return;
  AppendNumber(total, out);
  out.append("\t\n");
}

void TotalFormat::JobEnd(const JobEvent&, std::int64_t, std::string&) const {}

void TotalFormat::Total(std::int64_t total, std::string& out) const {
  if (quiet())
    return;
  AppendNumber(total, out);
  out.push_back('\n');
}

}  // namespace subscount
