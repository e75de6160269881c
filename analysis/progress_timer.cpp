#include "analysis/progress_timer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>

#include "platform/task_pool.h"

namespace subscount {

ProgressTimer::ProgressTimer(ProgressLine& line, FileSystem& fs,
                             const std::vector<std::string>& paths)
    : line_(line), fs_(fs), paths_(paths) {
  try {
    thread_ = ThreadStarter::System().Start([this] { Run(); });
  } catch (const std::exception&) {
    // A run without a progress line is still the same run.
  }
}

ProgressTimer::~ProgressTimer() { Stop(); }

void ProgressTimer::Stop() {
  {
    LockGuard lock(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable())
    thread_.join();
  line_.Finish();
}

bool ProgressTimer::WaitAWhile() {
  UniqueLock lock(lock_);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::nanoseconds(ProgressLine::kMinRedrawNanos);
  while (!stop_) {
    if (wake_.wait_until(lock, deadline) == std::cv_status::timeout)
      break;
  }
  return stop_;
}

void ProgressTimer::Run() {
  line_.Draw();
  // The sizes are added a thousand files at a time between redraws, so
  // that the line shows up at once and the total grows to its end.
  std::size_t next = 0;
  for (;;) {
    for (std::size_t stop = std::min(paths_.size(), next + 1000); next < stop;
         ++next) {
      std::uint64_t size = 0;
      if (!fs_.FileSize(paths_[next], size))
        line_.AddBytesTotal(static_cast<std::int64_t>(size));
    }
    line_.Draw();
    if (next < paths_.size()) {
      LockGuard lock(lock_);
      if (stop_)
        return;
      continue;
    }
    if (WaitAWhile())
      return;
  }
}

}  // namespace subscount
