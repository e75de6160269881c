// Byte scans of the hot path.
#ifndef SUBSCOUNT_TEXT_LINE_SCAN_H_
#define SUBSCOUNT_TEXT_LINE_SCAN_H_

namespace subscount {

/// The first CR or LF in [begin, end), or |end| when there is none.
const char* FindLineBreak(const char* begin, const char* end);

/// The same, one byte at a time; the reference the fast scan is tested
/// against.
const char* FindLineBreakScalar(const char* begin, const char* end);

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_LINE_SCAN_H_
