/*
 * Appends numbers, fills in patterns and converts between bytes and UTF-16, leaving byte
 * conversion to a code page.
 */
#include "text/wide_text.h"

#include <charconv>

namespace subscount {

void AppendDecimal(std::u16string& out, std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  for (const char* p = digits; p != result.ptr; ++p) out.push_back(*p);
}

std::u16string Format(std::u16string_view pattern,
                      std::initializer_list<std::u16string_view> args) {
  std::u16string out;
  const std::u16string_view* next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Once the arguments run out, "%s" is copied literally: "%s/%s" with only "a" gives "a/%s".
    // Surplus arguments are ignored.
    if (pattern[i] == u'%' && i + 1 < pattern.size() &&
        pattern[i + 1] == u's' && next != args.end()) {
      out.append(*next++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

std::u16string ToWide(std::string_view bytes, const CodePage& code_page) {
  std::u16string out;
  code_page.Decode(bytes, out);
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  Utf8CodePage().Encode(text, out);
  return out;
}

}  // namespace subscount
