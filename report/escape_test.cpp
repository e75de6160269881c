#include "report/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace subscount {
namespace {

TEST(EscapeTest, TableOfBytesAndTheirEscapedText) {
  const struct {
    std::string bytes;
    std::string want;
  } cases[] = {
      {"plain/name.tsv", "plain/name.tsv"},
      {"a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e"},
      {"\\t", "\\\\t"},  // A backslash stays told apart from an escape.
      {"\xc3\xa4\xe4\xb8\xad\xf0\x9f\x98\x80",
       "\xc3\xa4\xe4\xb8\xad\xf0\x9f\x98\x80"},
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},  // U+FFFD itself is valid.
      {"a\xff"
       "b",
       "a\\xFFb"},
      {"\xc3", "\\xC3"},  // Cut short at the end.
      {"\xe4\xb8"
       "x",
       "\\xE4\\xB8x"},                      // Cut short before another.
      {"\xc0\xaf", "\\xC0\\xAF"},           // Overlong.
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // A surrogate.
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendEscaped(c.bytes, out);
    EXPECT_EQ(out, "x" + c.want) << c.bytes;
  }
}

}  // namespace
}  // namespace subscount
