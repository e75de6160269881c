#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/lock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace subscount {
namespace {

// A few microseconds of spinning: longer than a short critical section,
// shorter than a sleep and a wake-up, and short enough that spinners do not
// keep a preempted holder from running when threads outnumber processors.
constexpr int kSpins = 100;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value) {
  // The kernel sees the atomic as the plain 32-bit word it wraps.
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
  return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word),
                   op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, 0);
}

}  // namespace

void Lock::LockContended() {
  for (int i = 0; i < kSpins; ++i) {
    Relax();
    if (state_.load(std::memory_order_relaxed) == kFree) {
      std::uint32_t expected = kFree;
      if (state_.compare_exchange_weak(expected, kHeld,
                                       std::memory_order_acquire,
                                       std::memory_order_relaxed)) {
        return;
      }
    }
  }
  // From here the lock is taken as held with sleepers, since this thread
  // cannot tell whether others still sleep; at worst the next unlock makes
  // one wake-up call that finds no one.
  while (state_.exchange(kHeldWithSleepers, std::memory_order_acquire) !=
         kFree) {
    // Sleeps only while the lock is still held with sleepers; a change in
    // between makes the call return at once.
    Futex(&state_, FUTEX_WAIT, kHeldWithSleepers);
  }
}

void Lock::WakeOne() { Futex(&state_, FUTEX_WAKE, 1); }

}  // namespace subscount
