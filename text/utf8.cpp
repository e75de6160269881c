#include "text/utf8.h"

#include <cstring>

#include "text/ascii.h"

namespace subscount::utf8 {

void DecodeToUtf16(std::string_view bytes, std::u16string& out) {
  // Every byte gives at most one unit (four bytes give a surrogate pair).
  ascii::WidenBytes<1>(
      bytes, out,
      [](const unsigned char*& p, const unsigned char* end, char16_t* w) {
        char32_t c;
        p += DecodeOne(p, end, &c);
        if (c < 0x10000) {
          *w++ = static_cast<char16_t>(c);
        } else {
          *w++ = static_cast<char16_t>(0xD7C0 + (c >> 10));
          *w++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        }
        return w;
      });
}

void EncodeFromUtf16(std::u16string_view text, std::string& out) {
  // Every unit gives at most three bytes (a surrogate pair gives four).
  ascii::NarrowUnits<3>(
      text, out, [](const char16_t*& p, const char16_t* end, char* w) {
        char32_t c = *p++;
        if (c >= 0xD800 && c <= 0xDFFF) {
          if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
          } else {
            c = kReplacementChar;
          }
        }
        return EncodeOne(c, w);
      });
}

void Sanitize(std::string_view bytes, std::string& out) {
  // At most three bytes per byte, for an ill-formed byte.
  ascii::ConvertBytes<3>(
      bytes, out,
      [](const unsigned char*& p, const unsigned char* end, char* w) {
        // Runs of well-formed three-byte characters (most of CJK) are
        // copied without the general decoder; overlong forms and
        // surrogates are left to it.
        while (end - p >= 3 && (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 &&
               (p[2] & 0xC0) == 0x80) {
          const unsigned c =
              (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
          if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            break;
          std::memcpy(w, p, 3);
          w += 3;
          p += 3;
        }
        if (p < end && *p >= 0x80) {
          // A well-formed sequence encodes back to the same bytes, and an
          // ill-formed one to EF BF BD.
          char32_t c;
          p += DecodeOne(p, end, &c);
          w = EncodeOne(c, w);
        }
        return w;
      });
}

}  // namespace subscount::utf8
