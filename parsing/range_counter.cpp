#include "parsing/range_counter.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>

#include "parsing/record_counter.h"
#include "platform/lock.h"
#include "platform/thread_annotations.h"
#include "text/line_reader.h"

namespace subscount {
namespace {

// The ranges of one file, shared by the job and its helpers; it lives as
// long as the last of them holds it.
struct RangeWork {
  JobEnvironment* env = nullptr;
  ReadableFile* file = nullptr;  // Valid until every range is done.
  const std::string* path = nullptr;
  std::uint64_t range_size = 0;
  std::uint32_t ranges = 0;
  JobEvent job;  // The job the ranges belong to.
  std::atomic<std::uint32_t> next{0};
  std::atomic<std::uint32_t> done{0};
  std::atomic<std::int64_t> total{0};
  Lock failure_lock;
  std::exception_ptr failure GUARDED_BY(failure_lock);
};

// Claims ranges and counts them until none is left. What the work points
// to is touched only once a range was claimed: the job waits for every
// claimed range, also when it fails, so it is all still there.
void CountClaimedRanges(RangeWork& work, JobLines* job_lines) {
  for (;;) {
    const std::uint32_t i = work.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= work.ranges)
      return;
    try {
      JobEnvironment& env = *work.env;
      WorkerScratch& scratch = env.scratch.ForCallingThread();
      // A helper's lines carry the job's number; it holds no line back.
      std::optional<JobLines> own_lines;
      if (job_lines == nullptr) {
        own_lines.emplace(env.console, env.console_lock, env.Format(), work.job,
                          scratch.encoded_line, scratch.held_line);
      }
      const ByteRange range{
          i * work.range_size,
          i + 1 == work.ranges ? ByteRange::kToEnd : (i + 1) * work.range_size};
      LineReader reader(*work.file, env.code_pages.system, scratch.line_buffer,
                        range);
      reader.LimitLineLength(env.max_record);
      RecordCounter counter(env, scratch,
                            job_lines != nullptr ? *job_lines : *own_lines);
      work.total.fetch_add(counter.Count(reader, *work.path),
                           std::memory_order_relaxed);
    } catch (...) {
      LockGuard lock(work.failure_lock);
      if (!work.failure)
        work.failure = std::current_exception();
    }
    work.done.fetch_add(1, std::memory_order_acq_rel);
    work.done.notify_all();
  }
}

}  // namespace

std::int64_t CountInRanges(JobEnvironment& env, ReadableFile& file,
                           const std::string& path, JobLines& job_lines) {
  auto work = std::make_shared<RangeWork>();
  work->env = &env;
  work->file = &file;
  work->path = &path;
  work->range_size = env.parallel_range_size;
  work->ranges = static_cast<std::uint32_t>(
      (file.size() + work->range_size - 1) / work->range_size);
  work->job = job_lines.job();
  // However this function is left, it returns only once every claimed
  // range is done: their readers use the file and the path, which the
  // caller frees then. Closing the claims first makes a helper that starts
  // later find nothing, so it touches only the shared work.
  struct ClaimedRangesDone {
    RangeWork& work;
    ~ClaimedRangesDone() {
      const std::uint32_t claimed =
          std::min(work.next.exchange(work.ranges, std::memory_order_acq_rel),
                   work.ranges);
      for (std::uint32_t d;
           (d = work.done.load(std::memory_order_acquire)) < claimed;) {
        work.done.wait(d, std::memory_order_acquire);
      }
    }
  };
  std::exception_ptr failure;
  {
    ClaimedRangesDone wait_for_claimed{*work};
    const std::uint32_t helpers = std::min(
        work->ranges - 1, std::max(1u, env.pool.max_workers() / 2) - 1);
    try {
      for (std::uint32_t h = 0; h < helpers; ++h) {
        // Helpers are not jobs: they ask for no task number and have no
        // slot.
        env.pool.Start(env.pool.CreateTask(
            [work] { CountClaimedRanges(*work, /*job_lines=*/nullptr); }));
      }
    } catch (...) {
      // A helper that cannot be had leaves its ranges to the job and to
      // the helpers that started.
    }
    CountClaimedRanges(*work, &job_lines);
  }
  // The failure is taken out of the shared work before it is thrown: a
  // helper may let go of the work last, and the exception the job is still
  // handling must not be freed by that helper's thread.
  {
    LockGuard lock(work->failure_lock);
    failure = std::move(work->failure);
  }
  if (failure)
    std::rethrow_exception(failure);
  return work->total.load(std::memory_order_relaxed);
}

}  // namespace subscount
