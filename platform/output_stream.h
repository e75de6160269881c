// OutputStream: standard output or standard error as a byte sink, behind a
// seam that tests replace with a capturing or failing fake. Not thread-safe:
// callers serialise writes.
#ifndef SUBSCOUNT_PLATFORM_OUTPUT_STREAM_H_
#define SUBSCOUNT_PLATFORM_OUTPUT_STREAM_H_

#include <string_view>
#include <system_error>

namespace subscount {

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  /// True when the stream is a terminal (a character device).
  virtual bool IsTerminal() = 0;
  /// True when the stream is a regular file, a pipe or a socket: places
  /// where every write costs a system call and a copy, so fewer, larger
  /// writes pay.
  virtual bool IsFileOrPipe() = 0;
  /// Writes all of |bytes| or fails with the operating system's error.
  virtual std::error_code Write(std::string_view bytes) = 0;
};

/// Standard output and standard error of the process.
OutputStream& StandardOutput();
OutputStream& StandardError();

/// Puts a read-only /dev/null on each of descriptors 0, 1 and 2 that the
/// process was started without, so that no file the program opens takes
/// its number: a line meant for a closed standard output must never land
/// in an input or in Parse.Cfg. Writes to it fail (EBADF), as they did.
/// Call first, before anything is opened.
void ReserveStandardDescriptors();

/// Keeps a closed pipe from killing the process with SIGPIPE, so that a
/// failing write is reported as an error instead.
void IgnoreBrokenPipeSignal();

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_OUTPUT_STREAM_H_
