#include "text/line_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/fakes.h"
#include "text/cp936.h"

namespace subscount {
namespace {

using testing::FakeFileSystem;

// The lines of |reader|, from ForEachLine; the end stays the end.
std::vector<std::string> LinesOf(LineReader& reader) {
  std::vector<std::string> lines;
  reader.ForEachLine(
      [&](std::string_view l, const LineFacts&) { lines.emplace_back(l); });
  std::size_t after_end = 0;
  reader.ForEachLine([&](std::string_view, const LineFacts&) { ++after_end; });
  EXPECT_EQ(after_end, 0u) << "lines after the end";
  return lines;
}

std::vector<std::string> ReadAll(const std::string& content,
                                 std::size_t chunk_size,
                                 const CodePage& code_page = Utf8CodePage(),
                                 std::size_t read_limit = SIZE_MAX,
                                 std::size_t fail_after = SIZE_MAX,
                                 std::size_t chunks_per_read = 1) {
  FakeFileSystem fs;
  fs.AddFile("/f", content);
  if (read_limit != SIZE_MAX)
    fs.LimitReadSize("/f", read_limit);
  if (fail_after != SIZE_MAX)
    fs.FailReadAfter("/f", fail_after);
  std::error_code error;
  LongLineBudget budget(LongLineBudget::kProcessBytes);
  LineBuffer buffer(chunk_size, budget, chunks_per_read);
  auto file = fs.OpenRead("/f", error);
  LineReader reader(*file, code_page, buffer);
  return LinesOf(reader);
}

struct LineCase {
  const char* name;
  std::string content;
  std::vector<std::string> lines;
};

const std::vector<LineCase>& LineCases() {
  static const std::vector<LineCase> cases = {
      {"empty file", "", {}},
      {"one LF", "\n", {""}},
      {"one CR", "\r", {""}},
      {"one CRLF", "\r\n", {""}},
      {"no final break", "a", {"a"}},
      {"final LF", "a\n", {"a"}},
      {"LF lines", "a\nbb\nccc\n", {"a", "bb", "ccc"}},
      {"CRLF lines", "a\r\nb\r\n", {"a", "b"}},
      {"lone CR ends a line", "a\rb\rc", {"a", "b", "c"}},
      {"CR CR LF is two breaks", "a\r\r\nb", {"a", "", "b"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"k CRLF pairs", "\r\n\r\n\r\n", {"", "", ""}},
      {"only CRs", "\r\r\r\r", {"", "", "", ""}},
      {"empty lines between", "a\n\n\nb\n", {"a", "", "", "b"}},
      {"TABs stay", "a\tb\t\n\t\n", {"a\tb\t", "\t"}},
      {"NUL bytes are text",
       std::string("a\0b\n\0", 5),
       {std::string("a\0b", 3), std::string("\0", 1)}},
      {"invalid bytes keep breaks",
       "\xff\n\xc3\n\xe4\xb8\r\n",
       {"\xff", "\xc3", "\xe4\xb8"}},
      {"GBK lead byte before a break",
       "\xd6\n\xd6\r\nx",
       {"\xd6", "\xd6", "x"}},
      {"mixed", "a\r\nb\nc\rd\r\r\n", {"a", "b", "c", "d", ""}},
  };
  return cases;
}

TEST(LineReaderTest, BreaksLinesAtEveryChunkSize) {
  for (const LineCase& c : LineCases()) {
    for (std::size_t chunk : {1u, 2u, 3u, 4u, 5u, 7u, 16u, 4096u}) {
      // One read may fill several chunks, each indexed on its own.
      for (std::size_t per_read : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk) +
                     ", " + std::to_string(per_read) + " a read");
        EXPECT_EQ(ReadAll(c.content, chunk, Utf8CodePage(), SIZE_MAX, SIZE_MAX,
                          per_read),
                  c.lines);
      }
    }
  }
}

TEST(LineReaderTest, ShortReadsBehaveLikeSmallChunks) {
  // The file may hand out fewer bytes than asked for; the CR of a CR LF can
  // then end one read and the LF start the next.
  for (const LineCase& c : LineCases()) {
    for (std::size_t limit : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(limit));
      EXPECT_EQ(ReadAll(c.content, 4096, Utf8CodePage(), limit), c.lines);
      // A short read also ends a read of several chunks early.
      EXPECT_EQ(ReadAll(c.content, 2, Utf8CodePage(), limit, SIZE_MAX, 3),
                c.lines);
    }
  }
}

TEST(LineReaderTest, CrAtChunkEndAndLfAtNextStartAreOneBreak) {
  // Chunk of 2: "a\r" | "\nb".
  EXPECT_EQ(ReadAll("a\r\nb", 2), (std::vector<std::string>{"a", "b"}));
  // Chunk of 3: "ab\r" | "\n\r\n" | "c".
  EXPECT_EQ(ReadAll("ab\r\n\r\nc", 3),
            (std::vector<std::string>{"ab", "", "c"}));
}

