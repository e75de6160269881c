#include "report/console_format.h"

#include <charconv>

#include "report/diagnostic_writer.h"
#include "report/messages.h"
#include "text/codepage.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

std::u16string JobPrefix(const JobEvent& job) {
  std::u16string line = u"#";
  AppendDecimal(line, job.task);
  return line;
}

std::string Encoded(const CodePage& code_page, std::u16string_view text) {
  std::string bytes;
  code_page.Encode(text, bytes);
  return bytes;
}

}  // namespace

ConsoleFormat::ConsoleFormat(ConsoleWriter& console, const CodePage& system,
                             bool quiet, RegionalSettings settings)
    : console_(console), system_(system), quiet_(quiet), settings_(settings) {
  // Every file has a start and a finish line: in the two code pages built
  // in, which encode each character on its own, their fixed pieces are
  // encoded once here and the lines are put together from them. Another
  // code page may keep a state from one character to the next, and there
  // the lines are encoded whole.
  const CodePage& code_page = console.code_page();
  if (&code_page != &Utf8CodePage() && &code_page != &Cp936CodePage())
    return;
  pieces_.emplace();
  pieces_->hash = Encoded(code_page, u"#");
  pieces_->ascii_digits = true;
  for (char16_t d = 0; d < 10; ++d) {
    pieces_->digits[d] = Encoded(code_page, std::u16string(1, u'0' + d));
    if (pieces_->digits[d] != std::string(1, static_cast<char>('0' + d)))
      pieces_->ascii_digits = false;
  }
  pieces_->job_start = Encoded(code_page, messages::kJobStart);
  pieces_->job_start_end = Encoded(code_page, messages::kJobStartEnd);
  pieces_->job_done = Encoded(code_page, messages::kJobDone);
  pieces_->job_valid = Encoded(code_page, messages::kJobValid);
  pieces_->job_errors = Encoded(code_page, messages::kJobErrors);
  pieces_->job_ignored = Encoded(code_page, messages::kJobIgnored);
}

void ConsoleFormat::AppendNumber(std::int64_t value, std::string& out) const {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  if (pieces_->ascii_digits && value >= 0) {
    // By pointer and length: the pair of pointers would go through the
    // general replace, twice the instructions for a few digits.
    out.append(digits, static_cast<std::size_t>(result.ptr - digits));
    return;
  }
  for (const char* p = digits; p != result.ptr; ++p) {
    if (*p == '-')
      console_.AppendText(u"-", out);
    else
      out.append(pieces_->digits[*p - '0']);
  }
}

void ConsoleFormat::RunBegin(const LocalTime& start_time,
                             std::string& out) const {
  if (quiet_)
    return;
  console_.AppendLine(FormatTimestamp(start_time, settings_), out);
  console_.AppendLine(messages::kBanner, out);
}

void ConsoleFormat::JobBegin(const JobEvent& job, std::string& out) const {
  if (quiet_)
    return;
  if (pieces_) {
    out.append(pieces_->hash);
    AppendNumber(job.task, out);
    out.append(pieces_->job_start);
    // An ASCII path is its own encoding in both code pages.
    if (system_.ascii_superset() && console_.code_page().ascii_superset() &&
        IsAscii(job.path)) {
      out.append(job.path);
    } else {
      console_.AppendText(ToWide(job.path, system_), out);
    }
    out.append(pieces_->job_start_end);
    ConsoleWriter::AppendLineEnd(out);
    return;
  }
  std::u16string line = JobPrefix(job);
  line.append(messages::kJobStart);
  line.append(ToWide(job.path, system_));
  line.append(messages::kJobStartEnd);
  console_.AppendLine(line, out);
}

void ConsoleFormat::JobEnd(const JobEvent& job, std::int64_t records,
                           std::string& out) const {
  if (quiet_)
    return;
  // Every record is a valid one: none is counted as bad or ignored.
  const std::int64_t bad_count = 0;
  const std::int64_t ignored_count = 0;
  if (pieces_) {
    out.append(pieces_->hash);
    AppendNumber(job.task, out);
    out.append(pieces_->job_done);
    AppendNumber(records, out);
    out.append(pieces_->job_valid);
    AppendNumber(bad_count, out);
    out.append(pieces_->job_errors);
    AppendNumber(ignored_count, out);
    out.append(pieces_->job_ignored);
    ConsoleWriter::AppendLineEnd(out);
    return;
  }
  std::u16string line = JobPrefix(job);
  line.append(messages::kJobDone);
  AppendDecimal(line, records);
  line.append(messages::kJobValid);
  AppendDecimal(line, bad_count);
  line.append(messages::kJobErrors);
  AppendDecimal(line, ignored_count);
  line.append(messages::kJobIgnored);
  console_.AppendLine(line, out);
}

// Standard output keeps the console lines; a warning goes to standard
// error as "subscount: warning: TEXT", but for a quiet run.
void ConsoleFormat::Warning(std::u16string_view text, std::string&,
                            std::string& error_out) const {
  if (quiet_)
    return;
  AppendDiagnosticLine("warning: ", text, system_, error_out);
}

// The message names the directory in full; the line is the message alone.
void ConsoleFormat::DirectoryFailure(std::string_view,
                                     std::u16string_view message,
                                     std::string& out) const {
  console_.AppendLine(message, out);
}

void ConsoleFormat::JobFailure(const JobEvent& job, std::u16string_view message,
                               std::string& out) const {
  std::u16string line = JobPrefix(job);
  line.push_back(u':');
  line.append(message);
  console_.AppendLine(line, out);
}

void ConsoleFormat::RecordFailure(const JobEvent& job,
                                  std::u16string_view message,
                                  std::string_view record,
                                  const CodePage& record_code_page,
                                  std::string& out) const {
  std::u16string line = JobPrefix(job);
  line.push_back(u':');
  line.append(message);
  line.push_back(u':');
  record_code_page.Decode(record, line);
  console_.AppendLine(line, out);
}

void ConsoleFormat::Total(std::int64_t total, std::string& out) const {
  if (quiet_)
    return;
  std::u16string line(messages::kTotalPrefix);
  AppendDecimal(line, total);
  line.append(messages::kTotalSuffix);
  console_.AppendLine(line, out);
  console_.AppendLine(messages::kSuccess, out);
}

void ConsoleFormat::RunEnd(const RunOutcome& outcome, std::string& out) const {
  if (!outcome.ok) {
    console_.AppendLine(outcome.failure, out);
    return;
  }
  if (quiet_)
    return;
  std::u16string duration(messages::kDurationPrefix);
  duration.append(FormatSeconds(outcome.elapsed_ms, settings_));
  duration.append(messages::kDurationSuffix);
  console_.AppendLine(duration, out);
  console_.AppendLine(FormatTimestamp(outcome.end_time, settings_), out);
}

const ReportFormat& FormatOrConsoleLines(
    const ReportFormat* format, std::optional<ConsoleFormat>& console_lines,
    ConsoleWriter& console, const CodePage& system, bool quiet,
    RegionalSettings settings) {
  if (format != nullptr)
    return *format;
  return console_lines.emplace(console, system, quiet, settings);
}

}  // namespace subscount
