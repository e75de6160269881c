#include "platform/task_pool.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/signals.h"

namespace subscount {
namespace {

thread_local Task* current_task = nullptr;

// The pool whose worker the calling thread is, and its index there.
struct WorkerSeat {
  const TaskPool* pool = nullptr;
  unsigned index = TaskPool::kNotAWorker;
};
thread_local WorkerSeat current_worker;

// Workers keep the termination signals out, so that they reach the thread
// that started the pool, whatever the workers are doing: under a sanitizer
// that defers signals until the thread's next library call, a worker asleep
// in a futex would otherwise hold one back for good.
class SystemThreadStarter final : public ThreadStarter {
 public:
  std::thread Start(std::function<void()> body) override {
    return std::thread([body = std::move(body)] {
      BlockTerminationSignals();
      body();
    });
  }
};

}  // namespace

ThreadStarter& ThreadStarter::System() {
  static SystemThreadStarter starter;
  return starter;
}

std::uint32_t Task::Number() {
  std::uint32_t number = number_.load(std::memory_order_acquire);
  if (number != 0)
    return number;
  std::uint32_t fresh = pool_.NextTaskNumber();
  // Another thread may have asked at the same moment; the first one wins and
  // the number drawn here is simply not used.
  if (number_.compare_exchange_strong(number, fresh,
                                      std::memory_order_acq_rel)) {
    return fresh;
  }
  return number;
}

void Task::Wait() const {
  const auto ended = [this] {
    const State s = state_.load(std::memory_order_acquire);
    return s == State::kCompleted || s == State::kFailed;
  };
  if (ended())
    return;
  UniqueLock lock(end_lock_);
  while (!ended()) ended_.wait(lock);
}

void Task::Run() {
  Task* outer = current_task;
  current_task = this;
  State end = State::kCompleted;
  try {
    procedure_();
  } catch (...) {
    failure_ = std::current_exception();
    end = State::kFailed;
  }
  current_task = outer;
  // The procedure may hold the last reference to what it captured; release
  // it now rather than when the last handle goes.
  procedure_ = nullptr;
  {
    LockGuard lock(end_lock_);
    state_.store(end, std::memory_order_release);
  }
  ended_.notify_all();
}

unsigned TaskPool::DefaultMaxWorkers(unsigned processors) {
  return 2 * std::max(processors, 1u);
}

TaskPool::TaskPool(unsigned processors, unsigned max_workers,
                   ThreadStarter& starter)
    : min_workers_(max_workers != 0
                       ? std::min(max_workers,
                                  std::max(2u, std::max(processors, 1u) / 4))
                       : std::max(2u, std::max(processors, 1u) / 4)),
      max_workers_(max_workers != 0 ? max_workers
                                    : DefaultMaxWorkers(processors)),
      starter_(starter) {
  // Room for every worker at once, so that a thread once created is always
  // kept.
  LockGuard lock(mutex_);
  workers_.reserve(max_workers_);
}

TaskPool::~TaskPool() {
  std::vector<std::thread> workers;
  {
    LockGuard lock(mutex_);
    stopping_ = true;
    workers.swap(workers_);
  }
  work_ready_.notify_all();
  for (std::thread& t : workers) t.join();
  // Workers leave nothing queued; tasks are left only when none could be
  // created, and they run here.
  while (RunQueuedWithoutWorkers()) {
  }
}

TaskHandle TaskPool::CreateTask(std::function<void()> procedure) {
  return std::make_shared<Task>(*this, std::move(procedure));
}

void TaskPool::Start(const TaskHandle& task) {
  LockGuard lock(mutex_);
  // Every change of state from kCreated is made here, under the lock, and
  // only once the task is in the queue: a queue that cannot grow throws
  // with the task still unstarted, rather than marked queued and never run.
  if (task->state() != Task::State::kCreated)
    return;
  queue_.push_back(task);
  task->state_.store(Task::State::kQueued, std::memory_order_release);
  // A worker already woken for an earlier task will take one of those
  // queued: a worker is woken only when the queued tasks outnumber the
  // workers already on their way, since each wake-up is a system call that
  // interrupts an idle processor.
  if (idle_workers_ >= queue_.size()) {
    if (queue_.size() > waking_) {
      ++waking_;
      work_ready_.notify_one();
    }
    return;
  }
  // A pool being destroyed creates no worker: its destructor runs what is
  // left.
  if (stopping_)
    return;
  const auto count = static_cast<unsigned>(workers_.size());
  unsigned target = count < min_workers_ ? min_workers_ : count + 1;
  target = std::min(target, max_workers_);
  for (unsigned i = count; i < target; ++i) {
    if (!AddWorker(i))
      break;
  }
  if (idle_workers_ > waking_) {
    ++waking_;
    work_ready_.notify_one();
  }
}

void TaskPool::StartAll(std::span<const TaskHandle> tasks) {
  unsigned target = 0;
  // A queue that cannot grow ends the queueing, but the tasks queued by
  // then get their workers before the failure is thrown.
  std::exception_ptr failure;
  {
    LockGuard lock(mutex_);
    try {
      for (const TaskHandle& task : tasks) {
        if (task == nullptr || task->state() != Task::State::kCreated)
          continue;
        queue_.push_back(task);
        task->state_.store(Task::State::kQueued, std::memory_order_release);
      }
    } catch (const std::bad_alloc&) {
      failure = std::current_exception();
    }
    // Every idle worker not yet on its way takes one of the queued tasks.
    const std::size_t queued = queue_.size();
    while (waking_ < idle_workers_ && waking_ < queued) {
      ++waking_;
      work_ready_.notify_one();
    }
    // The rest need workers of their own, within the maximum; a pool being
    // destroyed creates none, since its destructor runs what is left.
    if (!stopping_ && queued > idle_workers_) {
      const std::size_t wanted = workers_.size() + (queued - idle_workers_);
      target = static_cast<unsigned>(std::min<std::size_t>(
          std::max<std::size_t>(wanted, min_workers_), max_workers_));
    }
  }
  // The workers come one at a time, each under a taking of the lock of its
  // own, so that the first ones already run tasks while the rest are made.
  for (;;) {
    LockGuard lock(mutex_);
    const auto count = static_cast<unsigned>(workers_.size());
    if (stopping_ || count >= target || queue_.empty() || !AddWorker(count))
      break;
  }
  if (failure)
    std::rethrow_exception(failure);
}

bool TaskPool::AddWorker(unsigned index) {
  try {
    workers_.push_back(starter_.Start([this, index] { WorkerLoop(index); }));
    return true;
  } catch (const std::system_error& e) {
    // The tasks wait for the workers there are, or, with none, for a
    // thread that waits for them; the next start tries again.
    start_failure_ = e.code();
  } catch (const std::bad_alloc&) {
    start_failure_ = std::make_error_code(std::errc::not_enough_memory);
  }
  return false;
}

Task* TaskPool::CurrentTask() { return current_task; }

unsigned TaskPool::CurrentWorkerIndex() const {
  return current_worker.pool == this ? current_worker.index : kNotAWorker;
}

std::vector<std::exception_ptr> TaskPool::WaitForAll(
    std::span<const TaskHandle> tasks) {
  // Queued tasks begin in order, so the last one tends to end last: waiting
  // for it first finds most of the others done and spares the waiting
  // thread a wake-up for every task.
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) {
    // A task never started would never end.
    if (*it == nullptr || (*it)->state() == Task::State::kCreated)
      continue;
    for (;;) {
      const Task::State s = (*it)->state();
      if (s == Task::State::kCompleted || s == Task::State::kFailed)
        break;
      // A worker, once there, runs what is queued, so the wait below
      // ends; without one the queue moves only if this thread runs it.
      if (!RunQueuedWithoutWorkers()) {
        (*it)->Wait();
        break;
      }
    }
  }
  std::vector<std::exception_ptr> failures;
  for (const TaskHandle& task : tasks) {
    if (task != nullptr && task->state() == Task::State::kFailed) {
      failures.push_back(task->failure());
    }
  }
  return failures;
}

