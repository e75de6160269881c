// WorkerScratch: the working storage of the file job or range helper that
// a pool worker runs, kept by that worker from one task to the next.
//
// A worker runs one task at a time from start to end, so its scratch is
// never shared: files and byte ranges read one after another on the same
// worker cost no allocation each, and no memory goes back to the system to
// be asked for again between them.
#ifndef SUBSCOUNT_PARSING_WORKER_SCRATCH_H_
#define SUBSCOUNT_PARSING_WORKER_SCRATCH_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/task_pool.h"
#include "text/block_index.h"
#include "text/line_reader.h"

namespace subscount {

struct WorkerScratch {
  /// Reads in chunks of |chunk_size| bytes, with room for long lines from
  /// |budget|, which must outlive the scratch.
  WorkerScratch(std::size_t chunk_size, LongLineBudget& budget);
  WorkerScratch(const WorkerScratch&) = delete;
  WorkerScratch& operator=(const WorkerScratch&) = delete;

  /// Makes the record strings ready for a pass over a file or a byte range:
  /// emptied, and freed when a very long line of the pass before made them
  /// large. (The job's lines clear their own strings: see JobLines.)
  void Reset();

  /// Marks the TABs of |record|, one bit a byte, for a record that no
  /// chunk's scan has marked (it crosses chunks, or it was converted): its
  /// fields then cost nothing each, where a list of where each TAB lies
  /// would cost four bytes a field. Valid until the next call.
  const SeparatorIndex& MarkTabs(std::string_view record);
  /// The marks cost an eighth of the record's bytes and a list four bytes
  /// a TAB, so a record with more TABs than one in this many bytes is
  /// cheaper marked.
  static constexpr std::size_t kTabMarksCutOver = 8 * 4;

  LineBuffer line_buffer;    // What the worker's line readers read into.
  std::string converted;     // The current record, converted.
  std::u16string wide;       // Working storage of a general conversion.
  std::string encoded_line;  // A job line encoded for the console.
  std::string held_line;     // A job's start line while it is held back.
  std::vector<std::uint64_t> tab_bits;  // MarkTabs()'s marks.
  SeparatorIndex tabs;                  // Of the record MarkTabs() marked.
};

/// One WorkerScratch for each worker of a pool, made when the worker first
/// asks for it, and one more for the single thread outside the pool that
/// may count too (a test's, say).
class WorkerScratchTable {
 public:
  /// Scratch reads in chunks of |chunk_size| bytes, with room for long
  /// lines from |budget|. |pool| and |budget| must outlive the table.
  WorkerScratchTable(const TaskPool& pool, std::size_t chunk_size,
                     LongLineBudget& budget);
  WorkerScratchTable(const WorkerScratchTable&) = delete;
  WorkerScratchTable& operator=(const WorkerScratchTable&) = delete;

  /// The calling thread's scratch. Each slot is touched only by the thread
  /// it belongs to, and lives as long as the table.
  WorkerScratch& ForCallingThread();

 private:
  const TaskPool& pool_;
  const std::size_t chunk_size_;
  LongLineBudget& budget_;
  std::vector<std::unique_ptr<WorkerScratch>> slots_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_WORKER_SCRATCH_H_