TEST(LineReaderTest, LinesHaveNoLengthLimit) {
  std::string long_line(3 * 1024 * 1024 + 17, 'x');
  std::string content = long_line + "\r\n" + "short\n" + long_line;
  std::vector<std::string> lines = ReadAll(content, 4096);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], long_line);
  EXPECT_EQ(lines[1], "short");
  EXPECT_EQ(lines[2], long_line);
}

// A line that grows past the limit ends the reading as a failed read, and
// is not handed out; one as long as the limit, or shorter, is read. Lines of
// the limit's length cross chunks wherever they start.
TEST(LineReaderTest, ALineLongerThanTheLimitEndsTheReading) {
  constexpr std::size_t kChunk = 16;
  constexpr std::size_t kLimit = 40;
  const struct {
    std::string content;
    bool too_long;
    std::size_t lines;  // Read before the end.
  } cases[] = {
      {std::string(40, 'a') + "\n" + std::string(39, 'b'), false, 2},
      {std::string(40, 'a') + "\r\n" + std::string(40, 'b'), false, 2},
      {"x\n" + std::string(41, 'a') + "\nafter\n", true, 1},
      {"x\n" + std::string(41, 'a'), true, 1},
      {std::string(1000, 'a') + "\n", true, 0},
  };
  for (const auto& c : cases) {
    FakeFileSystem fs;
    fs.AddFile("/f", c.content);
    LongLineBudget budget(LongLineBudget::kProcessBytes);
    // The limit is checked where a line crosses chunks, so it holds also
    // when one read fills several chunks.
    for (std::size_t per_read : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(per_read) + " a read");
      std::error_code error;
      auto file = fs.OpenRead("/f", error);
      LineBuffer buffer(kChunk, budget, per_read);
      LineReader reader(*file, Utf8CodePage(), buffer);
      reader.LimitLineLength(kLimit);
      const std::vector<std::string> lines = LinesOf(reader);
      for (const std::string& line : lines) EXPECT_LE(line.size(), kLimit);
      EXPECT_EQ(reader.line_too_long(), c.too_long) << c.content;
      EXPECT_EQ(reader.read_failed(), c.too_long) << c.content;
      EXPECT_EQ(lines.size(), c.lines) << c.content;
    }
  }
}

TEST(LineReaderTest, Utf8ByteOrderMarkIsSkippedOnlyInUtf8) {
  const std::string bom = "\xef\xbb\xbf";
  for (std::size_t chunk : {1u, 2u, 4096u}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(ReadAll(bom + "a\nb", chunk),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ReadAll(bom, chunk), std::vector<std::string>{});
    EXPECT_EQ(ReadAll(bom + "\n", chunk), std::vector<std::string>{""});
    // Only at the very start, and only the whole mark.
    EXPECT_EQ(ReadAll("a\n" + bom, chunk),
              (std::vector<std::string>{"a", bom}));
    EXPECT_EQ(ReadAll("\xef\xbb"
                      "a\n",
                      chunk),
              (std::vector<std::string>{"\xef\xbb"
                                        "a"}));
    EXPECT_EQ(ReadAll("\xef\n", chunk), (std::vector<std::string>{"\xef"}));
    // Code page 936 has no mark: the bytes are text of the first line.
    EXPECT_EQ(ReadAll(bom + "a\n", chunk, Cp936CodePage()),
              (std::vector<std::string>{bom + "a"}));
  }
}

TEST(LineReaderTest, AFailingReadIsTheEndOfTheFile) {
  for (std::size_t per_read : {1u, 3u}) {
    SCOPED_TRACE(per_read);
    EXPECT_EQ(ReadAll("a\nb\nc\n", 2, Utf8CodePage(), SIZE_MAX, 3, per_read),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ReadAll("a\nb\nc\n", 4096, Utf8CodePage(), SIZE_MAX, 0, per_read),
              std::vector<std::string>{});
  }
}

TEST(LineReaderTest, MatchesASimpleSplitterOnRandomText) {
  std::mt19937 random(42);
  const char alphabet[] = {'a', '\r', '\n', '\t', '\xd6', '\xef'};
  for (int round = 0; round < 300; ++round) {
    std::string content;
    std::size_t length = random() % 200;
    for (std::size_t i = 0; i < length; ++i) {
      content.push_back(alphabet[random() % sizeof alphabet]);
    }
    std::vector<std::string> expected;
    std::string current;
    bool pending = false;
    for (std::size_t i = 0; i < content.size(); ++i) {
      char c = content[i];
      if (c == '\r' || c == '\n') {
        expected.push_back(current);
        current.clear();
        pending = false;
        if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n')
          ++i;
      } else {
        current.push_back(c);
        pending = true;
      }
    }
    if (pending)
      expected.push_back(current);
    std::size_t chunk = 1 + random() % 9;
    SCOPED_TRACE(round);
    EXPECT_EQ(ReadAll(content, chunk, Cp936CodePage()), expected);
  }
}

