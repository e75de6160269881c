/*
 * Turns failures into wide text for the reports: exceptions through MessageOf, error codes through
 * ErrorReason, which hands operating-system codes to OsReason. The exception_ptr overload rethrows
 * to get at the object, then calls the std::exception overload, where dynamic_cast picks the
 * wording.
 */
#include "report/errors.h"

#include <new>

#include "platform/file_system.h"
#include "report/messages.h"
#include "text/wide_text.h"

namespace subscount {

// message_ is declared before what_ and so is initialized first; what_ must be converted from the
// member, since the parameter has been moved from by then.
Error::Error(std::u16string message)
    : message_(std::move(message)), what_(ToUtf8(message_)) {}

WriteError::WriteError(std::error_code error, const CodePage& system)
    : Error(Format(messages::kWriteError, {ErrorReason(error, system)})) {}

bool IsReaderGone(std::error_code error) {
  return error == std::errc::broken_pipe;
}

AggregateError::AggregateError(std::vector<std::exception_ptr> failures)
    : Error(std::u16string(messages::kAggregateError)),
      failures_(std::move(failures)) {}

std::u16string MessageOf(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) {
    return error->message();
  }
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
    return std::u16string(messages::kOutOfMemory);
  }
  std::u16string out;
  Utf8CodePage().Decode(e.what(), out);
  return out;
}

std::u16string MessageOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& caught) {
    return MessageOf(caught);
  } catch (...) {
    return std::u16string(messages::kUnknownError);
  }
}

std::u16string OsReason(int error, const CodePage& system) {
  if (error == kNotRegularFile)
    return std::u16string(messages::kNotRegularFile);
  std::u16string reason = ToWide(ErrorText(error), system);
  // A text such as "No such file.\r\n" loses its last three characters one by one; one made up of
  // nothing else ends empty.
  while (!reason.empty() && (reason.back() == u' ' || reason.back() == u'.' ||
                             reason.back() == u'\r' || reason.back() == u'\n' ||
                             reason.back() == u'\t')) {
    reason.pop_back();
  }
  return reason;
}

std::u16string ErrorReason(std::error_code error, const CodePage& system) {
  if (error.category() == std::system_category() ||
      error.category() == std::generic_category()) {
    return OsReason(error.value(), system);
  }
  return ToWide(error.message(), system);
}

}  // namespace subscount
