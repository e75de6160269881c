// DeadlineTimer: one function, called on a thread of the timer's own a
// fixed delay after the timer is armed.
//
// Arming an armed timer changes nothing, so the call comes at most the
// delay after the first Arm() since the last call. The thread sleeps while
// the timer is not armed, and it keeps the termination signals blocked, so
// that their handler never runs in the middle of a call.
#ifndef SUBSCOUNT_PLATFORM_DEADLINE_TIMER_H_
#define SUBSCOUNT_PLATFORM_DEADLINE_TIMER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "platform/lock.h"
#include "platform/thread_annotations.h"

namespace subscount {

class DeadlineTimer {
 public:
  /// Starts the thread. |call| runs on it, one call at a time. If no
  /// thread can be started, the timer is one that never calls.
  DeadlineTimer(std::chrono::milliseconds delay, std::function<void()> call);
  /// Stops the thread; a call not yet due is not made.
  ~DeadlineTimer();
  DeadlineTimer(const DeadlineTimer&) = delete;
  DeadlineTimer& operator=(const DeadlineTimer&) = delete;

  /// Asks for one call, the delay from now, unless one is already asked
  /// for. Thread-safe; takes a lock for a moment, and wakes the thread.
  void Arm() EXCLUDES(lock_);

 private:
  void Run() EXCLUDES(lock_);

  const std::chrono::milliseconds delay_;
  const std::function<void()> call_;
  Lock lock_;
  std::condition_variable_any changed_;
  bool armed_ GUARDED_BY(lock_) = false;
  bool stopping_ GUARDED_BY(lock_) = false;
  std::thread thread_;  // Started once the rest is made.
};

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_DEADLINE_TIMER_H_
