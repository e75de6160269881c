// Code pages other than the built-in ones, converted by iconv.
#ifndef SUBSCOUNT_TEXT_ICONV_CODEPAGE_H_
#define SUBSCOUNT_TEXT_ICONV_CODEPAGE_H_

#include <memory>
#include <string>
#include <string_view>

#include "text/codepage.h"

namespace subscount {

/// A codeset name with case and punctuation dropped: "iso_8859-1" ->
/// "ISO88591".
std::string NormalizeCodesetName(std::string_view name);

/// The Windows code page number of a well-known codeset name ("ISO-8859-1"
/// -> 28591, "KOI8-R" -> 20866, "ASCII" -> 20127, ...), matched without
/// regard to case or punctuation; 0 when there is none.
CodePageId WellKnownCodePageId(std::string_view name);

/// A number for a codeset that has no well-known one: at least 100000, the
/// same for the same name (case and punctuation aside) in every run.
CodePageId HashedCodePageId(std::string_view name);

/// Opens the codeset |name| with iconv as code page |id|, or returns nullptr
/// when iconv does not know it in both directions. Decoding turns bytes
/// iconv rejects into U+FFFD, one per byte; encoding turns characters it
/// cannot map (and unpaired surrogates) into "?". Conversions may run on
/// many threads at once: each thread gets its own iconv handles.
std::unique_ptr<CodePage> OpenIconvCodePage(std::string_view name,
                                            CodePageId id);

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_ICONV_CODEPAGE_H_
