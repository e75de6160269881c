#include "platform/task_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/testing/allocation_failure.h"
#include "platform/testing/fakes.h"

namespace subscount {
namespace {

using namespace std::chrono_literals;

// The bounds follow the processor count, unless a maximum is given (0:
// none); no worker is made before a task starts.
TEST(TaskPoolTest, WorkerBoundsFollowProcessorCountOrTheGivenMaximum) {
  struct Case {
    unsigned processors, max_workers, min, max;
  } cases[] = {{1, 0, 2, 2},   {2, 0, 2, 4},     {8, 0, 2, 16},
               {15, 0, 3, 30}, {64, 0, 16, 128}, {64, 1, 1, 1},
               {64, 3, 3, 3},  {64, 20, 16, 20}, {2, 200, 2, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.processors << " " << c.max_workers);
    TaskPool pool(c.processors, c.max_workers);
    EXPECT_EQ(pool.min_workers(), c.min);
    EXPECT_EQ(pool.max_workers(), c.max);
    EXPECT_EQ(pool.worker_count(), 0u);
  }
}

TEST(TaskPoolTest, AnExplicitMaximumBoundsTheWorkersCreated) {
  TaskPool pool(64, 3);
  std::latch release(1);
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < 10; ++i) {
    tasks.push_back(pool.CreateTask([&] { release.wait(); }));
    pool.Start(tasks.back());
  }
  // Ten blocked tasks, yet only three workers; the rest wait in the queue.
  EXPECT_EQ(pool.worker_count(), 3u);
  EXPECT_EQ(tasks[3]->state(), Task::State::kQueued);
  release.count_down();
  EXPECT_TRUE(pool.WaitForAll(tasks).empty());
  EXPECT_EQ(pool.worker_count(), 3u);
}

TEST(TaskPoolTest, StartCreatesWorkersUpToTheMinimumThenOneMore) {
  TaskPool pool(8);  // 2 to 16 workers.
  std::latch release(1);
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < 20; ++i) {
    tasks.push_back(pool.CreateTask([&] { release.wait(); }));
  }
  pool.Start(tasks[0]);
  EXPECT_EQ(pool.worker_count(), 2u);
  for (int i = 1; i < 20; ++i) pool.Start(tasks[i]);
  // Every start found no idle worker, so each added one until the maximum.
  EXPECT_EQ(pool.worker_count(), 16u);
  release.count_down();
  EXPECT_TRUE(pool.WaitForAll(tasks).empty());
  EXPECT_EQ(pool.worker_count(), 16u);
}

TEST(TaskPoolTest, AtMostMaxRunAtOnceAndQueuedTasksBeginInStartOrder) {
  TaskPool pool(2);  // At most 4 at once.
  constexpr int kTasks = 64;
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  std::atomic<int> out_of_order{0};
  std::vector<TaskHandle> tasks(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    tasks[i] = pool.CreateTask([&, i] {
      // Every task started before this one has left the queue.
      for (int j = 0; j < i; ++j) {
        if (tasks[j]->state() == Task::State::kQueued)
          out_of_order++;
      }
      int now = running.fetch_add(1) + 1;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      running.fetch_sub(1);
    });
  }
  for (const TaskHandle& t : tasks) pool.Start(t);
  EXPECT_TRUE(pool.WaitForAll(tasks).empty());
  EXPECT_LE(peak.load(), 4);
  EXPECT_EQ(out_of_order.load(), 0);
}

TEST(TaskPoolTest, EachRunningWorkerHasItsOwnIndexWithinTheBound) {
  TaskPool pool(4);  // 2 to 8 workers.
  TaskPool other(4);
  constexpr int kTasks = 8;
  std::latch all_running(kTasks);
  std::mutex mutex;
  std::set<unsigned> seen;
  bool foreign_seen = false;
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back(pool.CreateTask([&] {
      // All eight run at once, each on a worker of its own.
      all_running.arrive_and_wait();
      std::scoped_lock lock(mutex);
      seen.insert(pool.CurrentWorkerIndex());
      foreign_seen |= other.CurrentWorkerIndex() != TaskPool::kNotAWorker;
    }));
  }
  for (const TaskHandle& t : tasks) pool.Start(t);
  EXPECT_TRUE(pool.WaitForAll(tasks).empty());
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTasks));
  EXPECT_LT(*seen.rbegin(), pool.max_workers());
  EXPECT_FALSE(foreign_seen);
  EXPECT_EQ(pool.CurrentWorkerIndex(), TaskPool::kNotAWorker);
}

