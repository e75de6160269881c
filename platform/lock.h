// Lock: a mutual-exclusion lock for short critical sections that many
// threads take.
//
// A thread that finds the lock taken first spins for a little while, about
// as long as a short critical section lasts, and only then sleeps in the
// kernel until the holder lets go. A lock that is held for a moment but
// taken often thus hands over without a sleep and a wake-up each time,
// which cost far more than the section itself. Not recursive, not fair.
//
// Meets the standard's Lockable requirements, so std::scoped_lock and
// std::unique_lock take it.
#ifndef SUBSCOUNT_PLATFORM_LOCK_H_
#define SUBSCOUNT_PLATFORM_LOCK_H_

#include <atomic>
#include <cstdint>

namespace subscount {

class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() {
    std::uint32_t expected = kFree;
    if (!state_.compare_exchange_strong(expected, kHeld,
                                        std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      LockContended();
    }
  }

  bool try_lock() {
    std::uint32_t expected = kFree;
    return state_.compare_exchange_strong(
        expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
  }

  void unlock() {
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

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_LOCK_H_
