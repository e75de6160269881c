#include "platform/deadline_timer.h"

#include <system_error>
#include <utility>

#include "platform/signals.h"

namespace subscount {

DeadlineTimer::DeadlineTimer(std::chrono::milliseconds delay,
                             std::function<void()> call)
    : delay_(delay), call_(std::move(call)) {
  // Without a thread (a process limit reached) the timer never calls; what
  // it would have done is left to its owner's other occasions.
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
  }
}

DeadlineTimer::~DeadlineTimer() {
  {
    LockGuard lock(lock_);
    stopping_ = true;
  }
  changed_.notify_one();
  if (thread_.joinable())
    thread_.join();
}

void DeadlineTimer::Arm() {
  {
    LockGuard lock(lock_);
    if (armed_)
      return;
    armed_ = true;
  }
  changed_.notify_one();
}

void DeadlineTimer::Run() {
  BlockTerminationSignals();
  UniqueLock lock(lock_);
  for (;;) {
    while (!armed_ && !stopping_) changed_.wait(lock);
    if (stopping_)
      return;
    const auto due = std::chrono::steady_clock::now() + delay_;
    while (!stopping_ && std::chrono::steady_clock::now() < due)
      changed_.wait_until(lock, due);
    if (stopping_)
      return;
    // Disarmed before the call, so that what the call does not take in
    // arms the timer again.
    armed_ = false;
    lock.unlock();
    call_();
    lock.lock();
  }
}

}  // namespace subscount
