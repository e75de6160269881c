// RunEnvironment: what the runs of one process share beyond their
// arguments: the files a termination signal removes, the room for lines
// longer than a few chunks, the decompressors, and how many files may be
// open at once. main makes the one environment of the process and passes
// it down by reference, so no variable of the process holds any of it; two
// analyses that run at once in one process share it, and stay within its
// bounds together. Thread-safe.
#ifndef SUBSCOUNT_PARSING_RUN_ENVIRONMENT_H_
#define SUBSCOUNT_PARSING_RUN_ENVIRONMENT_H_

#include <climits>
#include <cstddef>
#include <cstdint>

#include "input/decompressor.h"
#include "platform/signals.h"
#include "platform/task_pool.h"
#include "text/long_line_budget.h"

namespace subscount {

class RunEnvironment {
 public:
  /// What an environment is sized by.
  struct Limits {
    /// The logical processors the process may run on.
    unsigned processors = TaskPool::AvailableProcessors();
    /// How many more files the process may open at once.
    unsigned open_files = UINT_MAX;
    /// The room that long lines take from, all readers together.
    std::size_t long_line_bytes = LongLineBudget::kProcessBytes;
    /// The room the decompressors' windows take from, all together.
    std::uint64_t decompressor_bytes = DecompressorBudget::kDefaultBytes;
  };

  /// This process's limits: its processors, and the descriptors it has
  /// left less a reserve for the program's own (the summary file, code-page
  /// converters, locale files).
  static Limits ProcessLimits();

  /// Sized by the default limits: the processors, no bound on files.
  RunEnvironment();
  explicit RunEnvironment(const Limits& limits);
  RunEnvironment(const RunEnvironment&) = delete;
  RunEnvironment& operator=(const RunEnvironment&) = delete;

  const Limits& limits() const { return limits_; }

  /// The most jobs to run at once: |requested|, or with 0 the pool's
  /// default for the processors, and never more than the files that may be
  /// open, since each running job holds its input file open (its helpers
  /// share it).
  unsigned MaxJobs(unsigned requested) const;

  /// The files a termination signal removes before the process ends; main
  /// installs it.
  TerminationCleanup& termination_cleanup() { return termination_cleanup_; }
  /// What the line readers of every job take room for long lines from.
  LongLineBudget& long_line_budget() { return long_line_budget_; }
  /// The room of every decompressor's window, all runs together: each
  /// holds a window of up to hundreds of megabytes.
  DecompressorBudget& decompressor_budget() { return decompressor_budget_; }

 private:
  const Limits limits_;
  TerminationCleanup termination_cleanup_;
  LongLineBudget long_line_budget_;
  DecompressorBudget decompressor_budget_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_RUN_ENVIRONMENT_H_
