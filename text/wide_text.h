// Helpers for wide text (UTF-16): formatting and conversion to and from the
// process code pages.
#ifndef SUBSCOUNT_TEXT_WIDE_TEXT_H_
#define SUBSCOUNT_TEXT_WIDE_TEXT_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "text/codepage.h"

namespace subscount {

/// Appends |value| in decimal.
void AppendDecimal(std::u16string& out, std::int64_t value);

/// |pattern| with each "%s" replaced by the next of |args|, in order.
std::u16string Format(std::u16string_view pattern,
                      std::initializer_list<std::u16string_view> args);

/// Operating-system bytes (paths, error texts) as wide text, decoded in the
/// system code page.
std::u16string FromSystemBytes(std::string_view bytes);

/// UTF-16 to UTF-8, for diagnostics and what().
std::string ToUtf8(std::u16string_view text);

/// The process-wide code pages. SystemAnsiCodePage is the locale's codeset,
/// set once at start-up before any other thread exists (UTF-8 until then).
/// DefaultMultiByteCodePage starts equal to it and is what conversions to
/// multibyte text use when the caller names no code page.
const CodePage& SystemAnsiCodePage();
void SetSystemAnsiCodePage(const CodePage& code_page);
const CodePage& DefaultMultiByteCodePage();
void SetDefaultMultiByteCodePage(const CodePage& code_page);

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_WIDE_TEXT_H_
