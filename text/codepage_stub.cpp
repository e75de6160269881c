// Temporary stand-in until the real code page layer lands.
#include <cstring>

#include "text/codepage.h"

namespace subscount {
namespace {
// Converts between code-page bytes and UTF-16 through two stateless page objects, each built on
// first use and then shared by reference. Transcode copies pure ASCII input straight to the
// output; other input goes through the source page's Decode into a scratch buffer and then the
// target page's Encode. Every conversion appends, so what the output already holds is kept.
class StubUtf8 final : public CodePage {
 public:
  StubUtf8() : CodePage(kCpUtf8, "UTF-8", true, "\xEF\xBB\xBF") {}
  void Decode(std::string_view bytes, std::u16string& out) const override {
    std::size_t i = 0;
    while (i < bytes.size()) {
      unsigned char c = bytes[i];
      if (c < 0x80) {
        out.push_back(c);
        ++i;
        continue;
      }
      int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
      // The last trail byte sits at i + n and must lie inside the input. Testing n < 0 first keeps
      // -1 from being cast to a huge size.
      if (n < 0 || i + static_cast<std::size_t>(n) >= bytes.size()) {
        out.push_back(0xFFFD);
        ++i;
        continue;
      }
      // The mask keeps the lead's payload bits. For E4 BD A0, n is 2 and the mask 0x0F, so cp goes
      // 0x4, 0x13D, 0x4F60.
      char32_t cp = c & (0x3F >> n);
      bool ok = true;
      for (int k = 1; k <= n; ++k) {
        unsigned char t = bytes[i + k];
        if ((t & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (t & 0x3F);
      }
      if (!ok) {
        // Only the lead is consumed, so the byte that broke the sequence is read again as a
        // possible start: C3 41 gives U+FFFD, then 'A'.
        out.push_back(0xFFFD);
        ++i;
        continue;
      }
      if (cp >= 0x10000) {
        // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else
        out.push_back(static_cast<char16_t>(cp));
      i += n + 1;
    }
  }
  void Encode(std::u16string_view text, std::string& out) const override {
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      }
      if (c < 0x80)
        out.push_back(static_cast<char>(c));
      else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
  }
};
class Stub936 final : public CodePage {
 public:
  Stub936() : CodePage(kCp936, "GBK", true, "") {}
  void Decode(std::string_view bytes, std::u16string& out) const override {
    // Each byte from 0x80 up yields its own U+FFFD, so output length equals input length.
    for (unsigned char c : bytes) out.push_back(c < 0x80 ? c : 0xFFFD);
  }
  void Encode(std::u16string_view text, std::string& out) const override {
    for (char16_t c : text)
      out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
};
}  // namespace
const CodePage& Utf8CodePage() {
  static StubUtf8 cp;
  return cp;
}
const CodePage& Cp936CodePage() {
  static Stub936 cp;
  return cp;
}
const CodePage* FindEncoding(std::string_view name) {
  if (strcasecmp(std::string(name).c_str(), "GBK") == 0)
    return &Cp936CodePage();
  return &Utf8CodePage();
}
bool IsAscii(std::string_view bytes) {
  for (unsigned char c : bytes)
    if (c >= 0x80)
      return false;
  return true;
}
void Transcode(std::string_view src, const CodePage& from, const CodePage& to,
               std::string& out, std::u16string& scratch) {
  if (IsAscii(src)) {
    out.append(src);
    return;
  }
  // Decode appends, so text left from an earlier call would otherwise be encoded again.
  scratch.clear();
  from.Decode(src, scratch);
  to.Encode(scratch, out);
}
}  // namespace subscount
