// ProgressTimer: draws a run's progress line ten times a second on a
// thread of its own while the jobs run, having first added the sizes of the
// run's files to the line's total there, so that the jobs wait for neither.
#ifndef SUBSCOUNT_ANALYSIS_PROGRESS_TIMER_H_
#define SUBSCOUNT_ANALYSIS_PROGRESS_TIMER_H_

#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/lock.h"
#include "platform/thread_annotations.h"
#include "report/progress_line.h"

namespace subscount {

class ProgressTimer {
 public:
  /// Starts the thread; borrows every argument until Stop(). Without a
  /// thread (none can be started) nothing is drawn.
  ProgressTimer(ProgressLine& line, FileSystem& fs,
                const std::vector<std::string>& paths);
  /// Stop().
  ~ProgressTimer();
  ProgressTimer(const ProgressTimer&) = delete;
  ProgressTimer& operator=(const ProgressTimer&) = delete;

  /// Ends the thread and takes the line away for good.
  void Stop() EXCLUDES(lock_);

 private:
  void Run() EXCLUDES(lock_);
  // Waits a tenth of a second, or less when stopped; true once stopped.
  bool WaitAWhile() EXCLUDES(lock_);

  ProgressLine& line_;
  FileSystem& fs_;
  const std::vector<std::string>& paths_;
  Lock lock_;
  std::condition_variable_any wake_;
  bool stop_ GUARDED_BY(lock_) = false;
  std::thread thread_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_ANALYSIS_PROGRESS_TIMER_H_