TEST(TaskPoolTest, TaskNumbersAreDrawnOnFirstRequestAndStable) {
  TaskPool pool(4);
  TaskHandle a = pool.CreateTask([] {});
  TaskHandle b = pool.CreateTask([] {});
  EXPECT_EQ(b->Number(), 1u);
  EXPECT_EQ(a->Number(), 2u);
  EXPECT_EQ(b->Number(), 1u);
  EXPECT_EQ(a->Number(), 2u);
}

TEST(TaskPoolTest, ManyTasksGetDistinctNumbersFromInsideTheirProcedure) {
  TaskPool pool(4);
  constexpr int kTasks = 500;
  std::vector<std::uint32_t> numbers(kTasks);
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back(pool.CreateTask([&numbers, i] {
      Task* self = TaskPool::CurrentTask();
      ASSERT_NE(self, nullptr);
      numbers[i] = self->Number();
      EXPECT_EQ(self->Number(), numbers[i]);
    }));
  }
  for (const TaskHandle& t : tasks) pool.Start(t);
  EXPECT_TRUE(pool.WaitForAll(tasks).empty());
  std::set<std::uint32_t> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kTasks));
  EXPECT_EQ(*distinct.begin(), 1u);
  EXPECT_EQ(*distinct.rbegin(), static_cast<std::uint32_t>(kTasks));
  EXPECT_EQ(TaskPool::CurrentTask(), nullptr);
}

TEST(TaskPoolTest, FailuresAreRecordedInArrayOrderAndDoNotStopOthers) {
  TaskPool pool(2);
  std::atomic<int> completed{0};
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < 6; ++i) {
    tasks.push_back(pool.CreateTask([&, i] {
      if (i == 1 || i == 4)
        throw std::runtime_error(std::to_string(i));
      completed.fetch_add(1);
    }));
  }
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) pool.Start(*it);
  std::vector<std::exception_ptr> failures = pool.WaitForAll(tasks);
  EXPECT_EQ(completed.load(), 4);
  ASSERT_EQ(failures.size(), 2u);
  std::vector<std::string> messages;
  for (const auto& f : failures) {
    try {
      std::rethrow_exception(f);
    } catch (const std::runtime_error& e) {
      messages.push_back(e.what());
    }
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(tasks[1]->state(), Task::State::kFailed);
  EXPECT_EQ(tasks[0]->state(), Task::State::kCompleted);
}

TEST(TaskPoolTest, StartingTwiceRunsOnceAndEmptyWaitReturns) {
  TaskPool pool(2);
  std::atomic<int> runs{0};
  TaskHandle t = pool.CreateTask([&] { runs.fetch_add(1); });
  EXPECT_EQ(t->state(), Task::State::kCreated);
  pool.Start(t);
  pool.Start(t);
  std::vector<TaskHandle> one{t};
  EXPECT_TRUE(pool.WaitForAll(one).empty());
  pool.Start(t);
  EXPECT_TRUE(pool.WaitForAll({}).empty());
  EXPECT_EQ(runs.load(), 1);
}

