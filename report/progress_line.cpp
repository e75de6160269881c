#include "report/progress_line.h"

#include <cinttypes>
#include <cstdio>

namespace subscount {
namespace {

// Carriage return, then erase to the end of the line: the line's place,
// empty, with the cursor at its start.
constexpr std::string_view kEraseLine = "\r\x1b[K";

// |bytes| with a binary unit and one decimal: "512 B", "1.5 KiB".
std::string Size(double bytes) {
  static constexpr const char* kUnits[] = {"B",   "KiB", "MiB",
                                           "GiB", "TiB", "PiB"};
  std::size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  else
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::string Duration(std::int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", seconds / 3600,
                static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  return text;
}

}  // namespace

std::string FormatProgress(const ProgressCounts& counts) {
  ProgressCounts c = counts;
  // A file counted in byte ranges reads a little past each range's end to
  // find its last line, so the reads may add up to more than the sizes.
  if (c.bytes_total > 0 && c.bytes_done > c.bytes_total)
    c.bytes_done = c.bytes_total;
  std::string line = std::to_string(c.files_done) + "/" +
                     std::to_string(c.files_total) + " files, " +
                     Size(static_cast<double>(c.bytes_done));
  if (c.bytes_total > 0)
    line += "/" + Size(static_cast<double>(c.bytes_total));
  if (c.bytes_done <= 0 || c.elapsed_nanos <= 0)
    return line;
  const double seconds = static_cast<double>(c.elapsed_nanos) / 1e9;
  const double rate = static_cast<double>(c.bytes_done) / seconds;
  line += ", " + Size(rate) + "/s";
  if (c.bytes_total >= c.bytes_done) {
    const double left =
        static_cast<double>(c.bytes_total - c.bytes_done) / rate;
    line += ", " + Duration(static_cast<std::int64_t>(left + 0.5)) + " left";
  }
  return line;
}

ProgressLine::ProgressLine(OutputStream& err, Clock& clock)
    : err_(err), clock_(clock), start_nanos_(clock.MonotonicNanos()) {}

ProgressCounts ProgressLine::Counts() {
  ProgressCounts counts;
  counts.files_done = files_done_.load(std::memory_order_relaxed);
  counts.files_total = files_total_.load(std::memory_order_relaxed);
  counts.bytes_done = bytes_done_.load(std::memory_order_relaxed);
  counts.bytes_total = bytes_total_.load(std::memory_order_relaxed);
  counts.elapsed_nanos = clock_.MonotonicNanos() - start_nanos_;
  return counts;
}

void ProgressLine::Draw() {
  const ProgressCounts counts = Counts();
  LockGuard lock(lock_);
  const std::int64_t now = start_nanos_ + counts.elapsed_nanos;
  if (finished_ ||
      (last_draw_nanos_ != 0 && now - last_draw_nanos_ < kMinRedrawNanos)) {
    return;
  }
  last_draw_nanos_ = now;
  line_.assign(kEraseLine);
  line_.append(FormatProgress(counts));
  // A line that cannot be drawn is no failure of the run.
  shown_ = !err_.Write(line_);
}

std::error_code ProgressLine::WriteHidden(OutputStream& out,
                                          std::string_view bytes) {
  LockGuard lock(lock_);
  HideLocked();
  return out.Write(bytes);
}

void ProgressLine::Finish() {
  LockGuard lock(lock_);
  HideLocked();
  finished_ = true;
}

void ProgressLine::HideLocked() {
  if (!shown_)
    return;
  (void)err_.Write(kEraseLine);
  shown_ = false;
}

}  // namespace subscount
