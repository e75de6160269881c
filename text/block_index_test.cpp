#include "text/block_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/testing/simd_targets.h"

namespace subscount {
namespace {

bool Bit(const std::vector<std::uint64_t>& words, std::size_t i) {
  return (words[i / 64] >> (i % 64)) & 1;
}

// Asked for no TABs (no list to write them to), a kernel marks the same
// breaks and bytes, with no TAB before any break.
TEST(BlockIndexTest, EveryKernelMarksBreaksTabsAndHighBytes) {
  std::mt19937 random(3);
  ASSERT_FALSE(AvailableBlockIndexKernels().empty());
  for (int round = 0; round < 800; ++round) {
    std::size_t size = random() % 300;
    std::string data(size, '\0');
    // Dense rounds put many breaks and TABs in one word, past what the
    // kernels write at once; sparse ones give words with none.
    // Lead-heavy rounds give long runs of lead bytes, odd and even, across
    // word ends, and every kind of byte after them.
    const int kind = round % 5;
    for (char& c : data) {
      c = kind == 0   ? static_cast<char>(random() % 256)
          : kind == 1 ? "\t\n\r\xd6"
                        "a"[random() % 5]
          : kind == 2 ? "\t\t\t\na"[random() % 5]
          : kind == 3
              ? (random() % 40 == 0 ? '\n' : 'x')
              : "\x81\xb0\xfe\xd6\xd6\xd6\xd6\x80\xff\x40\x7f\x3f\na"[random() %
                                                                      14];
    }
    // Sizes around whole words matter most.
    if (round % 5 == 0)
      data.resize(64 * (1 + random() % 3), '\t');
    std::vector<BreakMark> want_breaks;
    std::vector<std::uint32_t> want_tabs;
    std::vector<bool> want_broken(data.size());
    bool want_high = false;
    bool lead_before = false;
    for (std::size_t i = 0; i < data.size(); ++i) {
      const auto c = static_cast<unsigned char>(data[i]);
      // Read as 936 from the start: a lead byte takes the next as trail.
      if (lead_before) {
        want_broken[i] = c < 0x40 || c == 0x7F || c == 0xFF;
        lead_before = false;
      } else {
        lead_before = c >= 0x81 && c <= 0xFE;
      }
      const auto at = static_cast<std::uint32_t>(i);
      if (c == '\n' || c == '\r')
        want_breaks.push_back(
            {at, static_cast<std::uint32_t>(want_tabs.size())});
      if (c == '\t')
        want_tabs.push_back(at);
      want_high |= c >= 0x80;
    }
    const std::size_t words = WordsFor(data.size()) + 1;
    for (const BlockIndexKernel& kernel : AvailableBlockIndexKernels()) {
      SCOPED_TRACE(std::string(kernel.name) + " round " +
                   std::to_string(round) + " size " +
                   std::to_string(data.size()));
      // Poisoned words show that every word of the block is written.
      std::vector<std::uint64_t> high(words, ~0ull), broken(words, ~0ull),
          tab_bits(words, ~0ull);
      std::vector<BreakMark> break_marks(ListRoomFor(data.size()));
      const bool pairs = round % 2 == 0;
      const BlockCounts counts =
          kernel.build(data.data(), data.size(),
                       {high.data(), pairs ? broken.data() : nullptr,
                        break_marks.data(), tab_bits.data()});
      for (std::size_t i = 0; i < WordsFor(data.size()) * 64; ++i) {
        const bool inside = i < data.size();
        const auto c = inside ? static_cast<unsigned char>(data[i]) : 0;
        ASSERT_EQ(Bit(high, i), inside && c >= 0x80) << i;
        ASSERT_EQ(Bit(tab_bits, i), inside && c == '\t') << i;
        if (pairs) {
          ASSERT_EQ(Bit(broken, i), inside && want_broken[i]) << i;
        }
      }
      // Nothing is written past the block's words.
      EXPECT_EQ(high.back(), ~0ull);
      EXPECT_EQ(broken.back(), ~0ull);
      EXPECT_EQ(tab_bits.back(), ~0ull);
      ASSERT_EQ(counts.breaks, want_breaks.size());
      ASSERT_EQ(counts.tabs, want_tabs.size());
      EXPECT_EQ(counts.any_high, want_high);
      EXPECT_EQ(counts.any_broken_pair,
                pairs && std::find(want_broken.begin(), want_broken.end(),
                                   true) != want_broken.end());
      for (std::size_t i = 0; i < want_breaks.size(); ++i) {
        ASSERT_EQ(break_marks[i].at, want_breaks[i].at) << i;
        ASSERT_EQ(break_marks[i].tabs_before, want_breaks[i].tabs_before) << i;
      }
    }
  }
}

// The scalar reference, then every Highway target the processor runs, the
// best one (which Build uses unless told otherwise) last.
TEST(BlockIndexTest, KernelsAreTheScalarOneAndEveryTarget) {
  std::vector<std::string> names;
  for (const BlockIndexKernel& kernel : AvailableBlockIndexKernels())
    names.emplace_back(kernel.name);
  std::vector<std::string> want = testing::SimdTargetNames();
  want.emplace_back("scalar");
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(names, want);
  EXPECT_EQ(BestBlockIndexKernel().build,
            AvailableBlockIndexKernels().back().build);
}

TEST(BlockIndexTest, LooksUpBreaksAndTabsByOffset) {
  // Offsets:            0 1 23 4 5 6 78 9
  const std::string data = "a\tb\nc\t\td\r\n";
  BlockIndex index(64);
  index.Build(data.data(), data.size());
  ASSERT_EQ(index.breaks(), 3u);
  ASSERT_EQ(index.tabs(), 3u);
  EXPECT_FALSE(index.any_high());
  EXPECT_EQ(index.break_marks()[1].at, 8u);
  EXPECT_EQ(index.break_marks()[1].tabs_before, 3u);
  // The end mark after the last break.
  EXPECT_EQ(index.break_marks()[3].at, data.size());
  EXPECT_EQ(index.break_marks()[3].tabs_before, 3u);
  EXPECT_EQ(index.FirstBreakFrom(0), 0u);
  EXPECT_EQ(index.FirstBreakFrom(4), 1u);
  EXPECT_EQ(index.FirstBreakFrom(9), 2u);
  EXPECT_EQ(index.FirstBreakFrom(10), 3u);
  // From a break, inside a line and at the block's end.
  EXPECT_EQ(index.TabsBefore(0), 0u);
  EXPECT_EQ(index.TabsBefore(2), 1u);
  EXPECT_EQ(index.TabsBefore(4), 1u);
  EXPECT_EQ(index.TabsBefore(6), 2u);
  EXPECT_EQ(index.TabsBefore(7), 3u);
  EXPECT_EQ(index.TabsBefore(data.size()), 3u);
  SeparatorIndex line = index.TabsIn(4, 8);  // "c\t\td"
  ASSERT_EQ(line.count, 2u);
  std::vector<std::size_t> offsets;
  line.ForEach([&](std::size_t at) { offsets.push_back(at); });
  EXPECT_EQ(offsets, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(line.NextAfter(static_cast<std::size_t>(-1)), 1u);
  EXPECT_EQ(line.NextAfter(1), 2u);
  EXPECT_EQ(index.TabsIn(8, 10).count, 0u);

  // A later, shorter block leaves nothing of the first behind.
  index.Build("\xe4x\t", 3);
  EXPECT_EQ(index.breaks(), 0u);
  EXPECT_EQ(index.tabs(), 1u);
  EXPECT_TRUE(index.any_high());
  EXPECT_EQ(index.break_marks()[0].at, 3u);
}

TEST(BlockIndexTest, NextSetBitAndAnyBitIn) {
  std::vector<std::uint64_t> words{0, 0, 0};
  words[0] |= 1ull << 5;
  words[1] |= 1ull << 63;  // bit 127
  words[2] |= 1ull << 1;   // bit 129
  EXPECT_EQ(NextSetBit(words.data(), 0, 192), 5u);
  EXPECT_EQ(NextSetBit(words.data(), 5, 192), 5u);
  EXPECT_EQ(NextSetBit(words.data(), 6, 192), 127u);
  EXPECT_EQ(NextSetBit(words.data(), 128, 192), 129u);
  EXPECT_EQ(NextSetBit(words.data(), 130, 192), 192u);
  EXPECT_EQ(NextSetBit(words.data(), 6, 100), 100u);
  EXPECT_EQ(NextSetBit(words.data(), 6, 128), 127u);
  EXPECT_EQ(NextSetBit(words.data(), 7, 7), 7u);
  EXPECT_TRUE(AnyBitIn(words.data(), 0, 6));
  EXPECT_FALSE(AnyBitIn(words.data(), 0, 5));
  EXPECT_FALSE(AnyBitIn(words.data(), 6, 127));
  EXPECT_TRUE(AnyBitIn(words.data(), 6, 128));
}

TEST(BlockIndexTest, CountBitsInAndSeparatorsAcrossWords) {
  // Bits 0, 5, 63, 64, 127, 129 and 191.
  const std::vector<std::uint64_t> words{
      (1ull << 0) | (1ull << 5) | (1ull << 63), 1ull | (1ull << 63),
      (1ull << 1) | (1ull << 63)};
  const std::vector<std::size_t> set{0, 5, 63, 64, 127, 129, 191};
  for (std::size_t from = 0; from <= 192; ++from) {
    for (std::size_t to = from; to <= 192; ++to) {
      std::size_t want = 0;
      for (std::size_t b : set) want += b >= from && b < to;
      ASSERT_EQ(CountBitsIn(words.data(), from, to), want) << from << " " << to;
      // The same bits as the separators of a text from |from| to |to|.
      const SeparatorIndex index{words.data(), from, want};
      std::vector<std::size_t> got;
      index.ForEach([&](std::size_t at) { got.push_back(at + from); });
      std::vector<std::size_t> expected;
      for (std::size_t b : set)
        if (b >= from && b < to)
          expected.push_back(b);
      ASSERT_EQ(got, expected) << from << " " << to;
      std::size_t at = static_cast<std::size_t>(-1);
      for (std::size_t k = 0; k < want; ++k) {
        at = index.NextAfter(at);
        ASSERT_EQ(at + from, expected[k]) << from << " " << to << " " << k;
      }
      // And back again, from the text's end.
      at = to - from;
      for (std::size_t k = want; k-- > 0;) {
        at = index.PrevBefore(at);
        ASSERT_EQ(at + from, expected[k]) << from << " " << to << " " << k;
      }
    }
  }
}

}  // namespace
}  // namespace subscount