// Starts that find the workers asleep wake only as many as there are
// tasks. Bursts of every size onto a pool that has gone idle in between
// must each be run, however the wake-ups and the workers' rounds meet; a
// task left in the queue with every worker asleep fails the deadline.
TEST(TaskPoolTest, BurstsOntoAnIdlePoolAllRun) {
  TaskPool pool(4);
  std::mt19937 random(11);
  std::atomic<int> done{0};
  int started = 0;
  std::vector<TaskHandle> all;
  for (int round = 0; round < 300; ++round) {
    const int burst = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < burst; ++i) {
      all.push_back(pool.CreateTask([&done] { done.fetch_add(1); }));
      pool.Start(all.back());
    }
    started += burst;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (done.load() < started &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_EQ(done.load(), started) << "round " << round;
    // Sometimes long enough for every worker to fall asleep.
    if (random() % 2 == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
  }
  EXPECT_TRUE(pool.WaitForAll(all).empty());
}

// Waking fewer workers than a burst has tasks still runs every task, one
// after another on the workers that did wake, so the test above cannot
// tell. Here each task of a burst waits until the whole burst has begun:
// a burst onto idle workers must find a worker for every task, and one
// left to fewer workers fails the deadline.
// StartAll must wake every idle worker a burst needs, as the starts one by
// one do.
TEST(TaskPoolTest, ABurstOntoIdleWorkersRunsAllAtOnce) {
  for (const bool all_at_once : {false, true}) {
    SCOPED_TRACE(all_at_once ? "StartAll" : "Start");
    TaskPool pool(4);  // 2 to 8 workers.
    const int workers = static_cast<int>(pool.max_workers());
    std::mt19937 random(5);
    for (int round = 0; round < 100; ++round) {
      // The first burst grows the pool to its maximum; the later ones find
      // every worker idle, and often asleep.
      const int burst =
          round == 0 ? workers : 1 + static_cast<int>(random() % workers);
      std::atomic<int> begun{0};
      std::atomic<int> stranded{0};
      std::vector<TaskHandle> tasks;
      for (int i = 0; i < burst; ++i) {
        tasks.push_back(pool.CreateTask([&begun, &stranded, burst] {
          begun.fetch_add(1);
          const auto deadline = std::chrono::steady_clock::now() + 5s;
          // Once one has given up, the rest of the burst need not wait.
          while (begun.load() < burst && stranded.load() == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
              stranded.fetch_add(1);
              return;
            }
            std::this_thread::yield();
          }
        }));
        if (!all_at_once)
          pool.Start(tasks.back());
      }
      if (all_at_once)
        pool.StartAll(tasks);
      EXPECT_TRUE(pool.WaitForAll(tasks).empty());
      ASSERT_EQ(stranded.load(), 0)
          << "round " << round << ", burst of " << burst << ", "
          << pool.worker_count() << " workers";
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
    }
  }
}

// StartAll queues the tasks in array order, skips null handles and tasks
// already started, and grows the pool as far as the queued tasks need.
TEST(TaskPoolTest, StartAllQueuesInOrderAndGrowsThePoolToTheMaximum) {
  TaskPool pool(8);  // 2 to 16 workers.
  std::latch release(1);
  std::atomic<int> out_of_order{0};
  std::atomic<int> runs{0};
  constexpr int kTasks = 40;
  std::vector<TaskHandle> tasks(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    if (i == 7)
      continue;  // A hole in the array.
    tasks[i] = pool.CreateTask([&, i] {
      for (int j = 0; j < i; ++j) {
        if (tasks[j] != nullptr && tasks[j]->state() == Task::State::kQueued)
          out_of_order++;
      }
      runs.fetch_add(1);
      release.wait();
    });
  }
  pool.Start(tasks[3]);  // Started before: not queued again.
  pool.StartAll(tasks);
  // Every task blocks, so the pool grows to its maximum and no further.
  EXPECT_EQ(pool.worker_count(), 16u);
  release.count_down();
  EXPECT_TRUE(pool.WaitForAll(tasks).empty());
  EXPECT_EQ(runs.load(), kTasks - 1);
  // Task 3 began before tasks 0 to 2 could; none other ran out of order.
  EXPECT_LE(out_of_order.load(), 3);
  pool.StartAll(tasks);  // All ended: nothing runs twice.
  EXPECT_TRUE(pool.WaitForAll(tasks).empty());
  EXPECT_EQ(runs.load(), kTasks - 1);
}

