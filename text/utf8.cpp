#include "text/utf8.h"

#include <cstring>

#include "text/ascii.h"

namespace subscount::utf8 {

void DecodeToUtf16(std::string_view bytes, std::u16string& out) {
  // Every byte gives at most one unit (four bytes give a surrogate pair).
  const std::size_t start = out.size();
  out.resize(start + bytes.size());
  char16_t* w = out.data() + start;
  const char* const base = bytes.data();
  const auto* p = reinterpret_cast<const unsigned char*>(base);
  const auto* const end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      const std::size_t n =
          ascii::WidenRun(reinterpret_cast<const char*>(p),
                          static_cast<std::size_t>(end - p), w);
      p += n;
      w += n;
      continue;
    }
    char32_t c;
    p += DecodeOne(p, end, &c);
    if (c < 0x10000) {
      *w++ = static_cast<char16_t>(c);
    } else {
      *w++ = static_cast<char16_t>(0xD7C0 + (c >> 10));
      *w++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

void EncodeFromUtf16(std::u16string_view text, std::string& out) {
  // Every unit gives at most three bytes (a surrogate pair gives four).
  const std::size_t start = out.size();
  out.resize(start + 3 * text.size());
  char* w = out.data() + start;
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      const std::size_t n =
          ascii::NarrowRun(p, static_cast<std::size_t>(end - p), w);
      p += n;
      w += n;
      continue;
    }
    char32_t c = *p++;
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
      } else {
        c = kReplacement;
      }
    }
    w = EncodeOne(c, w);
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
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
