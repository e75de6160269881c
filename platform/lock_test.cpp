#include "platform/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"

namespace subscount {
namespace {

using namespace std::chrono_literals;

// Waits up to ten seconds for |done| to reach |expected|. A thread that
// never gets the lock would hang the test run, so the tests wait this way
// and leave such threads behind, with the state they share kept alive.
bool WaitFor(const std::atomic<int>& done, int expected) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (done.load() < expected) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

void JoinOrLeave(std::vector<std::thread>& threads, bool finished) {
  for (auto& t : threads) {
    if (finished) {
      t.join();
    } else {
      t.detach();
    }
  }
}

TEST(LockTest, OneThreadAtATimeUnderHeavyContention) {
  struct Shared {
    Lock lock;
    long counter = 0;  // Guarded by lock, deliberately not atomic.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> done{0};
  };
  auto s = std::make_shared<Shared>();
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([s, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Every third section is tried first.
        if ((i + t) % 3 != 0 || !s->lock.try_lock())
          s->lock.lock();
        // The probe is relaxed so that it orders nothing itself: only the
        // lock orders the counter, and TSan sees a race if it does not.
        if (s->inside.fetch_add(1, std::memory_order_relaxed) != 0)
          s->overlapped.store(true, std::memory_order_relaxed);
        ++s->counter;
        // Now and then a longer section, so that waiters give up spinning
        // and sleep.
        if (i % 4096 == 0)
          std::this_thread::sleep_for(100us);
        s->inside.fetch_sub(1, std::memory_order_relaxed);
        s->lock.unlock();
      }
      ++s->done;
    });
  }
  const bool finished = WaitFor(s->done, kThreads);
  JoinOrLeave(threads, finished);
  ASSERT_TRUE(finished) << s->done.load() << " of " << kThreads
                        << " threads finished";
  EXPECT_FALSE(s->overlapped);
  EXPECT_EQ(s->counter, long{kThreads} * kRounds);
}

TEST(LockTest, EverySleeperWakesInTurnOnceTheHolderLetsGo) {
  // The holder keeps the lock far longer than anyone spins, so all the
  // waiters are asleep when it lets go; each must then get the lock in
  // turn, woken by the one before it. A try from another thread that fails
  // meanwhile must not take away the mark that makes the holder wake one.
  for (const bool failed_try : {false, true}) {
    SCOPED_TRACE(failed_try ? "after a failed try" : "plain");
    struct Shared {
      Lock lock;
      std::atomic<int> waiting{0};
      std::atomic<int> done{0};
    };
    auto s = std::make_shared<Shared>();
    constexpr int kWaiters = 4;
    s->lock.lock();
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
      waiters.emplace_back([s] {
        ++s->waiting;
        s->lock.lock();
        ++s->done;
        s->lock.unlock();
      });
    }
    while (s->waiting.load() < kWaiters) std::this_thread::yield();
    std::this_thread::sleep_for(50ms);  // Long past their spinning.
    EXPECT_EQ(s->done.load(), 0);
    if (failed_try) {
      bool taken = true;
      std::thread([&] { taken = s->lock.try_lock(); }).join();
      EXPECT_FALSE(taken);
    }
    s->lock.unlock();
    const bool finished = WaitFor(s->done, kWaiters);
    JoinOrLeave(waiters, finished);
    EXPECT_TRUE(finished) << s->done.load() << " of " << kWaiters
                          << " waiters got the lock";
  }
}

TEST(LockTest, CarriesAConditionVariableAsThePoolUsesIt) {
  // One producer, several consumers; a wake-up under the lock for each item
  // and one for all after it at the end, as the task pool does, with the
  // pool's guards.
  struct Shared {
    Lock lock;
    std::condition_variable_any ready;
    std::deque<int> queue GUARDED_BY(lock);
    bool stopping GUARDED_BY(lock) = false;
    long consumed GUARDED_BY(lock) = 0;
    long sum GUARDED_BY(lock) = 0;
    std::atomic<int> exited{0};
  };
  auto s = std::make_shared<Shared>();
  constexpr int kConsumers = 6;
  constexpr int kItems = 20000;
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    consumers.emplace_back([s] {
      UniqueLock hold(s->lock);
      for (;;) {
        while (!s->stopping && s->queue.empty()) s->ready.wait(hold);
        if (s->queue.empty())
          break;
        s->sum += s->queue.front();
        s->queue.pop_front();
        ++s->consumed;
        hold.unlock();
        hold.lock();
      }
      hold.unlock();
      ++s->exited;
    });
  }
  for (int i = 1; i <= kItems; ++i) {
    LockGuard hold(s->lock);
    s->queue.push_back(i);
    s->ready.notify_one();
  }
  {
    LockGuard hold(s->lock);
    s->stopping = true;
  }
  s->ready.notify_all();
  const bool finished = WaitFor(s->exited, kConsumers);
  JoinOrLeave(consumers, finished);
  ASSERT_TRUE(finished) << s->exited.load() << " of " << kConsumers
                        << " consumers ended";
  LockGuard hold(s->lock);
  EXPECT_EQ(s->consumed, kItems);
  EXPECT_EQ(s->sum, long{kItems} * (kItems + 1) / 2);
}

TEST(LockTest, TryLockFailsWhileHeldAndSucceedsOnceFree) {
  Lock lock;
  // Tested in an if of its own: the thread-safety analysis follows a
  // try_lock() only through a branch on its result.
  if (!lock.try_lock())
    FAIL() << "a free lock could not be taken";
  bool taken_elsewhere = true;
  std::thread([&] { taken_elsewhere = lock.try_lock(); }).join();
  EXPECT_FALSE(taken_elsewhere);
  lock.unlock();
  std::thread([&] {
    taken_elsewhere = false;
    if (lock.try_lock()) {
      taken_elsewhere = true;
      lock.unlock();
    }
  }).join();
  EXPECT_TRUE(taken_elsewhere);
}

// Whether a thread other than the caller finds |lock| taken.
bool TakenForOthers(Lock& lock) {
  bool taken = true;
  std::thread([&] {
    if (lock.try_lock()) {
      taken = false;
      lock.unlock();
    }
  }).join();
  return taken;
}

// Take and let go of |lock| out of the analysis' sight, as a holder it does
// not know of.
void TakeUnseen(Lock& lock) NO_THREAD_SAFETY_ANALYSIS { lock.lock(); }
void ReleaseUnseen(Lock& lock) NO_THREAD_SAFETY_ANALYSIS { lock.unlock(); }

TEST(LockGuardTest, HoldsTheLockForItsScope) {
  Lock lock;
  {
    LockGuard hold(lock);
    EXPECT_TRUE(TakenForOthers(lock));
  }
  EXPECT_FALSE(TakenForOthers(lock));
}

TEST(UniqueLockTest, LetsGoAndTakesAgainWithinItsScope) {
  Lock lock;
  {
    UniqueLock hold(lock);
    EXPECT_TRUE(TakenForOthers(lock));
    hold.unlock();
    EXPECT_FALSE(TakenForOthers(lock));
    hold.lock();
    EXPECT_TRUE(TakenForOthers(lock));
  }
  EXPECT_FALSE(TakenForOthers(lock));
}

TEST(UniqueLockTest, LeavesTheLockAloneAtTheEndOnceItLetGo) {
  Lock lock;
  {
    UniqueLock hold(lock);
    hold.unlock();
    TakeUnseen(lock);  // Someone else holds it now.
  }
  EXPECT_TRUE(TakenForOthers(lock));
  ReleaseUnseen(lock);
}

}  // namespace
}  // namespace subscount
