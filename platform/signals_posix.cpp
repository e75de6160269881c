#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/signals.h"

namespace subscount {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The armed path, with its terminating NUL. Written only while the state is
// kIdle, read by the handler only after it took the state from kArmed.
char armed_path[PATH_MAX + 1];

enum State : int { kIdle, kArmed, kRemoving };
std::atomic<int> state{kIdle};
static_assert(std::atomic<int>::is_always_lock_free,
              "the handler needs a lock-free state");

void OnTerminationSignal(int signal) {
  int expected = kArmed;
  if (state.compare_exchange_strong(expected, kRemoving)) {
    ::unlink(armed_path);
  } else if (expected == kRemoving) {
    // Another thread's handler is removing the file and then ends the
    // process; ending it here first could cut that short.
    for (;;) ::pause();
  }
  // The signal is blocked while its handler runs, so the raised one is
  // taken, with the default action, as soon as the handler returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

}  // namespace

void InstallTerminationCleanup() {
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

void BlockTerminationSignals() {
  sigset_t signals;
  ::sigemptyset(&signals);
  for (int signal : kSignals) ::sigaddset(&signals, signal);
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void RemoveOnTermination::Arm(const std::string& path) {
  Disarm();
  if (path.size() >= sizeof armed_path)
    return;
  std::memcpy(armed_path, path.c_str(), path.size() + 1);
  state.store(kArmed);
}

void RemoveOnTermination::Disarm() {
  int expected = kArmed;
  while (!state.compare_exchange_weak(expected, kIdle)) {
    if (expected == kIdle)
      return;
    // kRemoving: a handler on another thread has the path and ends the
    // process when it is done.
    if (expected == kRemoving)
      for (;;) ::pause();
    expected = kArmed;
  }
}

}  // namespace subscount
