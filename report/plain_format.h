// The plain formats, for scripts: in place of the console lines, what
// "wc -l" and "rg -c" users expect, in bytes that need no decoding.
//
// TsvFormat: one line per file as its job ends, "RECORDS<TAB>PATH", and
// "-<TAB>PATH" for a file that could not be counted; after a successful
// run the total, "TOTAL<TAB>" with an empty path, which no file has. Every
// line ends with LF. PATH is the file's path relative to the input
// directory, escaped by AppendEscaped.
//
// TotalFormat: the total alone, "TOTAL" and LF, after a successful run;
// nothing otherwise.
//
// Both put the reasons of failures on standard error, one line each:
// "subscount: PATH: REASON" for a file that could not be counted or a
// record that failed (which stays counted); the driver's line after the
// run says that it failed and why. These lines are written by
// the calls themselves, through the thread-safe DiagnosticWriter. Quiet,
// they leave out what a successful run prints: the files' records and the
// total.
#ifndef SUBSCOUNT_REPORT_PLAIN_FORMAT_H_
#define SUBSCOUNT_REPORT_PLAIN_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report/diagnostic_writer.h"
#include "report/report_format.h"
#include "text/codepage.h"

namespace subscount {

/// What the two plain formats share: no start lines, and the failures on
/// standard error.
class PlainFormat : public ReportFormat {
 public:
  /// Borrows |errors| and |system|, the code page of standard error and of
  /// the operating system's texts.
  PlainFormat(DiagnosticWriter& errors, const CodePage& system, bool quiet)
      : errors_(errors), system_(system), quiet_(quiet) {}

  void RunBegin(const LocalTime& start_time, std::string& out) const override;
  void JobBegin(const JobEvent& job, std::string& out) const override;
  void JobFailure(const JobEvent& job, std::u16string_view message,
                  std::string& out) const override;
  void RecordFailure(const JobEvent& job, std::u16string_view message,
                     std::string_view record, const CodePage& record_code_page,
                     std::string& out) const override;
  void DirectoryFailure(std::string_view path, std::u16string_view message,
                        std::string& out) const override;
  void Warning(std::u16string_view text, std::string& out,
               std::string& error_out) const override;
  void RunEnd(const RunOutcome& outcome, std::string& out) const override;

 protected:
  bool quiet() const { return quiet_; }

 private:
  // Writes "subscount: PATH: MESSAGE" on standard error.
  void WriteFailureLine(const JobEvent& job, std::u16string_view message) const;

  DiagnosticWriter& errors_;
  const CodePage& system_;
  const bool quiet_;
};

class TsvFormat final : public PlainFormat {
 public:
  using PlainFormat::PlainFormat;

  void JobEnd(const JobEvent& job, std::int64_t records,
              std::string& out) const override;
  void JobFailure(const JobEvent& job, std::u16string_view message,
                  std::string& out) const override;
  void Total(std::int64_t total, std::string& out) const override;
};

class TotalFormat final : public PlainFormat {
 public:
  using PlainFormat::PlainFormat;

  void JobEnd(const JobEvent& job, std::int64_t records,
              std::string& out) const override;
  void Total(std::int64_t total, std::string& out) const override;
};

}  // namespace subscount

#endif  // SUBSCOUNT_REPORT_PLAIN_FORMAT_H_
