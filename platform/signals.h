// The termination signals (SIGTERM, SIGINT, SIGHUP) and the files a run
// must not leave behind when one of them ends it.
#ifndef SUBSCOUNT_PLATFORM_SIGNALS_H_
#define SUBSCOUNT_PLATFORM_SIGNALS_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <string>

#include "platform/lock.h"
#include "platform/thread_annotations.h"

namespace subscount {

/// Keeps SIGTERM, SIGINT and SIGHUP from the calling thread (they go to
/// another thread of the process instead). For threads the program starts.
void BlockTerminationSignals();

/// The files that a termination signal removes before the process ends:
/// a table of slots, one for each file named at once (RemoveOnTermination),
/// that the signal handler reads without a lock or an allocation, so it is
/// safe at any moment. Thread-safe.
class TerminationCleanup {
 public:
  /// Files named at once; one more waits until a slot is free.
  static constexpr std::size_t kSlots = 16;

  TerminationCleanup() = default;
  /// Stops the handler from using the table, if it did.
  ~TerminationCleanup();
  TerminationCleanup(const TerminationCleanup&) = delete;
  TerminationCleanup& operator=(const TerminationCleanup&) = delete;

  /// Catches SIGTERM, SIGINT and SIGHUP, unless the process was started
  /// with them ignored: the handler removes every file named in this table,
  /// then ends the process by the same signal with its default action, so
  /// that the exit status says the signal. The handler uses one table, the
  /// one installed last. Call at start-up, before any thread is started.
  void Install();

  /// The handler calls |flush|(|context|) after it removed the files and
  /// before it ends the process, so that output still buffered gets out;
  /// |flush| must be safe in a signal handler. nullptr: none (the
  /// default). Thread-safe; |context| must outlive the table or the next
  /// call.
  void FlushOnTermination(void (*flush)(void*), void* context);

 private:
  friend class RemoveOnTermination;
  enum State : int { kFree, kFilling, kArmed, kRemoving };
  // PATH_MAX on Linux.
  static constexpr std::size_t kPathBytes = 4096;
  struct Slot {
    std::atomic<int> state{kFree};
    // The path with its terminating NUL: written only while the slot is
    // kFilling, read by the handler only after it took the slot from kArmed.
    char path[kPathBytes + 1];
  };
  static_assert(std::atomic<int>::is_always_lock_free,
                "the handler needs lock-free slots");

  // Takes a free slot, waiting for one while all are taken; returns it
  // kFilling.
  Slot& Claim() EXCLUDES(lock_);
  // Frees |slot|, unless a handler is removing its file: then the handler
  // ends the process, and the calling thread waits for that.
  void Release(Slot& slot) EXCLUDES(lock_);
  // The signal handler: removes the file of every armed slot of the table
  // installed, then ends the process.
  static void OnTerminationSignal(int signal);

  std::array<Slot, kSlots> slots_;
  // Set together, the context first; the handler reads the function
  // first.
  std::atomic<void (*)(void*)> flush_{nullptr};
  std::atomic<void*> flush_context_{nullptr};
  Lock lock_;  // For the wait for a free slot only; the handler takes none.
  std::condition_variable_any freed_;
};

/// Names one file that a termination signal removes before the process
/// ends, in a slot of |cleanup|'s, until Disarm() or the end of the
/// object's life. Several at once, each with its own file.
class RemoveOnTermination {
 public:
  /// |cleanup| must outlive the object.
  explicit RemoveOnTermination(TerminationCleanup& cleanup)
      : cleanup_(cleanup) {}
  ~RemoveOnTermination() { Disarm(); }
  RemoveOnTermination(const RemoveOnTermination&) = delete;
  RemoveOnTermination& operator=(const RemoveOnTermination&) = delete;

  /// From now on a termination signal removes |path| instead of the file
  /// named before; waits while every slot of the table is taken. A path
  /// too long for a slot (more than PATH_MAX) is not armed: no file can
  /// have it.
  void Arm(const std::string& path);
  /// No file is removed any more.
  void Disarm();

 private:
  TerminationCleanup& cleanup_;
  TerminationCleanup::Slot* slot_ = nullptr;
};

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_SIGNALS_H_
