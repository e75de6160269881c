// TaskPool: a pool of worker threads that runs tasks first in, first out.
//
// The pool starts without workers. Starting a task puts it at the tail of
// the one queue; when no idle worker can take it, the start call creates
// workers: enough to reach the minimum, else one more, never beyond the
// maximum. So at most max_workers() tasks run at once, and queued tasks
// begin in the order in which they were started. Workers live until the pool
// is destroyed; the destructor lets queued tasks finish first.
//
// A thread the system cannot create is not an error: the pool goes on with
// the workers it has, and tries again at the next start. While it has none
// at all, the threads that wait for its tasks run them (WaitForAll), and so
// does the destructor, so every task started still runs.
//
// Thread-safe. The program has one pool, so its task numbers are drawn from
// one process-wide counter.
#ifndef SUBSCOUNT_PLATFORM_TASK_POOL_H_
#define SUBSCOUNT_PLATFORM_TASK_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/lock.h"
#include "platform/thread_annotations.h"

namespace subscount {

class TaskPool;

/// One run of a procedure on the pool. Shared through TaskHandle.
class Task {
 public:
  enum class State : int { kCreated, kQueued, kRunning, kCompleted, kFailed };

  Task(TaskPool& pool, std::function<void()> procedure)
      : pool_(pool), procedure_(std::move(procedure)) {}
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  /// The task's number, drawn from the pool's counter the first time anyone
  /// asks; the same number on every later call. Never 0.
  std::uint32_t Number();

  State state() const { return state_.load(std::memory_order_acquire); }
  /// Blocks until the task has completed or failed.
  void Wait() const;
  /// The failure that escaped the procedure, or null.
  /// REQUIRES: the task has ended (Wait() returned).
  std::exception_ptr failure() const { return failure_; }

 private:
  friend class TaskPool;
  void Run();

  TaskPool& pool_;
  std::function<void()> procedure_;
  std::atomic<State> state_{State::kCreated};
  // The end of the run is stored under |end_lock_| and told through
  // |ended_|, so a waiter that found the task running cannot miss it.
  mutable Lock end_lock_;
  mutable std::condition_variable_any ended_;
  std::atomic<std::uint32_t> number_{0};
  std::exception_ptr failure_;
};

using TaskHandle = std::shared_ptr<Task>;

/// Creates the threads of a pool: the system's, or a test's that can be
/// told to fail.
class ThreadStarter {
 public:
  virtual ~ThreadStarter() = default;
  /// A thread that runs |body|. Throws std::system_error when the system
  /// cannot create one, or std::bad_alloc.
  virtual std::thread Start(std::function<void()> body) = 0;
  /// Creates std::threads.
  static ThreadStarter& System();
};

class TaskPool {
 public:
  /// |processors| is the number of logical processors the pool sizes itself
  /// by: at least max(2, P / 4) and at most 2 * P workers. A nonzero
  /// |max_workers| sets the maximum instead (the minimum then does not
  /// exceed it); every task of the pool counts against it, a file job's
  /// helpers as well. Workers are created by |starter|, which must outlive
  /// the pool.
  explicit TaskPool(unsigned processors = AvailableProcessors(),
                    unsigned max_workers = 0,
                    ThreadStarter& starter = ThreadStarter::System());
  ~TaskPool();
  /// The maximum a pool sized by |processors| alone has.
  static unsigned DefaultMaxWorkers(unsigned processors);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  /// The processors this process may run on, as the system reports them.
  static unsigned AvailableProcessors();

  /// A task that will run |procedure| on this pool; not started.
  TaskHandle CreateTask(std::function<void()> procedure);

  /// Queues |task| once; starting a started task again does nothing.
  /// Throws std::bad_alloc when the queue cannot grow, and the task then
  /// stays as it was, not started.
  void Start(const TaskHandle& task) EXCLUDES(mutex_);
  /// Queues every task of |tasks| not started yet, in array order, as
  /// Start() on each would, but takes the lock and wakes the workers once
  /// for all of them; null handles are skipped. Throws std::bad_alloc when
  /// the queue cannot grow: the tasks queued until then stay queued and the
  /// rest stay unstarted.
  void StartAll(std::span<const TaskHandle> tasks) EXCLUDES(mutex_);

  /// The task whose procedure runs on the calling thread, or null.
  static Task* CurrentTask();

  /// Returned by CurrentWorkerIndex() on a thread that is not this pool's.
  static constexpr unsigned kNotAWorker = ~0u;
  /// The index of the calling thread among this pool's workers, in
  /// [0, max_workers()): fixed for the worker's life, so a worker can keep
  /// scratch of its own in a table indexed by it. kNotAWorker on any other
  /// thread.
  unsigned CurrentWorkerIndex() const;

  /// Blocks until every task of |tasks| has ended. The calling thread runs
  /// none of them while the pool has a worker; while it has none, it runs
  /// queued tasks, as a thread outside the pool, until its own have ended.
  /// Returns the failures of the failed tasks, in array order; empty when
  /// all completed. Null handles are skipped, and so are tasks not started
  /// when it is called.
  std::vector<std::exception_ptr> WaitForAll(std::span<const TaskHandle> tasks);

  unsigned min_workers() const { return min_workers_; }
  unsigned max_workers() const { return max_workers_; }
  /// Workers created so far.
  unsigned worker_count() const;
  /// Why the last worker that could not be created was not, or no error.
  std::error_code last_start_failure() const;

 private:
  friend class Task;
  void WorkerLoop(unsigned index) EXCLUDES(mutex_);
  // While the pool has no worker: runs the task at the head of the queue on
  // the calling thread and returns true; returns false otherwise.
  bool RunQueuedWithoutWorkers() EXCLUDES(mutex_);
  std::uint32_t NextTaskNumber();
  // Creates the worker of index |index|; returns false, with the reason
  // kept for last_start_failure(), when the system cannot.
  bool AddWorker(unsigned index) REQUIRES(mutex_);

  const unsigned min_workers_;
  const unsigned max_workers_;
  ThreadStarter& starter_;
  std::atomic<std::uint32_t> task_counter_{0};

  // Every start and every worker between tasks takes the lock, for a moment
  // each; with many short tasks a lock that sleeps at once cost the starting
  // thread a sleep and a wake-up for most of them.
  mutable Lock mutex_;
  std::condition_variable_any work_ready_;
  std::deque<TaskHandle> queue_ GUARDED_BY(mutex_);
  std::vector<std::thread> workers_ GUARDED_BY(mutex_);
  unsigned idle_workers_ GUARDED_BY(mutex_) = 0;
  unsigned waking_ GUARDED_BY(mutex_) = 0;  // Woken, not back.
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::error_code start_failure_ GUARDED_BY(mutex_);
};

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_TASK_POOL_H_
