// JobEnvironment: what every file job of one analysis shares.
#ifndef SUBSCOUNT_PARSING_JOB_ENVIRONMENT_H_
#define SUBSCOUNT_PARSING_JOB_ENVIRONMENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/decompressor.h"
#include "parsing/field_splitter.h"
#include "parsing/worker_scratch.h"
#include "platform/file_system.h"
#include "platform/lock.h"
#include "platform/paths.h"
#include "platform/task_pool.h"
#include "report/console_writer.h"
#include "report/progress_line.h"
#include "report/report_format.h"
#include "text/wide_text.h"

namespace subscount {

/// A record's processing step; SplitToList at TAB unless a test says else.
/// |tabs| marks the record's TABs when a block scan has found them already,
/// and is null otherwise. |record|, |tabs| and what |fields| borrows are
/// valid only during the call.
using RecordStep = void (*)(const MultiByteView& record,
                            const SeparatorIndex* tabs, MultiByteList& fields);

/// The references and pointers are borrowed from the coordinator and
/// outlive the jobs.
struct JobEnvironment {
  FileSystem& fs;
  TaskPool& pool;
  ConsoleWriter& console;
  Lock& console_lock;
  std::vector<TaskHandle>& job_tasks;  // One slot per job.
  RunCodePages code_pages;
  std::string current_directory;  // For absolute paths in messages.
  // Each worker's scratch, for the jobs and helpers it runs; it says how
  // many bytes a read takes.
  WorkerScratchTable& scratch;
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
  // With -z, the room of the decompressors' windows: a file that starts
  // with a compressed format's signature is counted by its decompressed
  // bytes, whole, with its window's room taken from it. Null: every file
  // is counted as it is.
  DecompressorBudget* decompressors = nullptr;
  // Without -z: the files that start as a compressed format does, counted
  // as they are, are noted here. Null: nobody asks.
  CompressedFileTally* compressed_files = nullptr;
  // --max-record: a file with a record longer than this fails; 0: no
  // limit. Never below the chunk size (LineReader::LimitLineLength).
  std::uint64_t max_record = 0;
  // The input directory, ending with the path delimiter: the jobs name
  // their files relative to it. A file outside it is named by its bare
  // file name.
  std::string input_dir{};
  // --files0-from: the files are named by their paths as listed.
  bool names_as_given = false;
  // The input directory held open, its files opened below it; null: every
  // file is opened by its path.
  const HeldDirectory* held_input_dir = nullptr;
  // How the jobs' events are written. REQUIRES: set before the first job
  // starts.
  const ReportFormat* format = nullptr;

  // The run's progress line, which the jobs tell of the bytes they read
  // and the files they finish; null: none is drawn.
  ProgressLine* progress = nullptr;

  const ReportFormat& Format() const { return *format; }
  /// |path|'s name relative to |input_dir|: a view into |path|.
  std::string_view RelativePath(std::string_view path) const {
    if (names_as_given)
      return path;
    if (!input_dir.empty() && path.starts_with(input_dir))
      return path.substr(input_dir.size());
    return BareFileName(path);
  }
};

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_JOB_ENVIRONMENT_H_
