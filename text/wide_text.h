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

/// |bytes| in |code_page| as wide text; operating-system bytes (paths,
/// error texts) are in the run's system code page.
std::u16string ToWide(std::string_view bytes, const CodePage& code_page);

/// UTF-16 to UTF-8, for diagnostics and what().
std::string ToUtf8(std::u16string_view text);

/// The two code pages of a run, fixed before its first job starts and
/// passed down to whatever converts text.
struct RunCodePages {
  /// The system's: the locale's codeset. Input files are decoded in it,
  /// and paths and the operating system's texts are in it.
  const CodePage& system;
  /// The records': what conversions to multibyte text use when the caller
  /// names none; records and their fields are held in it.
  const CodePage& records;
};

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_WIDE_TEXT_H_
