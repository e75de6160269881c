// FileJob: the job that counts the records of one input file.
//
// A job is a task, not a thread: Execute() hands the job's body to the
// task pool and returns at once. The body runs on a pool worker: it opens
// the file, counts it whole (RecordCounter) or, when it is large, in byte
// ranges with helper tasks (CountInRanges), and reports a start and a
// finish line under the console lock (JobLines). Its result is FCount: the
// records counted, or -1 when the job failed.
#ifndef SUBSCOUNT_PARSING_FILE_JOB_H_
#define SUBSCOUNT_PARSING_FILE_JOB_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "parsing/job_environment.h"
#include "parsing/job_lines.h"

namespace subscount {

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

  /// Records counted; -1 after a failure. Written only by the body, read by
  /// the coordinator after the wait for all tasks.
  std::int64_t FCount = 0;

 private:
  void Body();
  /// Opens the file, counts its records and returns their number; the
  /// start line is held in |lines| on entry.
  std::int64_t CountFile(JobLines& lines, WorkerScratch& scratch);

  std::int32_t id_;
  const std::string& file_name_;
  JobEnvironment& env_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_FILE_JOB_H_
