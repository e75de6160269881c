#include "report/path_escape.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>

#include "report/json_format.h"

namespace subscount {
namespace {

std::string Escaped(std::string_view path) {
  std::string out;
  EscapePathForTsv(path, out);
  return out;
}

TEST(EscapePathForTsvTest, TableOfPaths) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain.tsv", "plain.tsv"},
      {"sub/dir/a b.tsv", "sub/dir/a b.tsv"},
      {"tab\there", "tab\\there"},
      {"new\nline", "new\\nline"},
      {"cr\rlf\r\n", "cr\\rlf\\r\\n"},
      {"back\\slash\\", "back\\\\slash\\\\"},
      {"\\t", "\\\\t"},  // A backslash and a t: not a TAB.
      {"bad\xffname", "bad\\xffname"},
      {"\xe6\x95\xb0\xe6\x8d\xae.tsv", "\xe6\x95\xb0\xe6\x8d\xae.tsv"},
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},          // U+FFFD itself.
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // Beyond the BMP.
      {"\x80", "\\x80"},
      {"\xc3", "\\xc3"},                             // Cut short.
      {"\xc3(", "\\xc3("},                           // A broken pair.
      {"\xe6\x95", "\\xe6\\x95"},                    // Two of three bytes.
      {"\xe6\x95\t", "\\xe6\\x95\\t"},               // Broken by a TAB.
      {"\xf0\x9f\x98", "\\xf0\\x9f\\x98"},           // Three of four bytes.
      {"\xc0\xaf", "\\xc0\\xaf"},                    // Overlong.
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // A surrogate.
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // Beyond U+10FFFF.
      {"\xca\xfd\xbe\xdd", "\\xca\\xfd\\xbe\\xdd"},  // GBK bytes.
      {"\x01\x7f", "\x01\x7f"},  // Other control bytes stay as they are.
  };
  for (const auto& [path, escaped] : cases) {
    SCOPED_TRACE(::testing::PrintToString(path));
    EXPECT_EQ(Escaped(path), escaped);
  }
}

TEST(EscapePathForTsvTest, AppendsToWhatIsThere) {
  std::string out = "3\t";
  EscapePathForTsv("a\tb", out);
  EXPECT_EQ(out, "3\ta\\tb");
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
TEST(EscapePathForTsvTest, RandomNamesComeBackWhole) {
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
    const std::string escaped = Escaped(name);
    EXPECT_TRUE(IsUtf8(escaped));
    EXPECT_EQ(escaped.find_first_of("\t\n\r"), std::string::npos);
    EXPECT_EQ(Unescaped(escaped), name);
  }
}

}  // namespace
}  // namespace subscount
