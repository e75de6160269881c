// Escaping of bytes for one line of text that scripts read back: a path
// listed by --list, a field of a tab-separated report line.
#ifndef SUBSCOUNT_REPORT_ESCAPE_H_
#define SUBSCOUNT_REPORT_ESCAPE_H_

#include <string>
#include <string_view>

namespace subscount {

/// Appends |bytes| to |out| with TAB, LF, CR and backslash as "\t", "\n",
/// "\r" and "\\", and each byte that is not part of a valid UTF-8 sequence
/// as "\xHH" (two upper-case hex digits); everything else as it is. The
/// result holds no TAB, LF or CR, and reads back to |bytes| unambiguously.
void AppendEscaped(std::string_view bytes, std::string& out);

}  // namespace subscount

#endif  // SUBSCOUNT_REPORT_ESCAPE_H_
