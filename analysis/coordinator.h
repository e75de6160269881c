// Coordinator: runs one analysis of an input directory.
//
// Execute() lists the directory, starts one FileJob per file, waits for
// all of them, adds up their counts, saves the total in Parse.Cfg and prints
// the final lines. It runs on the main thread, which only waits while the
// jobs run. The console lock and the task list live exactly as long as the
// coordinator, so analyses of one process are independent of each other,
// but for the RunEnvironment they share.
#ifndef SUBSCOUNT_ANALYSIS_COORDINATOR_H_
#define SUBSCOUNT_ANALYSIS_COORDINATOR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/file_selection.h"
#include "parsing/file_job.h"
#include "parsing/run_environment.h"
#include "platform/file_system.h"
#include "platform/lock.h"
#include "platform/output_stream.h"
#include "platform/task_pool.h"
#include "report/console_format.h"
#include "report/console_writer.h"
#include "report/progress_line.h"
#include "report/report_format.h"
#include "text/wide_text.h"

namespace subscount {

/// The services an analysis runs on, borrowed for its lifetime.
struct AnalysisPlatform {
  FileSystem& fs;
  TaskPool& pool;
  ConsoleWriter& console;
  RunEnvironment& environment;  // Shared with the process's other runs.
  std::size_t chunk_size = LineReader::kDefaultChunkSize;
  RecordStep record_step = nullptr;  // Tests replace the record step.
  // Quiet: the jobs' start and finish lines and the final two lines are
  // left out; every failure line still appears.
  bool quiet = false;
  // How the run's events are written; null: the console lines.
  const ReportFormat* format = nullptr;
  // Which files are counted: -r, -L, -g and --exclude.
  FileSelection selection{};
  // -z: a compressed file is counted by its decompressed bytes.
  bool decompress = false;
  // The progress line drawn while the jobs run; null: none.
  ProgressLine* progress = nullptr;
  // --files0-from: the paths to count, as given, in place of the input
  // directory's files (the coordinator's input path is then ""). Borrowed.
  const std::vector<std::string>* listed_files = nullptr;
  // Where the console format's warnings go (standard error); null: they
  // are not written.
  OutputStream* error_output = nullptr;
  // --max-record: a file with a longer record fails; 0: no limit.
  std::uint64_t max_record = 0;
};

class Coordinator {
 public:
  /// |in_path| must end with the path delimiter.
  Coordinator(std::string in_path, std::string work_path,
              const AnalysisPlatform& platform, RunCodePages code_pages);
  Coordinator(const Coordinator&) = delete;
  Coordinator& operator=(const Coordinator&) = delete;

  /// Runs the analysis once. Throws Error: the directory cannot be listed,
  /// a job failed (the processing error), a task failed (AggregateError),
  /// standard output failed other than by a closed pipe (WriteError), or
  /// the summary file cannot be saved; the final lines are printed only on
  /// success.
  void Execute();

  /// The paths Execute() would count, in order, as it would open them (the
  /// input path and the relative name), counting and writing nothing;
  /// |failures| gets the message of each subdirectory that could not be
  /// listed. Throws Error when the input directory cannot be listed.
  std::vector<std::string> ListFiles(std::vector<std::u16string>& failures);

  /// The total of the jobs' counts, once Execute() has succeeded; after a
  /// failure, the total of the files that were counted.
  std::int64_t total() const { return total_; }
  /// The files listed and those whose job failed, by the last Execute().
  std::int64_t files() const { return files_; }
  std::int64_t failed() const { return failed_; }
  /// Of failed(): the subdirectories that could not be listed.
  std::int64_t failed_directories() const { return failed_directories_; }
  /// Whether the last Execute() failed because some jobs failed.
  bool failed_for_files() const { return failed_for_files_; }
  /// What the last Execute() warns of, once its files are listed: that the
  /// globs left out every file of a tree that has some. Empty: nothing.
  const std::u16string& warning() const { return warning_; }
  /// The absolute path of the Parse.Cfg the last Execute() saved; empty
  /// when it saved none.
  const std::string& summary_file() const { return summary_file_; }
  /// The task of each job of the last Execute(), by job index.
  const std::vector<TaskHandle>& tasks() const { return job_tasks_; }

 private:
  void LeaveOutOwnFiles(std::vector<std::string>& names) const;
  // Fills file_list_ (and warning_) with the files the run counts.
  void SelectFiles(const std::string& cwd,
                   std::vector<UnreadableDirectory>& unreadable);
  std::u16string CannotOpen(const std::string& relative, std::error_code error,
                            const std::string& cwd) const;
  // Says, once the jobs have ended, how many files were counted as bytes
  // though they look compressed.
  void WarnOfCompressedFiles(const CompressedFileTally& tally);

  std::vector<std::u16string> summary_lines_;  // Of Parse.Cfg.
  std::u16string warning_;
  std::int64_t total_ = 0;
  std::int64_t files_ = 0;
  std::int64_t failed_ = 0;
  bool failed_for_files_ = false;
  std::int64_t failed_directories_ = 0;
  std::string summary_file_;
  std::string work_path_;
  std::string in_path_;
  AnalysisPlatform platform_;
  RunCodePages code_pages_;
  // The console lines, made only when the platform brings no format.
  std::optional<ConsoleFormat> console_lines_;
  const ReportFormat& format_;

  // Shared with the jobs.
  Lock console_lock_;
  std::vector<std::string> file_list_;
  std::vector<std::unique_ptr<FileJob>> jobs_;
  /// Slot i holds the task of job i. Sized before the first job starts;
  /// the finished tasks' handles stay until the coordinator goes.
  std::vector<TaskHandle> job_tasks_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_ANALYSIS_COORDINATOR_H_
