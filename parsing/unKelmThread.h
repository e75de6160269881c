// unKelmThread: TKelmThread, the job that counts the records of one input
// file.
//
// Despite its name a TKelmThread owns no thread: Execute() hands the job's
// body to the task pool and returns at once. The body runs on a pool
// worker: it opens the file, counts it whole (RecordCounter) or, when it is
// large, in byte ranges with helper tasks (CountInRanges), and reports a
// start and a finish line under ConsoleLock (JobLines). Its result is
// FCount: the records counted, or -1 when the job failed.
#ifndef SUBSCOUNT_PARSING_UNKELMTHREAD_H_
#define SUBSCOUNT_PARSING_UNKELMTHREAD_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "parsing/job_environment.h"
#include "parsing/job_lines.h"

namespace subscount {

class TKelmThread {
 public:
  /// Stores its arguments; cannot fail. |file_name| is borrowed: the
  /// coordinator's file list holds it until every job has ended.
  TKelmThread(std::int32_t id, const std::string& file_name,
              JobEnvironment& env);
  TKelmThread(std::int32_t id, std::string&& file_name,
              JobEnvironment& env) = delete;
  TKelmThread(const TKelmThread&) = delete;
  TKelmThread& operator=(const TKelmThread&) = delete;

  /// Creates the job's task, stores it in slot id() of JobTasks and starts
  /// it. Returns without waiting; the job may have ended by then.
  /// REQUIRES: JobTasks has a slot for the job's id.
  void Execute();

  /// Records counted; -1 after a failure. Written only by the body, read by
  /// the coordinator after the wait for all tasks.
  std::int64_t FCount = 0;

 private:
  void Body();
  /// The file's name in the start line.
  std::string_view DisplayName() const;
  /// Opens the file, counts its records and returns their number; the
  /// start line is held in |lines| on entry.
  std::int64_t CountFile(JobLines& lines, WorkerScratch& scratch);
  // The job's start and finish lines, and its failure line.
  void ShowInfo(JobLines& lines, std::u16string_view line);
  void ShowError(JobLines& lines, std::u16string_view line);

  std::int32_t id_;
  const std::string& file_name_;
  JobEnvironment& env_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_UNKELMTHREAD_H_
