// FileJob: the job that counts the records of one input file.
//
// A job is a task, not a thread: Execute() hands the job's body to the
// task pool and returns at once. The body runs on a pool worker: it opens
// the file, counts it whole (RecordCounter) or, when it is large, in byte
// ranges with helper tasks (CountInRanges), and reports a start and a
// finish line under the console lock (JobLines). Its result is a
// JobResult: the records counted, or a failure.
#ifndef SUBSCOUNT_PARSING_FILE_JOB_H_
#define SUBSCOUNT_PARSING_FILE_JOB_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "parsing/job_environment.h"
#include "parsing/job_lines.h"

namespace subscount {

/// What a file job came to: the records of its file, or a failure, which
/// the job's failure line has told. A job whose body never ran has counted
/// nothing and has not failed.
class JobResult {
 public:
  JobResult() = default;
  static JobResult Counted(std::int64_t records) { return {records, false}; }
  static JobResult Failed() { return {0, true}; }

  bool failed() const { return failed_; }
  /// The records counted; 0 after a failure.
  std::int64_t records() const { return records_; }
  bool operator==(const JobResult&) const = default;

 private:
  JobResult(std::int64_t records, bool failed)
      : records_(records), failed_(failed) {}

  std::int64_t records_ = 0;
  bool failed_ = false;
};

class FileJob {
 public:
  /// Stores its arguments; cannot fail. |file_name| is borrowed: the
  /// coordinator's file list holds it until every job has ended.
  FileJob(std::int32_t id, const std::string& file_name, JobEnvironment& env);
  FileJob(std::int32_t id, std::string&& file_name,
          JobEnvironment& env) = delete;
  FileJob(const FileJob&) = delete;
  FileJob& operator=(const FileJob&) = delete;

  /// Creates the job's task, stores it in the coordinator's task list at
  /// the job's id and starts it. Returns without waiting; the job may have
  /// ended by then. REQUIRES: the task list has a slot for the job's id.
  void Execute();
  /// Creates the job's task and stores it in the coordinator's task list
  /// at the job's id, without starting it: the caller starts the tasks of
  /// many jobs at once (TaskPool::StartAll). REQUIRES: as Execute().
  void CreateTask();

  /// Written only by the body; read it once the job's task has ended.
  const JobResult& result() const { return result_; }

 private:
  void Body();
  /// Opens the file, counts its records and returns their number; the
  /// start line is held in |lines| on entry.
  std::int64_t CountFile(JobLines& lines, WorkerScratch& scratch);
  // Notes in the environment's tally whether |file| starts as a compressed
  // format does; it is read at offset 0 only.
  void NoteCompressedLook(ReadableFile& file);
  // The same from |head|, the bytes of the first read of |file| from its
  // start; |file| is read only when |head| is too short to tell.
  void NoteCompressedHead(std::string_view head, ReadableFile& file);

  std::int32_t id_;
  const std::string& file_name_;
  JobEnvironment& env_;
  JobResult result_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_FILE_JOB_H_