// With fewer threads than asked for, StartAll's tasks run on the workers
// that could be created; with none, on the thread that waits for them.
TEST(TaskPoolTest, StartAllRunsOnTheWorkersThatCouldBeCreated) {
  for (unsigned allowed : {0u, 1u, 3u}) {
    SCOPED_TRACE(allowed);
    testing::FailingThreadStarter starter(allowed);
    TaskPool pool(8, 6, starter);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<TaskHandle> tasks;
    for (int i = 0; i < 40; ++i) {
      tasks.push_back(pool.CreateTask([&] {
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
      }));
    }
    pool.StartAll(tasks);
    EXPECT_TRUE(pool.WaitForAll(tasks).empty());
    EXPECT_EQ(pool.worker_count(), allowed);
    EXPECT_GT(starter.refused(), 0u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()),
              allowed == 0 ? 1u : 0u);
  }
}

TEST(TaskPoolTest, StressOfShortTasksFromSeveralStarters) {
  TaskPool pool(TaskPool::AvailableProcessors());
  constexpr int kPerStarter = 2000;
  std::atomic<long> sum{0};
  std::vector<TaskHandle> tasks(4 * kPerStarter);
  for (int i = 0; i < 4 * kPerStarter; ++i) {
    tasks[i] = pool.CreateTask([&sum, i] { sum.fetch_add(i); });
  }
  {
    std::vector<std::jthread> starters;
    for (int s = 0; s < 4; ++s) {
      starters.emplace_back([&, s] {
        for (int i = s * kPerStarter; i < (s + 1) * kPerStarter; ++i) {
          pool.Start(tasks[i]);
        }
      });
    }
  }
  EXPECT_TRUE(pool.WaitForAll(tasks).empty());
  long n = 4 * kPerStarter;
  EXPECT_EQ(sum.load(), n * (n - 1) / 2);
  EXPECT_LE(pool.worker_count(), pool.max_workers());
}

// A pool that cannot create a single thread still runs every task: the
// thread that waits for them runs them, in start order.
TEST(TaskPoolTest, WithoutAnyWorkerTheWaitingThreadRunsTheTasks) {
  testing::FailingThreadStarter starter(0);
  TaskPool pool(8, 4, starter);
  std::mutex mutex;
  std::vector<int> order;
  std::set<std::thread::id> threads;
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < 10; ++i) {
    tasks.push_back(pool.CreateTask([&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
    }));
    pool.Start(tasks.back());
  }
  EXPECT_TRUE(pool.WaitForAll(tasks).empty());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(pool.worker_count(), 0u);
  EXPECT_EQ(pool.last_start_failure(),
            std::errc::resource_unavailable_try_again);
  EXPECT_GE(starter.refused(), 10u);
}

// A task started by a task that ran without a worker (a file job's helper)
// is not waited for, yet runs before the pool is gone.
TEST(TaskPoolTest, WithoutAnyWorkerTheDestructorRunsWhatIsLeft) {
  testing::FailingThreadStarter starter(0);
  std::atomic<int> inner_runs{0};
  {
    TaskPool pool(8, 4, starter);
    TaskHandle outer = pool.CreateTask(
        [&] { pool.Start(pool.CreateTask([&] { inner_runs.fetch_add(1); })); });
    pool.Start(outer);
    const TaskHandle tasks[] = {outer};
    EXPECT_TRUE(pool.WaitForAll(tasks).empty());
  }
  EXPECT_EQ(inner_runs.load(), 1);
}

