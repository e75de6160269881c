#include "parsing/field_splitter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "report/errors.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

constexpr const CodePage* kCp936 = &Cp936CodePage();

std::vector<std::string> Split(std::string_view text, std::string_view delim,
                               bool keep_empty, bool trim) {
  MultiByteList list;
  SplitToList({text, kCp936}, {delim, kCp936}, &list, keep_empty, trim,
              Cp936CodePage());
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
  EXPECT_EQ(Split(" a \t\x01 b\r\t  ", "\t", true, true),
            (Fields{"a", "b", ""}));
  EXPECT_EQ(Split(" \t x y ", "\t", false, true), (Fields{"", "x y"}));
}

TEST(SplitToListTest, TrimDecodesEachPieceInItsOwnCodePage) {
  const CodePage* latin1 = FindEncoding("ISO-8859-1");
  ASSERT_NE(latin1, nullptr);
  MultiByteList list;
  // In Latin-1, 0xE9 is e with acute; read as 936 it would be a lead byte
  // without its trail.
  SplitToList({" caf\xE9 |\x01\xE9", latin1}, {"|", latin1}, &list, true, true,
              Cp936CodePage());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].bytes, "caf\xA8\xA6");
  EXPECT_EQ(list[1].bytes, "\xA8\xA6");
  EXPECT_EQ(list[0].code_page, &Cp936CodePage());
  EXPECT_EQ(list[1].code_page, &Cp936CodePage());
  // Trimmed pieces go into the default code page the caller names.
  SplitToList({" caf\xE9 ", latin1}, {"|", latin1}, &list, true, true,
              Utf8CodePage());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].bytes, "caf\xC3\xA9");
  EXPECT_EQ(list[0].code_page, &Utf8CodePage());
}

TEST(SplitToListTest, ListIsEmptiedOnEveryCallAndPiecesViewTheSource) {
  MultiByteList list;
  std::string first = "a\tb\tc";
  SplitToList({first, kCp936}, {"\t", kCp936}, &list, true, false,
              Cp936CodePage());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].bytes.data(), first.data() + 2);
  SplitToList({"z", kCp936}, {"\t", kCp936}, &list, true, false,
              Cp936CodePage());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].bytes, "z");
  EXPECT_EQ(list[0].code_page, kCp936);
}

TEST(SplitToListTest, MissingListIsAnAssertionError) {
  EXPECT_THROW(SplitToList({"a", kCp936}, {"\t", kCp936}, nullptr, true, false,
                           Cp936CodePage()),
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
                &list, keep_empty, false, Cp936CodePage(), &index);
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

// A list that borrows a block index's TAB marks finds each piece from
// where it found the last one; whatever the order of the questions, and
// from one borrowed record to the next in the same list, the answers are
// the pieces.
TEST(SplitToListTest, BorrowedMarksGiveThePiecesInAnyOrder) {
  // Fields of 0 to 69 bytes, so that pieces cross 64-byte words.
  Fields fields;
  std::string record;
  for (int i = 0; i < 200; ++i) {
    fields.push_back(std::string(static_cast<std::size_t>(i * 37 % 70),
                                 static_cast<char>('a' + i % 26)));
    record += (i == 0 ? "" : "\t") + fields.back();
  }
  const std::string other = "xxxxx\ty\tz";
  const std::string block = record + "\n" + other;
  BlockIndex index(block.size());
  index.Build(block.data(), block.size());
  const MultiByteView tab{"\t", kCp936};
  MultiByteList list;
  auto cut = [&](std::size_t from, std::size_t size) {
    SeparatorIndex tabs = index.TabsIn(from, from + size);
    SplitToList({std::string_view(block).substr(from, size), kCp936}, tab,
                &list, true, false, Cp936CodePage(), &tabs);
  };

  std::vector<std::size_t> forward(fields.size()), backward, twice, scattered;
  for (std::size_t i = 0; i < fields.size(); ++i) forward[i] = i;
  backward.assign(forward.rbegin(), forward.rend());
  for (std::size_t i : forward) twice.insert(twice.end(), {i, i});
  std::mt19937 random(7);
  for (int n = 0; n < 500; ++n) scattered.push_back(random() % fields.size());
  for (const auto& order : {forward, backward, twice, scattered}) {
    cut(0, record.size());
    ASSERT_EQ(list.size(), fields.size());
    for (std::size_t i : order) ASSERT_EQ(list[i].bytes, fields[i]) << i;
  }

  // The next record in the same list: where the last search stopped
  // means nothing for it.
  cut(0, record.size());
  ASSERT_EQ(list[150].bytes, fields[150]);
  ASSERT_EQ(list[1].bytes, fields[1]);  // The search stops at TAB 1.
  cut(record.size() + 1, other.size());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].bytes, "z");
  EXPECT_EQ(list[1].bytes, "y");
  EXPECT_EQ(list[0].bytes, "xxxxx");
}

// One list goes from one form to another (pieces added one by one, copied
// trimmed pieces, a cut with its own separator list, a cut that borrows a
// block's marks) in every order, and each time holds what a new list
// would.
TEST(SplitToListTest, ListThatChangesFormHoldsOnlyTheLastSplit) {
  const std::string block = "a\t\tb\n c \t d\n\te\tf\tg";
  BlockIndex index(block.size());
  index.Build(block.data(), block.size());
  struct Split {
    std::size_t from, size;
    bool keep_empty, trim, borrow;
  };
  const Split kSplits[] = {
      {0, 4, false, false, false},  // "a", "b": pieces by view.
      {5, 7, true, true, false},    // "c", "d": trimmed copies.
      {13, 7, true, false, false},  // "", "e", "f", "g": its own list.
      {13, 7, true, false, true},   // The same, borrowing the marks.
      {0, 4, true, false, true},    // "a", "", "b", borrowed.
  };
  const MultiByteView tab{"\t", kCp936};
  auto split = [&](const Split& s, MultiByteList& list) {
    SeparatorIndex tabs = index.TabsIn(s.from, s.from + s.size);
    SplitToList({std::string_view(block).substr(s.from, s.size), kCp936}, tab,
                &list, s.keep_empty, s.trim, Cp936CodePage(),
                s.borrow ? &tabs : nullptr);
  };
  auto pieces = [](const MultiByteList& list) {
    Fields got;
    for (std::size_t i = 0; i < list.size(); ++i)
      got.emplace_back(list[i].bytes);
    return got;
  };
  for (const Split& first : kSplits) {
    for (const Split& second : kSplits) {
      MultiByteList reused;
      split(first, reused);
      split(second, reused);
      MultiByteList fresh;
      split(second, fresh);
      ASSERT_EQ(pieces(reused), pieces(fresh))
          << first.from << "/" << first.trim << "/" << first.borrow << " then "
          << second.from << "/" << second.trim << "/" << second.borrow;
      reused.Clear();
      EXPECT_EQ(reused.size(), 0u);
    }
  }
}

}  // namespace
}  // namespace subscount
