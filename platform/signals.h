// The termination signals (SIGTERM, SIGINT, SIGHUP) and the one file a run
// must not leave behind when one of them ends it.
#ifndef SUBSCOUNT_PLATFORM_SIGNALS_H_
#define SUBSCOUNT_PLATFORM_SIGNALS_H_

#include <string>

namespace subscount {

/// Catches SIGTERM, SIGINT and SIGHUP, unless the process was started with
/// them ignored: the handler removes the file a RemoveOnTermination names,
/// if any, then ends the process by the same signal with its default
/// action, so that the exit status says the signal. Call once at start-up,
/// before any thread is started.
void InstallTerminationCleanup();

/// Keeps SIGTERM, SIGINT and SIGHUP from the calling thread (they go to
/// another thread of the process instead). For threads the program starts.
void BlockTerminationSignals();

/// Names one file that a termination signal removes before the process
/// ends, until Disarm() or the end of the object's life. One at a time in a
/// process. The handler only reads a buffer made when the process started,
/// so it is safe at any moment.
class RemoveOnTermination {
 public:
  RemoveOnTermination() = default;
  ~RemoveOnTermination() { Disarm(); }
  RemoveOnTermination(const RemoveOnTermination&) = delete;
  RemoveOnTermination& operator=(const RemoveOnTermination&) = delete;

  /// From now on a termination signal removes |path|. A path longer than
  /// the buffer (more than PATH_MAX) is not armed: no file can have it.
  void Arm(const std::string& path);
  /// No file is removed any more.
  void Disarm();
};

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_SIGNALS_H_
