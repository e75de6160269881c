#include "text/block_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace subscount {
namespace {

bool Bit(const std::vector<std::uint64_t>& words, std::size_t i) {
  return (words[i / 64] >> (i % 64)) & 1;
}

TEST(BlockIndexTest, EveryKernelMarksBreaksTabsAndHighBytes) {
  std::mt19937 random(3);
  ASSERT_FALSE(AvailableBlockIndexKernels().empty());
  for (int round = 0; round < 500; ++round) {
    std::size_t size = random() % 300;
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random() % 256);
    // Sizes around whole words matter most.
    if (round % 5 == 0)
      data.resize(64 * (1 + random() % 3));
    const std::size_t words = WordsFor(data.size()) + 1;
    for (const BlockIndexKernel& kernel : AvailableBlockIndexKernels()) {
      SCOPED_TRACE(std::string(kernel.name) + " size " +
                   std::to_string(data.size()));
      // Poisoned words show that every word of the block is written.
      std::vector<std::uint64_t> breaks(words, ~0ull), tabs(words, ~0ull),
          high(words, ~0ull);
      kernel.build(data.data(), data.size(),
                   {breaks.data(), tabs.data(), high.data()});
      for (std::size_t i = 0; i < WordsFor(data.size()) * 64; ++i) {
        const bool inside = i < data.size();
        const auto c = inside ? static_cast<unsigned char>(data[i]) : 0;
        ASSERT_EQ(Bit(breaks, i), inside && (c == '\n' || c == '\r')) << i;
        ASSERT_EQ(Bit(tabs, i), inside && c == '\t') << i;
        ASSERT_EQ(Bit(high, i), inside && c >= 0x80) << i;
      }
    }
  }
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

}  // namespace
}  // namespace subscount
