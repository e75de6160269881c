// Code pages other than the built-in ones, converted by the platform's
// character-set conversion (iconv).
#ifndef SUBSCOUNT_TEXT_ICONV_CODEPAGE_H_
#define SUBSCOUNT_TEXT_ICONV_CODEPAGE_H_

#include <string_view>

#include "text/codepage.h"

namespace subscount {

/// Opens the codeset |name| as a code page, or returns nullptr when the
/// platform does not know it in both directions. The page is never freed.
/// Decoding turns bytes the conversion rejects into U+FFFD, one per byte;
/// encoding turns characters it cannot map (and unpaired surrogates) into
/// "?". Conversions may run on many threads at once: each thread gets its
/// own converters.
const CodePage* OpenIconvCodePage(std::string_view name);

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_ICONV_CODEPAGE_H_
