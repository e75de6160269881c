// TKelmThread: the job that counts the records of one input file.
//
// Despite its name a TKelmThread owns no thread: Execute() hands the job's
// body to the task pool and returns at once. The body runs on a pool worker,
// reads the file line by line, counts every line as a record, splits each
// record at TAB, and reports a start and a finish line under ConsoleLock.
// Its result is FCount: the records counted, or -1 when the job failed.
#ifndef SUBSCOUNT_PARSING_UNKELMTHREAD_H_
#define SUBSCOUNT_PARSING_UNKELMTHREAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/field_splitter.h"
#include "platform/file_system.h"
#include "platform/lock.h"
#include "platform/task_pool.h"
#include "text/console_writer.h"
#include "text/line_reader.h"

namespace subscount {

struct RangeWork;

/// A record's processing step; SplitToList at TAB unless a test says else.
/// |tabs| marks the record's TABs when a block scan has found them already,
/// and is null otherwise. |record|, |tabs| and what |fields| borrows are
/// valid only during the call.
using RecordStep = void (*)(const MultiByteView& record,
                            const SeparatorIndex* tabs, MultiByteList& fields);

/// What every job of one analysis shares. All members are borrowed from
/// the coordinator and outlive the jobs.
struct JobEnvironment {
  FileSystem& fs;
  TaskPool& pool;
  ConsoleWriter& console;
  Lock& console_lock;                  // ConsoleLock.
  std::vector<TaskHandle>& job_tasks;  // JobTasks; one slot per job.
  std::string current_directory;       // For absolute paths in messages.
  std::size_t chunk_size = LineReader::kDefaultChunkSize;  // Bytes per read.
  RecordStep record_step = nullptr;
  // A file of at least |parallel_min_size| bytes is counted in ranges of
  // |parallel_range_size| bytes by the job and helper tasks; 0 turns this
  // off.
  std::uint64_t parallel_min_size = 4ull << 20;
  std::uint64_t parallel_range_size = 2ull << 20;
  // A file of at most |short_file_size| bytes is counted in well under a
  // millisecond, so its start line waits and goes out together with the
  // job's next line, under one taking of the console lock: with many small
  // files the lock is what the jobs queue for.
  std::uint64_t short_file_size = 64u << 10;
};

class TKelmThread {
 public:
  /// Stores its arguments; cannot fail. |AFileName| is borrowed: the
  /// coordinator's file list holds it until every job has ended.
  TKelmThread(std::int32_t aID, const std::string& AFileName,
              JobEnvironment& env);
  TKelmThread(std::int32_t aID, std::string&& AFileName,
              JobEnvironment& env) = delete;
  TKelmThread(const TKelmThread&) = delete;
  TKelmThread& operator=(const TKelmThread&) = delete;

  /// Creates the job's task, stores it in slot FID of JobTasks and starts
  /// it. Returns without waiting; the job may have ended by then.
  /// REQUIRES: JobTasks has a slot FID.
  void Execute();

  /// Records counted; -1 after a failure. Written only by the body, read by
  /// the coordinator after the wait for all tasks.
  std::int64_t FCount = 0;

 private:
  void Body();
  std::int64_t CountRecords(LineReader& sr, std::uint32_t number);
  /// CountRecords with |step| as each record's work.
  template <typename Step>
  std::int64_t CountRecordsWith(LineReader& sr, std::uint32_t number,
                                Step step);
  std::int64_t CountInParallel(ReadableFile& file, std::uint32_t number);
  void CountRanges(const std::shared_ptr<RangeWork>& work);
  void ShowInfo(std::u16string_view line);
  void ShowError(std::u16string_view line);
  /// Writes the start line this thread holds back, if any, then |line|.
  void WriteJobLine(std::u16string_view line);
  /// Writes the start line this thread holds back, if any.
  void WriteHeldLine();
  void WriteAndClear(std::string& bytes);

  std::int32_t FID;
  const std::string& FFileName;
  JobEnvironment& env_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_UNKELMTHREAD_H_