TEST(LineReaderTest, ReportsWhetherEachLineIsAscii) {
  for (std::size_t chunk : {1u, 3u, 4096u}) {
    SCOPED_TRACE(chunk);
    FakeFileSystem fs;
    fs.AddFile("/f", "pl\tain\n\xd6\xd0\t\r\nmixed \xe4\xb8\xad\tend\nla\tst");
    std::error_code error;
    auto file = fs.OpenRead("/f", error);
    LongLineBudget budget(LongLineBudget::kProcessBytes);
    LineBuffer buffer(chunk, budget);
    LineReader reader(*file, Utf8CodePage(), buffer);
    std::vector<bool> flags;
    reader.ForEachLine([&](std::string_view, const LineFacts& facts) {
      flags.push_back(facts.ascii);
    });
    EXPECT_EQ(flags, (std::vector<bool>{true, false, false, true}));
  }
}

// Reads |text| through a reader over |code_page| in chunks of |chunk|
// bytes and calls |check|(line, facts) for every line.
template <typename Check>
void ReadEveryLine(const std::string& text, const CodePage& code_page,
                   std::size_t chunk, Check check) {
  FakeFileSystem fs;
  fs.AddFile("/f", text);
  std::error_code error;
  auto file = fs.OpenRead("/f", error);
  LongLineBudget budget(LongLineBudget::kProcessBytes);
  LineBuffer buffer(chunk, budget);
  LineReader reader(*file, code_page, buffer);
  reader.ForEachLine(check);
}

// The TAB index handed out with a line lists exactly that line's TABs, on
// the inline path and after every way of leaving it (a chunk's end, a CR
// at a chunk's end, a line carried over from one chunk to the next).
TEST(LineReaderTest, TabIndexListsExactlyTheLinesTabs) {
  std::string text;
  std::mt19937 random(11);
  for (int i = 0; i < 400; ++i) {
    const int fields = static_cast<int>(random() % 6);
    for (int f = 0; f < fields; ++f) {
      text.append(random() % 7, 'a' + static_cast<char>(f));
      text.push_back('\t');
    }
    text.append(random() % 3, 'z');
    text.append(i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
  }
  for (std::size_t chunk : {7u, 64u, 100u, 4096u, 1u << 16}) {
    {
      SCOPED_TRACE(chunk);
      std::size_t lines = 0, indexed = 0;
      ReadEveryLine(text, Utf8CodePage(), chunk,
                    [&](std::string_view line, const LineFacts& facts) {
                      ++lines;
                      const SeparatorIndex& index = facts.tabs;
                      if (index.bits == nullptr)
                        return;
                      ++indexed;
                      std::vector<std::size_t> want, got;
                      for (std::size_t i = 0; i < line.size(); ++i) {
                        if (line[i] == '\t')
                          want.push_back(i);
                      }
                      index.ForEach([&](std::size_t at) { got.push_back(at); });
                      EXPECT_EQ(got, want) << "line " << lines;
                    });
      EXPECT_EQ(lines, 400u);
      // Only lines that cross a chunk's end come without an index.
      if (chunk >= 4096) {
        EXPECT_GT(indexed, 390u);
      }
    }
  }
}

// Under 936 each line that lies whole in a chunk comes with the scan's
// verdict on its pairs, which must be that of RecodesToItself.
TEST(LineReaderTest, CheckedPairsAgreeWithTheByteWiseCheck) {
  std::mt19937 random(5);
  const char alphabet[] = "\xb0\xa1\xd6\xd0\x81\xfe\x80\xff\x40\x7f\ta\n\r";
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text.push_back(alphabet[random() % (sizeof alphabet - 1)]);
  ASSERT_TRUE(cp936::WellFormedRecodesToItself());
  for (std::size_t chunk : {5u, 64u, 200u, 4096u}) {
    {
      SCOPED_TRACE(chunk);
      std::size_t checked = 0, broken = 0;
      ReadEveryLine(text, Cp936CodePage(), chunk,
                    [&](std::string_view line, const LineFacts& facts) {
                      if (!facts.pairs_checked)
                        return;
                      ++checked;
                      broken += !facts.pairs_ok;
                      EXPECT_EQ(facts.pairs_ok, cp936::RecodesToItself(line))
                          << ::testing::PrintToString(std::string(line));
                    });
      // Both verdicts are common in this text.
      if (chunk >= 200) {
        EXPECT_GT(checked, 1000u);
        EXPECT_GT(broken, 100u);
        EXPECT_GT(checked - broken, 100u);
      }
    }
  }
  // Nothing is checked under another code page.
  FakeFileSystem fs;
  fs.AddFile("/f", text);
  std::error_code error;
  auto file = fs.OpenRead("/f", error);
  LongLineBudget budget(LongLineBudget::kProcessBytes);
  LineBuffer buffer(4096, budget);
  LineReader reader(*file, Utf8CodePage(), buffer);
  reader.ForEachLine([](std::string_view, const LineFacts& facts) {
    EXPECT_FALSE(facts.pairs_checked);
  });
}

}  // namespace
}  // namespace subscount

