// Paths made safe for line-based output: one path is one line field
// whatever bytes its name holds, and the escapes undo to the exact bytes.
#ifndef SUBSCOUNT_REPORT_PATH_ESCAPE_H_
#define SUBSCOUNT_REPORT_PATH_ESCAPE_H_

#include <string>
#include <string_view>

namespace subscount {

/// Appends |path| to |out| with TAB, LF, CR and backslash written as
/// "\t", "\n", "\r" and "\\", and every byte that is not part of
/// well-formed UTF-8 as "\xHH" (two lower-case hex digits). Every other
/// byte, and every well-formed multibyte character, is copied as it is.
void EscapePathForTsv(std::string_view path, std::string& out);

}  // namespace subscount

#endif  // SUBSCOUNT_REPORT_PATH_ESCAPE_H_