unsigned TaskPool::worker_count() const {
  LockGuard lock(mutex_);
  return static_cast<unsigned>(workers_.size());
}

std::error_code TaskPool::last_start_failure() const {
  LockGuard lock(mutex_);
  return start_failure_;
}

bool TaskPool::RunQueuedWithoutWorkers() {
  TaskHandle task;
  {
    LockGuard lock(mutex_);
    if (!workers_.empty() || queue_.empty())
      return false;
    task = std::move(queue_.front());
    queue_.pop_front();
    task->state_.store(Task::State::kRunning, std::memory_order_release);
  }
  task->Run();
  return true;
}

std::uint32_t TaskPool::NextTaskNumber() {
  for (;;) {
    std::uint32_t n = task_counter_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n != 0)
      return n;
  }
}

void TaskPool::WorkerLoop(unsigned index) {
  current_worker = {this, index};
  UniqueLock lock(mutex_);
  for (;;) {
    ++idle_workers_;
    while (!stopping_ && queue_.empty()) {
      work_ready_.wait(lock);
      // Woken, whether by a start or spuriously: one fewer on its way. An
      // undercount only costs a wake-up too many later; an overcount would
      // leave a task queued with every worker asleep.
      if (waking_ > 0)
        --waking_;
    }
    --idle_workers_;
    if (queue_.empty())
      return;  // Stopping, and nothing left to run.
    TaskHandle task = std::move(queue_.front());
    queue_.pop_front();
    // Marked under the lock, so a task that runs sees every task started
    // before it out of the queue.
    task->state_.store(Task::State::kRunning, std::memory_order_release);
    lock.unlock();
    task->Run();
    task.reset();
    lock.lock();
  }
}

}  // namespace subscount
