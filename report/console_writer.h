// ConsoleWriter: writes console lines (wide text + CR LF) to standard output.
//
// Lines are encoded in one code page, the locale's codeset, which on Linux
// is both the terminal's and the system's. Whether the output is a terminal
// is settled when the first line is written. On a terminal each line goes
// out whole as soon as it is complete; otherwise
// bytes collect in a buffer that is written out whenever it is full and on
// Flush(). A file or a pipe may get a larger buffer than other devices,
// since there every write costs a system call. A failing write raises
// IoError with the OS error number.
//
// Not thread-safe: the jobs serialise their lines with the console lock, and
// the run driver and the coordinator write only while no job runs.
#ifndef SUBSCOUNT_REPORT_CONSOLE_WRITER_H_
#define SUBSCOUNT_REPORT_CONSOLE_WRITER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/output_stream.h"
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
  /// first WriteLine or EncodeLine does this too.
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

  /// Writes |line| followed by CR LF. Throws IoError.
  void WriteLine(std::u16string_view line);
  /// Writes bytes made by EncodeLine. Throws IoError.
  void WriteEncoded(std::string_view bytes);

  /// Writes out what the buffer holds. Throws IoError.
  void Flush();

  /// Every write then goes out through |progress|->WriteHidden, so that a
  /// progress line on the same terminal never tears a line. Null: none.
  void set_progress(ProgressLine* progress) { progress_ = progress; }

  bool is_open() const { return open_; }
  /// The code page the lines are encoded in.
  const CodePage& code_page() const { return code_page_; }

 private:
  void WriteOut(std::string_view bytes);
  std::error_code Write(std::string_view bytes);

  OutputStream& out_;
  const CodePage& code_page_;
  bool open_ = false;
  bool line_buffered_ = false;
  std::size_t buffer_size_;
  std::size_t file_buffer_size_;
  std::string buffer_;
  std::string scratch_;
  ProgressLine* progress_ = nullptr;
};

}  // namespace subscount

#endif  // SUBSCOUNT_REPORT_CONSOLE_WRITER_H_
