// ProgressLine: how far a run is, as one line on standard error that a
// terminal redraws in place: files done of the total, bytes read of the
// total (a compressed file's own bytes under -z), the rate and the time
// left.
//
// The jobs add what they have done to the counters (relaxed atomics, from
// any thread); a timer calls Draw(), which writes the line at most once per
// kMinRedrawNanos. Every other line bound for the same terminal goes out
// through WriteHidden(), which takes the line away first, so that no line
// is torn by it; the next Draw() puts it back. Thread-safe.
#ifndef SUBSCOUNT_REPORT_PROGRESS_LINE_H_
#define SUBSCOUNT_REPORT_PROGRESS_LINE_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/clock.h"
#include "platform/lock.h"
#include "platform/output_stream.h"
#include "platform/thread_annotations.h"

namespace subscount {

/// What the line shows.
struct ProgressCounts {
  std::int64_t files_done = 0;
  std::int64_t files_total = 0;
  std::int64_t bytes_done = 0;
  std::int64_t bytes_total = 0;  // 0: not known yet.
  std::int64_t elapsed_nanos = 0;
};

/// The line's text, without the redraw's control bytes:
/// "3/20 files, 1.5/12.0 MiB, 40.2 MiB/s, 0:00:01 left". The rate and the
/// time left are left out until a byte was read.
std::string FormatProgress(const ProgressCounts& counts);

class ProgressLine {
 public:
  /// At most ten redraws a second.
  static constexpr std::int64_t kMinRedrawNanos = 100'000'000;

  /// Borrows |err| (a terminal) and |clock|.
  ProgressLine(OutputStream& err, Clock& clock);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void AddFilesTotal(std::int64_t files) {
    files_total_.fetch_add(files, std::memory_order_relaxed);
  }
  void AddBytesTotal(std::int64_t bytes) {
    bytes_total_.fetch_add(bytes, std::memory_order_relaxed);
  }
  void FileDone() { files_done_.fetch_add(1, std::memory_order_relaxed); }
  void BytesRead(std::int64_t bytes) {
    bytes_done_.fetch_add(bytes, std::memory_order_relaxed);
  }
  ProgressCounts Counts();

  /// Writes the line anew, unless the last redraw was less than
  /// kMinRedrawNanos ago; once Finish() was called, never again.
  void Draw() EXCLUDES(lock_);
  /// Takes the line away if it is shown, writes |bytes| to |out| (the
  /// same terminal) and returns its result; the line stays away until the
  /// next Draw().
  std::error_code WriteHidden(OutputStream& out, std::string_view bytes)
      EXCLUDES(lock_);
  /// Takes the line away for good.
  void Finish() EXCLUDES(lock_);

 private:
  void HideLocked() REQUIRES(lock_);

  OutputStream& err_;
  Clock& clock_;
  const std::int64_t start_nanos_;
  std::atomic<std::int64_t> files_done_{0};
  std::atomic<std::int64_t> files_total_{0};
  std::atomic<std::int64_t> bytes_done_{0};
  std::atomic<std::int64_t> bytes_total_{0};
  Lock lock_;
  bool shown_ GUARDED_BY(lock_) = false;
  bool finished_ GUARDED_BY(lock_) = false;
  std::int64_t last_draw_nanos_ GUARDED_BY(lock_) = 0;
  std::string line_ GUARDED_BY(lock_);
};

}  // namespace subscount

#endif  // SUBSCOUNT_REPORT_PROGRESS_LINE_H_
