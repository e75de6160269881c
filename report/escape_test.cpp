#include "report/escape.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <random>
#include <string>

#include "report/json_format.h"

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
      {"cr\rlf\r\n", "cr\\rlf\\r\\n"},
      {"\x80", "\\x80"},                             // A lone trail byte.
      {"\xc3(", "\\xC3("},                           // A broken pair.
      {"\xe6\x95\t", "\\xE6\\x95\\t"},               // Broken by a TAB.
      {"\xf0\x9f\x98", "\\xF0\\x9F\\x98"},           // Three of four bytes.
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // Beyond U+10FFFF.
      {"\xca\xfd\xbe\xdd", "\\xCA\\xFD\\xBE\\xDD"},  // GBK bytes.
      {"\x01\x7f", "\x01\x7f"},  // Other control bytes stay as they are.
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendEscaped(c.bytes, out);
    EXPECT_EQ(out, "x" + c.want) << c.bytes;
  }
}

std::string EscapedText(std::string_view bytes) {
  std::string out;
  AppendEscaped(bytes, out);
  return out;
}

// The escapes undone, as a reader of the output would undo them.
std::string Unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes.push_back(text[i]);
      continue;
    }
    const char kind = text[++i];
    if (kind == 'x') {
      bytes.push_back(static_cast<char>(
          std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      bytes.push_back(kind == 't'   ? '\t'
                      : kind == 'n' ? '\n'
                      : kind == 'r' ? '\r'
                                    : kind);
    }
  }
  return bytes;
}

// Random names from a mix of ASCII, the escaped bytes, UTF-8 pieces and
// stray high bytes: every escaped name is well-formed UTF-8 without a TAB,
// LF or CR, and undoing the escapes gives the name back.
TEST(EscapeTest, RandomNamesComeBackWhole) {
  const std::string pieces[] = {"a",    "Z",    "\t",   "\n",   "\r",
                                "\\",   "x",    "\xe6", "\x95", "\xb0",
                                "\xff", "\xc3", "\xa9", "\xf0", "\x9f",
                                "\x98", "\x80", "\xed", "\xa0", "\xef"};
  std::mt19937 random(27);
  for (int round = 0; round < 2000; ++round) {
    std::string name;
    const int length = static_cast<int>(random() % 12);
    for (int k = 0; k < length; ++k)
      name += pieces[random() % std::size(pieces)];
    SCOPED_TRACE(::testing::PrintToString(name));
    const std::string escaped = EscapedText(name);
    EXPECT_TRUE(IsUtf8(escaped));
    EXPECT_EQ(escaped.find_first_of("\t\n\r"), std::string::npos);
    EXPECT_EQ(Unescaped(escaped), name);
  }
}

}  // namespace
}  // namespace subscount
