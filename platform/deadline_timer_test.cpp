#include "platform/deadline_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace subscount {
namespace {

// Counts the timer's calls and lets a test wait for the next one, however
// long it takes.
struct CallCounter {
  void Called() {
    {
      std::lock_guard<std::mutex> hold(mutex);
      ++calls;
    }
    changed.notify_all();
  }
  void WaitFor(int n) {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return calls >= n; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
};

TEST(DeadlineTimerTest, EachArmingGivesACallAndAnArmedTimerTakesNoMore) {
  CallCounter counter;
  {
    DeadlineTimer timer(std::chrono::milliseconds(0),
                        [&counter] { counter.Called(); });
    timer.Arm();
    counter.WaitFor(1);
    timer.Arm();
    counter.WaitFor(2);
  }
  EXPECT_EQ(counter.calls, 2);
}

TEST(DeadlineTimerTest, ArmingAgainBeforeTheCallAddsNone) {
  CallCounter counter;
  {
    // A delay no test waits for: the timer goes before it is due.
    DeadlineTimer timer(std::chrono::hours(1),
                        [&counter] { counter.Called(); });
    for (int i = 0; i < 5; ++i) timer.Arm();
  }
  EXPECT_EQ(counter.calls, 0);
}

TEST(DeadlineTimerTest, ATimerNeverArmedNeverCalls) {
  CallCounter counter;
  {
    DeadlineTimer timer(std::chrono::milliseconds(0),
                        [&] { counter.Called(); });
  }
  EXPECT_EQ(counter.calls, 0);
}

}  // namespace
}  // namespace subscount
