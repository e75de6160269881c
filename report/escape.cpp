/*
 * Escapes bytes in one pass from front to back: the switch handles four ASCII characters, and the
 * rest is decoded one UTF-8 piece at a time, then copied or spelled out in hex.
 */
#include "report/escape.h"

#include "text/utf8.h"

namespace subscount {

void AppendEscaped(std::string_view bytes, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Unsigned, so that a byte such as 0xE4 shifts to 14, the digit 'E', where a signed char could
  // give a negative index into kHex.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    switch (*p) {
      case '\t':
        out.append("\\t");
        ++p;
        continue;
      case '\n':
        out.append("\\n");
        ++p;
        continue;
      case '\r':
        out.append("\\r");
        ++p;
        continue;
      case '\\':
        out.append("\\\\");
        ++p;
        continue;
      default:
        break;
    }
    char32_t c = 0;
    const std::size_t length = utf8::DecodeOne(p, end, &c);
    // U+FFFD stands for an ill-formed subsequence too; the character itself
    // takes its three bytes.
    const bool valid = c != kReplacementChar || (length == 3 && p[0] == 0xEF &&
                                                 p[1] == 0xBF && p[2] == 0xBD);
    if (valid) {
      out.append(reinterpret_cast<const char*>(p), length);
    } else {
      for (std::size_t i = 0; i < length; ++i) {
        out.append("\\x");
        out.push_back(kHex[p[i] >> 4]);
        out.push_back(kHex[p[i] & 15]);
      }
    }
    p += length;
  }
}

}  // namespace subscount
