#include "parsing/field_splitter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/errors.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

std::vector<std::string> Split(std::string_view text, std::string_view delim,
                               bool keep_empty, bool trim) {
  MultiByteList list;
  SplitToList({text, kCp936}, {delim, kCp936}, &list, keep_empty, trim);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    out.emplace_back(list[i].bytes);
  }
  return out;
}

using Fields = std::vector<std::string>;

TEST(SplitToListTest, JobSettingsKeepEveryField) {
  struct Case {
    const char* text;
    Fields fields;
  } cases[] = {
      {"a\tb", {"a", "b"}},
      {"", {""}},
      {"\t", {"", ""}},
      {"a\t", {"a", ""}},
      {"\t\t", {"", "", ""}},
      {"\ta", {"", "a"}},
      {"1\t2\t3\t4\t5\t6\t7\t8", {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {" a \t b ", {" a ", " b "}},
      // A TAB byte never occurs inside a double-byte character of 936.
      {"\xd6\xd0\t\xce\xc4", {"\xd6\xd0", "\xce\xc4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Split(c.text, "\t", true, false), c.fields);
  }
}

TEST(SplitToListTest, WithoutKeepEmptyEmptyPiecesAreDropped) {
  struct Case {
    const char* text;
    Fields fields;
  } cases[] = {
      {"", {}},
      {"\t", {}},
      {"\ta\t\tb\t", {"a", "b"}},
      {"a", {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Split(c.text, "\t", false, false), c.fields);
  }
}

TEST(SplitToListTest, DelimiterEdgeCases) {
  // An empty delimiter is never found.
  EXPECT_EQ(Split("a\tb", "", true, false), Fields{"a\tb"});
  EXPECT_EQ(Split("", "", true, false), Fields{""});
  EXPECT_EQ(Split("", "", false, false), Fields{});
  // A longer delimiter is removed whole.
  EXPECT_EQ(Split("a::b:::c", "::", true, false), (Fields{"a", "b", ":c"}));
  EXPECT_EQ(Split("::", "::", true, false), (Fields{"", ""}));
  EXPECT_EQ(Split("a:", "::", true, false), Fields{"a:"});
}

TEST(SplitToListTest, TrimRemovesControlsAndBlanksAtBothEnds) {
  SetDefaultMultiByteCodePage(Cp936CodePage());
  EXPECT_EQ(Split(" a \t\x01 b\r\t  ", "\t", true, true),
            (Fields{"a", "b", ""}));
  EXPECT_EQ(Split(" \t x y ", "\t", false, true), (Fields{"", "x y"}));
}

TEST(SplitToListTest, ListIsEmptiedOnEveryCallAndPiecesViewTheSource) {
  MultiByteList list;
  std::string first = "a\tb\tc";
  SplitToList({first, kCp936}, {"\t", kCp936}, &list, true, false);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].bytes.data(), first.data() + 2);
  SplitToList({"z", kCp936}, {"\t", kCp936}, &list, true, false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].bytes, "z");
  EXPECT_EQ(list[0].code_page, kCp936);
}

TEST(SplitToListTest, MissingListIsAnAssertionError) {
  EXPECT_THROW(SplitToList({"a", kCp936}, {"\t", kCp936}, nullptr, true, false),
               AssertionError);
}

}  // namespace
}  // namespace subscount

namespace subscount {
namespace {

using Fields = std::vector<std::string>;
std::vector<std::string> Split(std::string_view text, std::string_view delim,
                               bool keep_empty, bool trim);

// The one-byte separator has its own block scan; it must agree with the
// general search on every text and flag.
TEST(SplitToListTest, ByteScanAgreesWithTheGeneralSearch) {
  std::mt19937 random(5);
  for (int round = 0; round < 3000; ++round) {
    // Now and then a record long enough to be counted before it is cut.
    std::string text(round % 50 == 0 ? 4000 + random() % 300 : random() % 70,
                     'a');
    for (char& c : text) {
      c = "\t\t:a\xd6"[random() % 5];
    }
    bool keep_empty = random() % 2 == 0;
    // Reference: a plain loop over the bytes.
    Fields want;
    std::string piece;
    for (char c : text) {
      if (c == '\t') {
        if (!piece.empty() || keep_empty)
          want.push_back(piece);
        piece.clear();
      } else {
        piece.push_back(c);
      }
    }
    if (!piece.empty() || keep_empty)
      want.push_back(piece);
    SCOPED_TRACE(round);
    ASSERT_EQ(Split(text, "\t", keep_empty, false), want);

    // With the TABs marked by a block index, placed at any bit of a word.
    std::size_t shift = random() % 130;
    std::string block = std::string(shift, 'x') + text;
    BlockIndex block_index(block.size());
    block_index.Build(block.data(), block.size());
    SeparatorIndex index = block_index.TabsIn(shift, block.size());
    MultiByteList list;
    SplitToList({std::string_view(block).substr(shift), kCp936}, {"\t", kCp936},
                &list, keep_empty, false, &index);
    Fields got;
    for (std::size_t i = 0; i < list.size(); ++i) {
      got.emplace_back(list[i].bytes);
    }
    ASSERT_EQ(got, want) << "shift " << shift;
    // Asked for in any order, the pieces are the same.
    for (std::size_t n = 0; n < list.size(); ++n) {
      const std::size_t i = random() % list.size();
      ASSERT_EQ(list[i].bytes, want[i]) << "shift " << shift << " piece " << i;
    }
  }
}

}  // namespace
}  // namespace subscount
