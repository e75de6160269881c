// ConsoleWriter: writes console lines (wide text + CR LF) to standard output.
//
// Lines are encoded in one code page, the locale's codeset, which on Linux
// is both the terminal's and the system's. Whether the output is a terminal
// is settled when the first line is written. On a terminal each line goes
// out whole as soon as it is complete; otherwise
// bytes collect in a buffer that is written out whenever it is full and on
// Flush(). A file or a pipe may get a larger buffer than other devices,
// since there every write costs a system call.
//
// A write that fails does not stop the run: the writer keeps the first
// failure, drops what it could not write and every byte after it, and the
// run asks write_error() when it decides how it ended (a reader that closed
// the pipe ends the output quietly; any other failure fails the run).
//
// Buffered bytes must not wait long for a reader who watches the output
// as it comes (a log, `| jq`): the writer tells its owner, through
// OnBytesWaiting, each time bytes are left in an empty buffer, and the
// owner flushes within its deadline (a DeadlineTimer in main). A
// termination signal's handler flushes through FlushFromSignalHandler.
//
// Thread-safe: the writer's own lock covers its buffer, so that a flush
// from another thread never tears a line; the jobs still serialise their
// lines with the console lock, which keeps each event's lines together.
#ifndef SUBSCOUNT_REPORT_CONSOLE_WRITER_H_
#define SUBSCOUNT_REPORT_CONSOLE_WRITER_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/lock.h"
#include "platform/output_stream.h"
#include "platform/thread_annotations.h"
#include "report/progress_line.h"
#include "text/codepage.h"

namespace subscount {

class ConsoleWriter {
 public:
  static constexpr std::size_t kDefaultBufferSize = 128;

  /// Borrows |out| and |code_page| for the writer's lifetime.
  /// |file_buffer_size| is the buffer for a regular file, a pipe or a
  /// socket (0: the same as |buffer_size|).
  ConsoleWriter(OutputStream& out, const CodePage& code_page,
                std::size_t buffer_size = kDefaultBufferSize,
                std::size_t file_buffer_size = 0);
  ConsoleWriter(const ConsoleWriter&) = delete;
  ConsoleWriter& operator=(const ConsoleWriter&) = delete;

  /// Settles how the output is buffered, if no line was written yet; the
  /// first WriteLine or EncodeLine does this too. Call it before threads
  /// share the writer.
  void Open();

  /// Encodes |line| and CR LF into |out| (replacing its content). Needs no
  /// lock: it touches no shared state once the writer is open.
  void EncodeLine(std::u16string_view line, std::string& out);
  /// The same, appending to |out|.
  void AppendLine(std::u16string_view line, std::string& out);
  /// Appends |text| encoded, without a line break: a line made of pieces
  /// ends with AppendLineEnd.
  void AppendText(std::u16string_view text, std::string& out);
  static void AppendLineEnd(std::string& out) { out.append("\r\n"); }

  /// Writes |line| followed by CR LF.
  void WriteLine(std::u16string_view line) EXCLUDES(lock_);
  /// Writes bytes made by EncodeLine.
  void WriteEncoded(std::string_view bytes) EXCLUDES(lock_);

  /// Writes out what the buffer holds.
  void Flush() EXCLUDES(lock_);

  /// |notify| is called, under the writer's lock, each time bytes are left
  /// in an empty buffer; it must return soon and must not write through
  /// this writer. Set before threads share the writer.
  void OnBytesWaiting(std::function<void()> notify) {
    bytes_waiting_ = std::move(notify);
  }

  /// Writes out what the buffer holds, if the buffer's lock can be had
  /// soon; gives up otherwise (the holder may be the interrupted thread).
  /// Allocates nothing and takes no blocking lock: for a signal handler,
  /// as the process ends. |writer| is a ConsoleWriter.
  static void FlushFromSignalHandler(void* writer);

  /// The first write that failed, or no error. Thread-safe.
  std::error_code write_error() const {
    return {write_errno_.load(std::memory_order_acquire),
            std::system_category()};
  }

  /// Every write then goes out through |progress|->WriteHidden, so that a
  /// progress line on the same terminal never tears a line. Null: none.
  void set_progress(ProgressLine* progress) { progress_ = progress; }

  bool is_open() const { return open_; }
  /// The code page the lines are encoded in.
  const CodePage& code_page() const { return code_page_; }

 private:
  void AppendLocked(std::string_view bytes) REQUIRES(lock_);
  void FlushLocked() REQUIRES(lock_);
  // Writes |bytes|, or notes the failure; nothing goes out after one.
  void WriteOut(std::string_view bytes) REQUIRES(lock_);

  OutputStream& out_;
  const CodePage& code_page_;
  bool open_ = false;
  bool line_buffered_ = false;
  std::size_t buffer_size_;
  std::size_t file_buffer_size_;
  Lock lock_;
  std::string buffer_ GUARDED_BY(lock_);
  std::string scratch_ GUARDED_BY(lock_);
  std::function<void()> bytes_waiting_;
  std::atomic<int> write_errno_{0};
  ProgressLine* progress_ = nullptr;
};

}  // namespace subscount

#endif  // SUBSCOUNT_REPORT_CONSOLE_WRITER_H_
