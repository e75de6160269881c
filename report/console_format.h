// ConsoleFormat: the console lines of a run, in the console's code page,
// each ending with CR LF. Every line of a job starts with "#" and the job's
// task number; times and durations are written with the regional
// separators. A quiet run leaves out all but the failure lines.
#ifndef SUBSCOUNT_REPORT_CONSOLE_FORMAT_H_
#define SUBSCOUNT_REPORT_CONSOLE_FORMAT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/console_writer.h"
#include "report/report_format.h"
#include "report/time_format.h"
#include "text/codepage.h"

namespace subscount {

class ConsoleFormat : public ReportFormat {
 public:
  /// Encodes with |console|; file names are decoded from |system|, the
  /// code page of the operating system's texts. Borrows both.
  ConsoleFormat(ConsoleWriter& console, const CodePage& system, bool quiet,
                RegionalSettings settings = {});

  void RunBegin(const LocalTime& start_time, std::string& out) const override;
  void JobBegin(const JobEvent& job, std::string& out) const override;
  void JobEnd(const JobEvent& job, std::int64_t records,
              std::string& out) const override;
  void Warning(std::u16string_view text, std::string& out,
               std::string& error_out) const override;
  void DirectoryFailure(std::string_view path, std::u16string_view message,
                        std::string& out) const override;
  void JobFailure(const JobEvent& job, std::u16string_view message,
                  std::string& out) const override;
  void RecordFailure(const JobEvent& job, std::u16string_view message,
                     std::string_view record, const CodePage& record_code_page,
                     std::string& out) const override;
  void Total(std::int64_t total, std::string& out) const override;
  /// "subscount: warning: TEXT" and LF on standard error, unless quiet.
  void RunEnd(const RunOutcome& outcome, std::string& out) const override;

 private:
  // The fixed pieces of the start and finish lines, encoded.
  struct Pieces {
    std::string hash;
    std::string digits[10];
    bool ascii_digits;  // Each digit is its own ASCII byte.
    std::string job_start, job_start_end;
    std::string job_done, job_valid, job_errors, job_ignored;
  };

  // |value| in decimal, from the encoded digits.
  void AppendNumber(std::int64_t value, std::string& out) const;

  ConsoleWriter& console_;
  const CodePage& system_;
  const bool quiet_;
  const RegionalSettings settings_;
  std::optional<Pieces> pieces_;  // Empty: lines are encoded whole.
};

/// The format of a run's events: |format|, or when it is null the console
/// lines, made in |console_lines| with ConsoleFormat's arguments.
const ReportFormat& FormatOrConsoleLines(
    const ReportFormat* format, std::optional<ConsoleFormat>& console_lines,
    ConsoleWriter& console, const CodePage& system, bool quiet,
    RegionalSettings settings = {});

}  // namespace subscount

#endif  // SUBSCOUNT_REPORT_CONSOLE_FORMAT_H_
