/*
 * Composes the console's lines for a run, its jobs and its failures as UTF-16 text, and has the
 * ConsoleWriter append each to the caller's |out|. Quiet mode drops the progress, total and
 * closing lines, but failures are written regardless. The methods keep no state between calls, so
 * the order of the lines is the order in which the caller makes them.
 */
#include "parsing/console_format.h"

#include "text/messages.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

// Task 3 gives "#3"; the job and record lines start with it, which tells apart the lines of
// different jobs.
std::u16string JobPrefix(const JobEvent& job) {
  std::u16string line = u"#";
  AppendDecimal(line, job.task);
  return line;
}

}  // namespace

ConsoleFormat::ConsoleFormat(ConsoleWriter& console, const CodePage& system,
                             bool quiet)
    : console_(console), system_(system), quiet_(quiet) {}

void ConsoleFormat::RunBegin(std::u16string_view start_time,
                             std::string& out) const {
  if (quiet_)
    return;
  console_.AppendLine(start_time, out);
  console_.AppendLine(messages::kBanner, out);
}

void ConsoleFormat::JobBegin(const JobEvent& job, std::string& out) const {
  if (quiet_)
    return;
  std::u16string line = JobPrefix(job);
  line.append(messages::kJobStart);
  // The path is bytes in the system's code page and has to be widened before it can join the
  // UTF-16 line.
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
  // Numbers and texts alternate: the task, the records, then the two zeros, each followed by the
  // message that labels it.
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

// Does not look at quiet_: a failed job is reported in quiet mode too, as "#3:" and the message.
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
  // The record is decoded by its own code page, which may differ from the system's used for paths,
  // and goes last on the line.
  record_code_page.Decode(record, line);
  console_.AppendLine(line, out);
}

// Nothing here checks the outcome: unless quiet, the success line follows the total on every call.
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
  // Tested before quiet_, so a failed run says why even in quiet mode; it then gets no duration or
  // end time.
  if (!outcome.ok) {
    console_.AppendLine(outcome.failure, out);
    return;
  }
  if (quiet_)
    return;
  console_.AppendLine(outcome.duration, out);
  console_.AppendLine(outcome.end_time, out);
}

}  // namespace subscount
