#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/signals.h"

namespace subscount {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the handler needs of the process, and all it needs: a signal handler
// is given no argument to find a table by. Both are lock-free.
std::atomic<TerminationCleanup*> installed{nullptr};
// Set by the first handler to run; a handler on another thread that finds
// it set leaves the ending of the process to that one.
std::atomic<bool> ending{false};
static_assert(std::atomic<TerminationCleanup*>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the handler needs lock-free state");

[[noreturn]] void WaitForTheEnd() {
  for (;;) ::pause();
}

}  // namespace

void TerminationCleanup::OnTerminationSignal(int signal) {
  // Ending the process here while another thread's handler removes files
  // could cut that short.
  if (ending.exchange(true))
    WaitForTheEnd();
  if (TerminationCleanup* cleanup = installed.load()) {
    for (Slot& slot : cleanup->slots_) {
      int expected = kArmed;
      if (slot.state.compare_exchange_strong(expected, kRemoving))
        ::unlink(slot.path);
    }
    if (void (*flush)(void*) = cleanup->flush_.load())
      flush(cleanup->flush_context_.load());
  }
  // The signal is blocked while its handler runs, so the raised one is
  // taken, with the default action, as soon as the handler returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

TerminationCleanup::~TerminationCleanup() {
  TerminationCleanup* self = this;
  installed.compare_exchange_strong(self, nullptr);
}

void TerminationCleanup::Install() {
  installed.store(this);
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  ::sigemptyset(&action.sa_mask);
  for (int signal : kSignals) ::sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) {
    struct sigaction old {};
    // A signal the parent made the process ignore (nohup, a background
    // job) stays ignored.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    ::sigaction(signal, &action, nullptr);
  }
}

void TerminationCleanup::FlushOnTermination(void (*flush)(void*),
                                            void* context) {
  flush_.store(nullptr);
  flush_context_.store(context);
  flush_.store(flush);
}

TerminationCleanup::Slot& TerminationCleanup::Claim() {
  UniqueLock lock(lock_);
  for (;;) {
    for (Slot& slot : slots_) {
      int expected = kFree;
      if (slot.state.compare_exchange_strong(expected, kFilling))
        return slot;
    }
    freed_.wait(lock);
  }
}

void TerminationCleanup::Release(Slot& slot) {
  // The owner's slot is kArmed, unless a handler took it.
  int expected = kArmed;
  {
    // Freed under the lock, so that a thread in Claim() that found no free
    // slot is already waiting for this one.
    LockGuard lock(lock_);
    slot.state.compare_exchange_strong(expected, kFree);
  }
  // A handler on another thread has the path, and ends the process when
  // it is done.
  if (expected == kRemoving)
    WaitForTheEnd();
  freed_.notify_one();
}

void BlockTerminationSignals() {
  sigset_t signals;
  ::sigemptyset(&signals);
  for (int signal : kSignals) ::sigaddset(&signals, signal);
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void RemoveOnTermination::Arm(const std::string& path) {
  static_assert(TerminationCleanup::kPathBytes >= PATH_MAX);
  Disarm();
  if (path.size() > TerminationCleanup::kPathBytes)
    return;
  TerminationCleanup::Slot& slot = cleanup_.Claim();
  std::memcpy(slot.path, path.c_str(), path.size() + 1);
  slot.state.store(TerminationCleanup::kArmed);
  slot_ = &slot;
}

void RemoveOnTermination::Disarm() {
  if (slot_ == nullptr)
    return;
  cleanup_.Release(*slot_);
  slot_ = nullptr;
}

}  // namespace subscount
