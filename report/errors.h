// The program's errors. A failure is raised as one of these, with its fixed
// message, and caught by kind at three places only: the per-record guard,
// the job's guard and the run driver.
#ifndef SUBSCOUNT_REPORT_ERRORS_H_
#define SUBSCOUNT_REPORT_ERRORS_H_

#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "text/codepage.h"

namespace subscount {

/// A failure with a message in wide text.
class Error : public std::exception {
 public:
  explicit Error(std::u16string message);
  const std::u16string& message() const { return message_; }
  /// The message in UTF-8.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::u16string message_;
  std::string what_;
};

/// Standard output could not be written (other than by a reader that
/// closed the pipe): the run ends without saving its total. The message is
/// "write error: REASON".
class WriteError : public Error {
 public:
  /// |system| is the code page of the operating system's texts.
  WriteError(std::error_code error, const CodePage& system);
};

/// Whether |error| says that the output's reader has gone (a closed pipe or
/// socket): the output then ends quietly, and the run goes on.
bool IsReaderGone(std::error_code error);

/// Raised by the wait for all jobs when some task ended as failed; holds the
/// tasks' failures in job order.
class AggregateError : public Error {
 public:
  explicit AggregateError(std::vector<std::exception_ptr> failures);
  const std::vector<std::exception_ptr>& failures() const { return failures_; }

 private:
  std::vector<std::exception_ptr> failures_;
};

/// A programming error caught at run time, such as a missing argument.
class AssertionError : public Error {
 public:
  using Error::Error;
};

/// The message of any exception: an Error's own, "Out of memory" for
/// std::bad_alloc, what() decoded as UTF-8 for the rest.
std::u16string MessageOf(const std::exception& e);
/// The message of a caught exception of any type.
std::u16string MessageOf(const std::exception_ptr& e);

/// The operating system's description of |error|, decoded from |system|,
/// with trailing blanks, line breaks and periods removed.
std::u16string OsReason(int error, const CodePage& system);
/// The reason |error| gives: OsReason for an operating-system error, the
/// category's own message (such as a decompressor's) for another.
std::u16string ErrorReason(std::error_code error, const CodePage& system);

}  // namespace subscount

#endif  // SUBSCOUNT_REPORT_ERRORS_H_
