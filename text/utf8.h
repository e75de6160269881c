// UTF-8: decoding to and encoding from UTF-16, and the per-character pieces
// the direct transcoders are built from.
//
// Ill-formed input decodes to U+FFFD, one for each maximal subpart of an
// ill-formed sequence (the Unicode recommendation, as ICU does it): a lead
// byte followed by some but not all of the continuation bytes it needs, each
// in the range allowed at its place, is one U+FFFD; any other byte that does
// not start a well-formed sequence is one U+FFFD on its own, and the byte
// that broke a sequence is looked at again as the start of the next one.
// Overlong forms, surrogates (ED A0..ED BF) and values above U+10FFFF are
// ill-formed.
#ifndef SUBSCOUNT_TEXT_UTF8_H_
#define SUBSCOUNT_TEXT_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "text/codepage.h"

namespace subscount::utf8 {

/// Decodes the character that starts at |p| (p < end, *p >= 0x80 or not).
/// Stores it in |*c| (U+FFFD for an ill-formed subsequence) and returns the
/// number of bytes it takes, 1 to 4.
inline std::size_t DecodeOne(const unsigned char* p, const unsigned char* end,
                             char32_t* c) {
  const unsigned b0 = p[0];
  if (b0 < 0x80) {
    *c = b0;
    return 1;
  }
  const std::ptrdiff_t left = end - p;
  if (b0 < 0xC2) {  // A continuation byte, or C0/C1 (always overlong).
    *c = kReplacementChar;
    return 1;
  }
  if (b0 < 0xE0) {
    if (left >= 2 && (p[1] & 0xC0) == 0x80) {
      *c = (b0 & 0x1F) << 6 | (p[1] & 0x3F);
      return 2;
    }
    *c = kReplacementChar;
    return 1;
  }
  if (b0 < 0xF0) {
    // E0 needs A0..BF next (no overlongs), ED needs 80..9F (no surrogates).
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    if (left < 2 || p[1] < lo || p[1] > hi) {
      *c = kReplacementChar;
      return 1;
    }
    if (left < 3 || (p[2] & 0xC0) != 0x80) {
      *c = kReplacementChar;
      return 2;
    }
    *c = (b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    return 3;
  }
  if (b0 < 0xF5) {
    // F0 needs 90..BF next (no overlongs), F4 needs 80..8F (<= U+10FFFF).
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (left < 2 || p[1] < lo || p[1] > hi) {
      *c = kReplacementChar;
      return 1;
    }
    if (left < 3 || (p[2] & 0xC0) != 0x80) {
      *c = kReplacementChar;
      return 2;
    }
    if (left < 4 || (p[3] & 0xC0) != 0x80) {
      *c = kReplacementChar;
      return 3;
    }
    *c = (b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 |
         (p[3] & 0x3F);
    return 4;
  }
  *c = kReplacementChar;  // F5..FF never occur in UTF-8.
  return 1;
}

/// Writes the UTF-8 form of |c| (a scalar value: not a surrogate, at most
/// U+10FFFF) at |w| and returns the position after it.
inline char* EncodeOne(char32_t c, char* w) {
  if (c < 0x80) {
    *w++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *w++ = static_cast<char>(0xC0 | c >> 6);
    *w++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *w++ = static_cast<char>(0xE0 | c >> 12);
    *w++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *w++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | c >> 18);
    *w++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    *w++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *w++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return w;
}

/// Appends the UTF-16 form of the UTF-8 |bytes| to |out|. A byte-order mark
/// is decoded like any other character (U+FEFF).
void DecodeToUtf16(std::string_view bytes, std::u16string& out);

/// Appends the UTF-8 form of |text| to |out|; unpaired surrogates become
/// U+FFFD.
void EncodeFromUtf16(std::u16string_view text, std::string& out);

/// Appends |bytes| to |out| with every ill-formed subsequence replaced by
/// EF BF BD (U+FFFD): the same as encoding the decoded text, without the
/// detour.
void Sanitize(std::string_view bytes, std::string& out);

}  // namespace subscount::utf8

#endif  // SUBSCOUNT_TEXT_UTF8_H_
