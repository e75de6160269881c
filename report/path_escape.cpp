#include "report/path_escape.h"

#include "text/utf8.h"

namespace subscount {

void EscapePathForTsv(std::string_view path, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(path.data());
  const auto* const end = p + path.size();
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
    if (*p < 0x80) {
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    char32_t c;
    const std::size_t length = utf8::DecodeOne(p, end, &c);
    // An ill-formed piece decodes to U+FFFD as well, but only U+FFFD
    // itself is EF BF BD; each byte of an ill-formed piece is escaped.
    const bool well_formed =
        c != kReplacementChar ||
        (length == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBD);
    if (well_formed) {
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
