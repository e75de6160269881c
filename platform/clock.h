// Clock: the local wall-clock time for timestamps and a monotonic reading for
// durations, behind a seam that tests replace with a manual clock.
#ifndef SUBSCOUNT_PLATFORM_CLOCK_H_
#define SUBSCOUNT_PLATFORM_CLOCK_H_

#include <cstdint>

namespace subscount {

struct LocalTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;   // 0-23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  /// The local date and time of day, to the millisecond.
  virtual LocalTime Now() = 0;
  /// Nanoseconds from an arbitrary origin; never goes back.
  virtual std::int64_t MonotonicNanos() = 0;
};

/// The system clock. Thread-safe.
Clock& SystemClock();

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_CLOCK_H_
