// ReportFormat: how the events of a run become the bytes of its standard
// output. The console lines (ConsoleFormat) are one format; JSON Lines is
// another. The jobs, the coordinator and the run driver say what happened;
// the format decides what, if anything, is written for it.
#ifndef SUBSCOUNT_REPORT_REPORT_FORMAT_H_
#define SUBSCOUNT_REPORT_REPORT_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "text/codepage.h"

namespace subscount {

/// The job an event is about.
struct JobEvent {
  std::uint32_t task = 0;  // The job's task number.
  /// The file's path relative to the input directory, in the operating
  /// system's bytes.
  std::string_view path;
};

/// How a run ended, as the run driver tells it: what happened, which each
/// format renders in its own way.
struct RunOutcome {
  bool ok = false;
  std::int64_t files = 0;   // Files listed.
  std::int64_t failed = 0;  // Files that could not be counted.
  // Of |failed|: subdirectories that could not be listed, which are no
  // files of |files|.
  std::int64_t failed_directories = 0;
  std::int64_t records = 0;  // Records of the files that were counted.
  std::int64_t elapsed_ms = 0;
  /// The wall clock when a successful run ended.
  LocalTime end_time{};
  /// The message of a failed run's failure, empty after a success.
  std::u16string_view failure;
  /// Whether the run failed because some files could not be counted,
  /// rather than for a reason of its own.
  bool failed_for_files = false;
  /// The absolute path of the Parse.Cfg the run wrote, in the operating
  /// system's bytes; empty when it wrote none.
  std::string_view summary_file;
};

/// Every call appends the bytes of the event's whole lines to |out|, or
/// nothing when the format leaves the event out. Implementations hold no
/// state that a call changes, so jobs call them from several threads at
/// once. A call may throw (an Error when a line cannot be encoded, or
/// std::bad_alloc); what it appended to |out| is then incomplete.
class ReportFormat {
 public:
  virtual ~ReportFormat() = default;

  /// The run starts at |start_time| on the wall clock.
  virtual void RunBegin(const LocalTime& start_time,
                        std::string& out) const = 0;
  virtual void JobBegin(const JobEvent& job, std::string& out) const = 0;
  virtual void JobEnd(const JobEvent& job, std::int64_t records,
                      std::string& out) const = 0;
  /// The job could not count its file, for |message|.
  virtual void JobFailure(const JobEvent& job, std::u16string_view message,
                          std::string& out) const = 0;
  /// A record's processing step failed; the record stays counted. |record|
  /// is the record's bytes in |record_code_page|.
  virtual void RecordFailure(const JobEvent& job, std::u16string_view message,
                             std::string_view record,
                             const CodePage& record_code_page,
                             std::string& out) const = 0;
  /// A subdirectory of the input, at |path| relative to the input
  /// directory, could not be listed, for |message|; the run goes on
  /// without it and fails at its end.
  virtual void DirectoryFailure(std::string_view path,
                                std::u16string_view message,
                                std::string& out) const = 0;
  /// Something the user should know that does not fail the run: |text|,
  /// without "subscount: warning: ". A format writes it to |out| (standard
  /// output) or to |error_out| (standard error), or leaves it out.
  virtual void Warning(std::u16string_view text, std::string& out,
                       std::string& error_out) const = 0;
  /// Every file is counted and the total saved.
  virtual void Total(std::int64_t total, std::string& out) const = 0;
  virtual void RunEnd(const RunOutcome& outcome, std::string& out) const = 0;

  /// Whether the bytes of RunEnd tell a reader of standard output, in a
  /// form made for it, that the run failed and why. When they do not, or
  /// could not be written, the run driver says it on standard error.
  virtual bool TellsFailure() const { return false; }
};

}  // namespace subscount

#endif  // SUBSCOUNT_REPORT_REPORT_FORMAT_H_
