// JsonFormat: a run's events as JSON Lines, in UTF-8 whatever the locale.
//
// One object a line, ending with LF:
//   {"type":"begin","task":N,"path":P}
//   {"type":"end","task":N,"path":P,"records":R}
//   {"type":"error","task":N,"path":P,"message":M}  (a file not counted)
//   {"type":"error","task":N,"path":P,"message":M,"record":B}  (a record
//       whose processing failed; it stays counted)
//   {"type":"warning","message":M}  (unless quiet)
//   {"type":"summary","ok":true|false,"files":F,"failed":K,"records":T,
//    "seconds":S}, with "summary_file":P, the Parse.Cfg written, when the
//    run wrote it, and "message":M when the run failed for a reason that
//    is not a file's.
// Paths and records are bytes: {"text":"..."} when they are valid UTF-8,
// {"bytes":"BASE64"} otherwise. Messages are text: {"text":"..."}.
#ifndef SUBSCOUNT_REPORT_JSON_FORMAT_H_
#define SUBSCOUNT_REPORT_JSON_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report/report_format.h"

namespace subscount {

class JsonFormat : public ReportFormat {
 public:
  /// A quiet run leaves out the begin and end events.
  explicit JsonFormat(bool quiet = false) : quiet_(quiet) {}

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
  void RunEnd(const RunOutcome& outcome, std::string& out) const override;
  /// The summary event says that the run failed.
  bool TellsFailure() const override { return true; }

 private:
  const bool quiet_;
};

/// |bytes| in standard Base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

/// Whether |bytes| is well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

}  // namespace subscount

#endif  // SUBSCOUNT_REPORT_JSON_FORMAT_H_