// When only some threads can be created, the workers that started run all
// the tasks, and the waiting thread runs none.
TEST(TaskPoolTest, TasksRunOnTheWorkersThatCouldBeCreated) {
  for (unsigned allowed : {1u, 2u, 3u}) {
    SCOPED_TRACE(allowed);
    testing::FailingThreadStarter starter(allowed);
    TaskPool pool(8, 6, starter);
    std::mutex mutex;
    std::set<unsigned> indexes;
    std::set<std::thread::id> threads;
    // The tasks wait until all are started, so every start finds the
    // workers busy and asks for one more.
    std::latch go(1);
    std::vector<TaskHandle> tasks;
    for (int i = 0; i < 40; ++i) {
      tasks.push_back(pool.CreateTask([&] {
        go.wait();
        std::lock_guard<std::mutex> lock(mutex);
        indexes.insert(pool.CurrentWorkerIndex());
        threads.insert(std::this_thread::get_id());
      }));
      pool.Start(tasks.back());
    }
    go.count_down();
    EXPECT_TRUE(pool.WaitForAll(tasks).empty());
    EXPECT_EQ(pool.worker_count(), allowed);
    EXPECT_GT(starter.refused(), 0u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    ASSERT_FALSE(indexes.empty());
    EXPECT_LT(*indexes.rbegin(), allowed);
  }
}

// A start that cannot queue its task for want of memory throws and leaves
// the task as it was: not started, so not waited for, and it may be started
// again.
TEST(TaskPoolTest, AStartOutOfMemoryLeavesTheTaskUnstarted) {
  if (testing::kSanitizedAllocator)
    GTEST_SKIP() << "a sanitizer's operator new aborts instead of throwing";
  TaskPool pool(1, 1);
  // The one worker waits in the first task until the gate opens, at the
  // latest before the pool goes, so every task started after it stays
  // queued.
  struct Gate {
    std::atomic<bool> open{false};
    void Open() {
      open.store(true);
      open.notify_all();
    }
    ~Gate() { Open(); }
  } gate;
  pool.Start(pool.CreateTask([&gate] { gate.open.wait(false); }));
  std::atomic<int> runs{0};
  std::vector<TaskHandle> started;
  TaskHandle refused;
  // The queue allocates only every so many tasks, so a start may well
  // allocate nothing; the first one that does is refused.
  for (int i = 0; i < 1000 && refused == nullptr; ++i) {
    TaskHandle task = pool.CreateTask([&runs] { runs.fetch_add(1); });
    try {
      testing::FailAllocations fail;
      pool.Start(task);
    } catch (const std::bad_alloc&) {
      refused = task;
      continue;
    }
    started.push_back(task);
  }
  ASSERT_NE(refused, nullptr);
  ASSERT_EQ(refused->state(), Task::State::kCreated);
  const TaskHandle alone[] = {refused};
  EXPECT_TRUE(pool.WaitForAll(alone).empty());
  pool.Start(refused);
  started.push_back(refused);
  gate.Open();
  EXPECT_TRUE(pool.WaitForAll(started).empty());
  EXPECT_EQ(runs.load(), static_cast<int>(started.size()));
}

// A StartAll that runs out of memory part way keeps the tasks it queued
// and leaves the rest unstarted, to be started again.
TEST(TaskPoolTest, StartAllOutOfMemoryLeavesTheRestUnstarted) {
  if (testing::kSanitizedAllocator)
    GTEST_SKIP() << "a sanitizer's operator new aborts instead of throwing";
  TaskPool pool(1, 1);
  std::atomic<bool> open{false};
  struct OpenOnExit {
    std::atomic<bool>& open;
    ~OpenOnExit() {
      open.store(true);
      open.notify_all();
    }
  } open_on_exit{open};
  pool.Start(pool.CreateTask([&open] { open.wait(false); }));
  std::atomic<int> runs{0};
  // Far more tasks than one block of the queue holds.
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < 1000; ++i)
    tasks.push_back(pool.CreateTask([&runs] { runs.fetch_add(1); }));
  bool refused = false;
  try {
    testing::FailAllocations fail;
    pool.StartAll(tasks);
  } catch (const std::bad_alloc&) {
    refused = true;
  }
  ASSERT_TRUE(refused);
  const auto first_unstarted = std::find_if(
      tasks.begin(), tasks.end(),
      [](const TaskHandle& t) { return t->state() == Task::State::kCreated; });
  ASSERT_NE(first_unstarted, tasks.end());
  EXPECT_TRUE(std::all_of(
      first_unstarted, tasks.end(),
      [](const TaskHandle& t) { return t->state() == Task::State::kCreated; }));
  pool.StartAll(tasks);
  open.store(true);
  open.notify_all();
  EXPECT_TRUE(pool.WaitForAll(tasks).empty());
  EXPECT_EQ(runs.load(), 1000);
}

}  // namespace
}  // namespace subscount
