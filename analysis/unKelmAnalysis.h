// TParseAna: one analysis of an input directory.
//
// Execute() lists the directory, starts one TKelmThread per file, waits for
// all of them, adds up their counts, saves the total in Parse.Cfg and prints
// the final lines. It runs on the main thread, which only waits while the
// jobs run. ConsoleLock lives exactly as long as the coordinator.
#ifndef SUBSCOUNT_ANALYSIS_UNKELMANALYSIS_H_
#define SUBSCOUNT_ANALYSIS_UNKELMANALYSIS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "parsing/unKelmThread.h"
#include "platform/file_system.h"
#include "platform/lock.h"
#include "platform/task_pool.h"
#include "text/console_writer.h"

namespace subscount {

/// The services an analysis runs on, borrowed for its lifetime.
struct AnalysisPlatform {
  FileSystem& fs;
  TaskPool& pool;
  ConsoleWriter& console;
  std::size_t chunk_size = LineReader::kDefaultChunkSize;
  RecordStep record_step = nullptr;  // Tests replace the record step.
};

class TParseAna {
 public:
  /// |InPath| must end with the path delimiter. Creates ConsoleLock.
  TParseAna(std::string InPath, std::string WorkPath,
            const AnalysisPlatform& platform);
  TParseAna(const TParseAna&) = delete;
  TParseAna& operator=(const TParseAna&) = delete;

  /// Runs the analysis once; no other analysis of the process may run at
  /// the same time (they share JobTasks). Throws Error: the directory cannot be
  /// listed, a job failed (the processing error), a task failed
  /// (AggregateError), or the summary file cannot be saved; the final lines
  /// are printed only on success.
  void Execute();

  /// The total of the jobs' counts, once Execute() has succeeded.
  std::int64_t total() const { return oCountMain; }

 private:
  std::vector<std::u16string> ParseCfg;
  std::int64_t oCountMain = 0;
  std::string fWorkPath;
  std::string fInPath;
  AnalysisPlatform platform_;

  // Shared with the jobs.
  Lock ConsoleLock;
  std::vector<std::string> FileList;
  std::vector<std::unique_ptr<TKelmThread>> JobList;
};

/// The process-wide task table: slot i holds the task of job i of the
/// analysis that ran last, so one analysis runs at a time in a process.
/// Execute() empties it first and sizes it before the first job starts;
/// the finished tasks' handles stay in it after the analysis has gone, until
/// the next analysis sizes it again or the program ends. The program ends
/// without emptying it: the tasks then go with the rest of the process at
/// once, not one by one (2.5-4 ms for 20,000 files, before the last lines).
extern std::vector<TaskHandle> JobTasks;

}  // namespace subscount

#endif  // SUBSCOUNT_ANALYSIS_UNKELMANALYSIS_H_