namespace subscount {
namespace {

std::vector<std::string> ReadRange(ReadableFile& file, std::size_t chunk,
                                   ByteRange range,
                                   std::size_t chunks_per_read = 1) {
  LongLineBudget budget(LongLineBudget::kProcessBytes);
  LineBuffer buffer(chunk, budget, chunks_per_read);
  LineReader reader(file, Utf8CodePage(), buffer, range);
  return LinesOf(reader);
}

TEST(LineReaderRangeTest, RangesThatTileAFileYieldEveryLineOnce) {
  std::mt19937 random(1234);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\t', '\xd6'};
  for (int round = 0; round < 2000; ++round) {
    std::string content;
    std::size_t length = random() % 120;
    // Runs of breaks are where a split is most likely to lose or double a
    // line, so breaks come often.
    for (std::size_t i = 0; i < length; ++i) {
      content.push_back(alphabet[random() % sizeof alphabet]);
    }
    if (round % 3 == 0)
      content.insert(0, "\xef\xbb\xbf");
    std::vector<std::string> expected = ReadAll(content, 4096);

    FakeFileSystem fs;
    fs.AddFile("/f", content);
    std::error_code error;
    auto file = fs.OpenRead("/f", error);
    std::vector<std::uint64_t> cuts{0};
    for (std::size_t i = 1; i < content.size(); ++i) {
      if (random() % 6 == 0)
        cuts.push_back(i);
    }
    std::vector<std::string> got;
    // Small chunks, where lines cross them, and now and then one that holds
    // many lines and the range's end among them.
    std::size_t chunk = round % 4 == 0 ? 64 + random() % 64 : 1 + random() % 7;
    // And reads of one chunk or of several.
    const std::size_t per_read = 1 + random() % 3;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      ByteRange range{cuts[i],
                      i + 1 < cuts.size() ? cuts[i + 1] : ByteRange::kToEnd};
      std::vector<std::string> part = ReadRange(*file, chunk, range, per_read);
      got.insert(got.end(), part.begin(), part.end());
    }
    SCOPED_TRACE(round);
    ASSERT_EQ(got, expected) << "content of " << content.size() << " bytes";
  }
}

TEST(LineReaderRangeTest, CrLfAcrossTheCutIsOneBreak) {
  FakeFileSystem fs;
  fs.AddFile("/f", "ab\r\ncd\r\n");
  std::error_code error;
  auto file = fs.OpenRead("/f", error);
  // Cut between the CR and the LF: the first range owns "ab", the second
  // starts with the LF that finishes the break and owns "cd".
  EXPECT_EQ(ReadRange(*file, 4096, {0, 3}), std::vector<std::string>{"ab"});
  EXPECT_EQ(ReadRange(*file, 4096, {3, ByteRange::kToEnd}),
            std::vector<std::string>{"cd"});
  EXPECT_EQ(ReadRange(*file, 4096, {4, ByteRange::kToEnd}),
            std::vector<std::string>{"cd"});
  EXPECT_EQ(ReadRange(*file, 4096, {5, ByteRange::kToEnd}),
            std::vector<std::string>{});
}

// Reads of several chunks stop at a range's end: past it the reader takes
// a chunk at a time, as many as finish its last line, and nothing more.
TEST(LineReaderRangeTest, ReadsOfSeveralChunksStopAtTheRangesEnd) {
  FakeFileSystem fs;
  // The range's last line ends at byte 24, in the second chunk of 16; a
  // read of four chunks from the start would take in byte 40.
  fs.AddFile("/f", std::string(23, 'a') + "\n" + std::string(40, 'b') + "\n");
  fs.FailReadAt("/f", 40);
  std::error_code error;
  auto file = fs.OpenRead("/f", error);
  LongLineBudget budget(LongLineBudget::kProcessBytes);
  LineBuffer buffer(16, budget, 4);
  LineReader reader(*file, Utf8CodePage(), buffer, {0, 20});
  EXPECT_EQ(LinesOf(reader), std::vector<std::string>{std::string(23, 'a')});
  EXPECT_FALSE(reader.read_failed());
}

}  // namespace
}  // namespace subscount
