// JobLines: the output of one file job, or of one of its helpers, as
// written from the thread that runs it.
//
// The job's events are put into bytes by the run's ReportFormat, and each
// event's lines go out whole under the console lock. They are formatted before
// the lock is taken, so that the lock covers only the write. The job's
// start can be held back and sent with its next event under one taking of
// the lock. An event the format leaves out takes no lock at all.
#ifndef SUBSCOUNT_PARSING_JOB_LINES_H_
#define SUBSCOUNT_PARSING_JOB_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lock.h"
#include "platform/thread_annotations.h"
#include "report/console_writer.h"
#include "report/report_format.h"
#include "text/codepage.h"

namespace subscount {

class JobLines {
 public:
  /// |encoded| and |held| are the running worker's strings, lent for the
  /// lifetime of this object; |held| must be empty. |job|'s path must
  /// outlive this object.
  JobLines(ConsoleWriter& console, Lock& console_lock,
           const ReportFormat& format, JobEvent job, std::string& encoded,
           std::string& held);
  /// A start still held back is dropped: the worker's next task may belong
  /// to another job.
  ~JobLines();
  JobLines(const JobLines&) = delete;
  JobLines& operator=(const JobLines&) = delete;

  const JobEvent& job() const { return job_; }

  /// Formats the job's start and keeps it until the next write. A start
  /// that could not be formatted whole is not kept.
  void HoldBegin();
  /// Writes the held start, if any. A failed write is the console
  /// writer's to keep; nothing of it is written again later.
  void WriteHeld() EXCLUDES(console_lock_);
  /// Each writes the held start, if any, and then the event, together.
  void End(std::int64_t records) EXCLUDES(console_lock_);
  void Failure(std::u16string_view message) EXCLUDES(console_lock_);
  void RecordFailure(std::u16string_view message, std::string_view record,
                     const CodePage& record_code_page) EXCLUDES(console_lock_);

 private:
  // Writes the held start and the event formatted into |encoded_|.
  void WriteEvent() EXCLUDES(console_lock_);
  // Formats one event with |format_into|(encoded) and writes it, the held
  // start first; the encoded bytes go whatever happens.
  template <typename FormatInto>
  void Emit(FormatInto format_into) EXCLUDES(console_lock_);
  // Writes |bytes| under the console lock and empties them, also when the
  // write fails.
  void WriteAndClear(std::string& bytes) EXCLUDES(console_lock_);
  // The console is written only with the lock held.
  void WriteLocked(std::string_view bytes) REQUIRES(console_lock_);

  ConsoleWriter& console_;
  Lock& console_lock_;
  const ReportFormat& format_;
  const JobEvent job_;
  std::string& encoded_;
  std::string& held_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_JOB_LINES_H_
