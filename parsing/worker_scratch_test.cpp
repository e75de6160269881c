/*
 * Checks that scratch stays with its thread and that Reset() empties the record strings without
 * keeping very large ones. The first test compares addresses over two rounds of tasks on one pool;
 * the second compares capacities after a small and a large record.
 */
#include "parsing/worker_scratch.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <set>
#include <vector>

namespace subscount {
namespace {

// Tasks that run at the same time never share scratch; a worker finds its
// own again in its next task.
TEST(WorkerScratchTableTest, RunningWorkersHaveTheirOwnAndKeepItAcrossTasks) {
  TaskPool pool(2);  // 2 to 4 workers.
  LongLineBudget budget(LongLineBudget::kProcessBytes);
  WorkerScratchTable table(pool, 64, budget);
  std::mutex mutex;
  std::set<WorkerScratch*> first_round;
  // Holds each task on its worker until four run at once, so no worker can take two and four
  // addresses must turn up.
  std::latch all_in(4);
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < 4; ++i) {
    tasks.push_back(pool.CreateTask([&] {
      all_in.arrive_and_wait();
      WorkerScratch& scratch = table.ForCallingThread();
      std::scoped_lock lock(mutex);
      first_round.insert(&scratch);
    }));
  }
  for (const TaskHandle& t : tasks) pool.Start(t);
  // The tasks have ended here, so the set is read without the mutex.
  ASSERT_TRUE(pool.WaitForAll(tasks).empty());
  EXPECT_EQ(first_round.size(), 4u);

  std::set<WorkerScratch*> second_round;
  tasks.clear();
  // With no latch, one worker may run several of the 16 tasks and another none, so only membership
  // is checked, not the count.
  for (int i = 0; i < 16; ++i) {
    tasks.push_back(pool.CreateTask([&] {
      WorkerScratch& scratch = table.ForCallingThread();
      std::scoped_lock lock(mutex);
      second_round.insert(&scratch);
    }));
  }
  for (const TaskHandle& t : tasks) pool.Start(t);
  ASSERT_TRUE(pool.WaitForAll(tasks).empty());
  for (WorkerScratch* scratch : second_round)
    EXPECT_TRUE(first_round.count(scratch)) << "a worker got new scratch";

  // A thread outside the pool has a slot of its own.
  WorkerScratch& outside = table.ForCallingThread();
  EXPECT_EQ(first_round.count(&outside), 0u);
  EXPECT_EQ(&table.ForCallingThread(), &outside);
  EXPECT_EQ(outside.line_buffer.chunk_size(), 64u);
}

TEST(WorkerScratchTest, ResetEmptiesRecordStringsAndFreesWhatALongLineGrew) {
  LongLineBudget budget(LongLineBudget::kProcessBytes);
  WorkerScratch scratch(16, budget);
  scratch.converted.assign(8, 'x');
  scratch.wide.assign(8, u'x');
  scratch.Reset();
  EXPECT_TRUE(scratch.converted.empty());
  EXPECT_TRUE(scratch.wide.empty());
  EXPECT_GE(scratch.converted.capacity(), 8u);  // Small room is kept.
  scratch.converted.assign(1000, 'x');
  scratch.wide.assign(1000, u'x');
  scratch.Reset();
  // Not compared with 0: an empty std::string still reports the capacity of its inline storage.
  EXPECT_LT(scratch.converted.capacity(), 1000u);
  EXPECT_LT(scratch.wide.capacity(), 1000u);
}

}  // namespace
}  // namespace subscount
