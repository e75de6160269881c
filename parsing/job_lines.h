// JobLines: the console lines of one file job, or of one of its helpers, as
// written from the thread that runs it.
//
// Every line starts with "#" and the job's task number and goes out whole
// under ConsoleLock. A line is encoded before the lock is taken, so that
// the lock covers only the write. The job's start line can be held back and
// sent with the next line under one taking of the lock.
#ifndef SUBSCOUNT_PARSING_JOB_LINES_H_
#define SUBSCOUNT_PARSING_JOB_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lock.h"
#include "platform/thread_annotations.h"
#include "text/console_writer.h"

namespace subscount {

class JobLines {
 public:
  /// |encoded| and |held| are the running worker's strings, lent for the
  /// lifetime of this object; |held| must be empty.
  JobLines(ConsoleWriter& console, Lock& console_lock, std::uint32_t number,
           std::string& encoded, std::string& held);
  /// A line still held back is dropped: the worker's next task may belong
  /// to another job.
  ~JobLines();
  JobLines(const JobLines&) = delete;
  JobLines& operator=(const JobLines&) = delete;

  /// The job's task number.
  std::uint32_t number() const { return number_; }
  /// "#" and the task number, the start of every line of the job.
  std::u16string Prefix() const;

  /// Encodes |line| and keeps it until the next Write() or WriteHeld().
  /// A line that could not be encoded whole is not kept.
  void Hold(std::u16string_view line);
  /// Writes the held line, if any. Throws IoError.
  void WriteHeld() EXCLUDES(console_lock_);
  /// Writes the held line, if any, and then |line|, together. Throws
  /// IoError; nothing of a failed write is written again later.
  void Write(std::u16string_view line) EXCLUDES(console_lock_);

 private:
  // Writes |bytes| under the console lock and empties them, also when the
  // write fails.
  void WriteAndClear(std::string& bytes) EXCLUDES(console_lock_);
  // The console is written only with the lock held.
  void WriteLocked(std::string_view bytes) REQUIRES(console_lock_);

  ConsoleWriter& console_;
  Lock& console_lock_;
  const std::uint32_t number_;
  std::string& encoded_;
  std::string& held_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_JOB_LINES_H_
