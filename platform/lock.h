// Lock: a mutual-exclusion lock for short critical sections that many
// threads take.
//
// A thread that finds the lock taken first spins for a little while, about
// as long as a short critical section lasts, and only then sleeps in the
// kernel until the holder lets go. A lock that is held for a moment but
// taken often thus hands over without a sleep and a wake-up each time,
// which cost far more than the section itself. Not recursive, not fair.
//
// Meets the standard's Lockable requirements, so std::condition_variable_any
// waits on it. Take it with LockGuard or UniqueLock below rather than with
// std::scoped_lock or std::unique_lock: clang's thread-safety analysis sees
// only the annotated guards take the lock (platform/thread_annotations.h).
#ifndef SUBSCOUNT_PLATFORM_LOCK_H_
#define SUBSCOUNT_PLATFORM_LOCK_H_

#include <atomic>
#include <cstdint>

#include "platform/thread_annotations.h"

namespace subscount {

class CAPABILITY("mutex") Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() ACQUIRE() {
    std::uint32_t expected = kFree;
    if (!state_.compare_exchange_strong(expected, kHeld,
                                        std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      LockContended();
    }
  }

  bool try_lock() TRY_ACQUIRE(true) {
    std::uint32_t expected = kFree;
    return state_.compare_exchange_strong(
        expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
  }

  void unlock() RELEASE() {
    if (state_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers)
      WakeOne();
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHeld = 1;
  // Held, and some thread may be asleep waiting for it: the holder wakes
  // one when it lets go.
  static constexpr std::uint32_t kHeldWithSleepers = 2;

  void LockContended();
  void WakeOne();

  std::atomic<std::uint32_t> state_{kFree};
};

/// Holds |lock| from construction to destruction, like std::scoped_lock.
class SCOPED_CAPABILITY LockGuard {
 public:
  explicit LockGuard(Lock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
  ~LockGuard() RELEASE() { lock_.unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock& lock_;
};

/// Holds |lock| from construction, like std::unique_lock: unlock() lets go
/// before the end of the scope and lock() takes it again; the destructor
/// lets go if held. std::condition_variable_any waits on it.
class SCOPED_CAPABILITY UniqueLock {
 public:
  explicit UniqueLock(Lock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
  ~UniqueLock() RELEASE() {
    if (held_)
      lock_.unlock();
  }
  UniqueLock(const UniqueLock&) = delete;
  UniqueLock& operator=(const UniqueLock&) = delete;

  void lock() ACQUIRE() {
    lock_.lock();
    held_ = true;
  }
  void unlock() RELEASE() {
    held_ = false;
    lock_.unlock();
  }

 private:
  Lock& lock_;
  bool held_ = true;
};

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_LOCK_H_
