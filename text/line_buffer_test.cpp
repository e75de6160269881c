#include "text/line_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/fakes.h"
#include "text/line_reader.h"

namespace subscount {
namespace {

using testing::FakeFileSystem;

// Whatever the heap looks like, a read lands at the same offset within a
// page as it lies in the file (the kernel's copy slows threefold a few
// bytes off that), and a whole read of one chunk or several fits there.
TEST(LineBufferTest, ChunksLandAtTheirFileOffsetWithinAPage) {
  std::vector<std::unique_ptr<char[]>> clutter;
  for (std::size_t size : {1u, 7u, 100u, 4096u, 32768u, 65537u}) {
    for (std::size_t per_read : {1u, 2u, 3u}) {
      clutter.push_back(std::make_unique<char[]>(size % 48 + per_read));
      LongLineBudget budget(LongLineBudget::kProcessBytes);
      LineBuffer buffer(size, budget, per_read);
      EXPECT_EQ(buffer.chunk_size(), size);
      EXPECT_EQ(buffer.read_size(), size * per_read);
      for (std::uint64_t offset :
           {0ull, 1ull, 31ull, 4095ull, 4096ull, (2ull << 20) - 1, 123457ull}) {
        char* to = buffer.ReadTo(offset);
        EXPECT_EQ((reinterpret_cast<std::uintptr_t>(to) - offset) %
                      LineBuffer::kAlignment,
                  0u)
            << size << " " << offset;
        // ASan: inside the buffer.
        std::memset(to, 'x', buffer.read_size());
      }
    }
  }
}

// The first |take| lines of |reader|, which is left by an exception from
// its visit after the last of them.
std::vector<std::string> FirstLines(LineReader& reader, std::size_t take) {
  struct Enough {};
  std::vector<std::string> lines;
  if (take == 0)
    return lines;
  try {
    reader.ForEachLine([&](std::string_view line, const LineFacts&) {
      lines.emplace_back(line);
      if (lines.size() == take)
        throw Enough{};
    });
  } catch (const Enough&) {
  }
  return lines;
}

// A worker lends its one buffer to reader after reader; a reader left
// early, with a line that crossed chunks in hand, must not leave that line
// for the next one.
TEST(LineBufferTest, ReadersInTurnOnOneBufferSeeOnlyTheirOwnLines) {
  std::mt19937 random(7);
  constexpr std::size_t kChunk = 8;
  LongLineBudget budget(LongLineBudget::kProcessBytes);
  LineBuffer shared(kChunk, budget);
  FakeFileSystem fs;
  for (int round = 0; round < 200; ++round) {
    std::string content;
    const std::size_t lines = 1 + random() % 6;
    for (std::size_t i = 0; i < lines; ++i) {
      content.append(random() % 30, static_cast<char>('a' + round % 26));
      content.append(random() % 3 == 0 ? "\r\n" : "\n");
    }
    const std::string path = "/f" + std::to_string(round);
    fs.AddFile(path, content);
    std::error_code error;
    // Every other reader takes a byte range from inside the file, as a
    // large file's ranges are read; the rest read from the start.
    const bool ranged = round % 2 == 1;
    // UTF-8 has a byte-order mark, whose check at a file's start happens
    // to reset the line in hand; 936 has none, so only the reader's own
    // reset keeps the last reader's line out of the first line here.
    const CodePage& page = round % 4 < 2 ? Utf8CodePage() : Cp936CodePage();
    const ByteRange range{random() % (content.size() + 1), ByteRange::kToEnd};
    auto own_file = fs.OpenRead(path, error);
    auto lent_file = fs.OpenRead(path, error);
    LineBuffer own_buffer(kChunk, budget);
    auto own =
        ranged
            ? std::make_unique<LineReader>(*own_file, page, own_buffer, range)
            : std::make_unique<LineReader>(*own_file, page, own_buffer);
    auto lent =
        ranged ? std::make_unique<LineReader>(*lent_file, page, shared, range)
               : std::make_unique<LineReader>(*lent_file, page, shared);
    // Each reader is left after a few lines, as a job is when it fails,
    // often on one that crossed chunks.
    const std::size_t take = random() % (lines + 1);
    EXPECT_EQ(FirstLines(*lent, take), FirstLines(*own, take)) << round;
  }
}

// A carried line takes room from the budget only once it is longer than a
// long line, and gives it all back when it is cleared; the room of a
// shorter one stays with the buffer.
TEST(CarriedLineTest, OnlyALongLineTakesRoomAndClearGivesItBack) {
  constexpr std::size_t kChunk = 16;
  constexpr std::size_t kBudget = 1024;
  LongLineBudget budget(kBudget);
  LineBuffer buffer(kChunk, budget);
  CarriedLine& carried = buffer.carried();
  const std::string bytes(buffer.long_line() + 1, 'x');
  const char* const p = bytes.data();
  carried.Append(p, p + buffer.long_line());
  EXPECT_EQ(budget.peak_held(), 0u);
  carried.Append(p + buffer.long_line(), p + bytes.size());
  EXPECT_EQ(carried.text(), bytes);
  EXPECT_GT(budget.peak_held(), buffer.long_line());
  // While the line holds room, the whole budget is not there to take.
  LongLineBudget::Share probe;
  EXPECT_TRUE(budget.TryGrow(probe, kBudget));
  EXPECT_TRUE(probe.overdraft);
  budget.Release(probe);
  carried.Clear();
  EXPECT_TRUE(carried.empty());
  EXPECT_TRUE(budget.TryGrow(probe, kBudget));
  EXPECT_FALSE(probe.overdraft);
  budget.Release(probe);
}

}  // namespace
}  // namespace subscount
