#include "text/ascii.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "text/testing/simd_targets.h"

namespace subscount {
namespace {

using testing::ForEachSimdTarget;

// Texts of every length up to past two AVX-512 vectors, with the first
// byte beyond ASCII (or the byte looked for) at every place, and none.
struct Case {
  std::string text;
  std::size_t first_high;  // text.size() when there is none.
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  std::mt19937 random(7);
  for (std::size_t size = 0; size <= 140; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      // Every place in short texts, a few in long ones.
      if (size > 40 && at != size && random() % 8 != 0)
        continue;
      std::string text(size, '\0');
      for (char& c : text) c = static_cast<char>(random() % 0x80);
      for (std::size_t i = at; i < size; ++i) {
        // Past the first, bytes of every kind.
        if (i == at || random() % 2 == 0)
          text[i] = static_cast<char>(0x80 + random() % 0x80);
      }
      cases.push_back({text, at});
    }
  }
  return cases;
}

TEST(AsciiTest, RunsEndAtTheFirstByteBeyondAsciiOnEveryTarget) {
  const std::vector<Case> cases = Cases();
  ForEachSimdTarget([&] {
    for (const Case& c : cases) {
      const std::size_t n = c.text.size();
      SCOPED_TRACE("size " + std::to_string(n) + " high at " +
                   std::to_string(c.first_high));
      ASSERT_EQ(ascii::PrefixLength(c.text.data(), n), c.first_high);

      std::string copy(n + 1, '#');
      ASSERT_EQ(ascii::CopyRun(c.text.data(), n, copy.data()), c.first_high);
      EXPECT_EQ(copy.substr(0, c.first_high), c.text.substr(0, c.first_high));
      EXPECT_EQ(copy[n], '#');  // Nothing past the room.

      std::u16string wide(n + 1, u'#');
      ASSERT_EQ(ascii::WidenRun(c.text.data(), n, wide.data()), c.first_high);
      for (std::size_t i = 0; i < c.first_high; ++i)
        ASSERT_EQ(wide[i], static_cast<char16_t>(c.text[i])) << i;
      EXPECT_EQ(wide[n], u'#');

      // The same text as UTF-16, where the first unit >= 0x80 may also be
      // one whose low byte alone is ASCII.
      std::u16string units(c.text.begin(), c.text.end());
      for (char16_t& u : units) u = static_cast<char16_t>(u & 0xFF);
      if (c.first_high < n)
        units[c.first_high] = static_cast<char16_t>(0x100 * (1 + n % 0xFF));
      std::string narrow(n + 1, '#');
      ASSERT_EQ(ascii::NarrowRun(units.data(), n, narrow.data()), c.first_high);
      EXPECT_EQ(narrow.substr(0, c.first_high), c.text.substr(0, c.first_high));
      EXPECT_EQ(narrow[n], '#');
    }
  });
}

TEST(AsciiTest, FindsEveryByteOfOneValueOnEveryTarget) {
  std::mt19937 random(11);
  std::vector<std::string> texts;
  for (std::size_t size = 0; size <= 200; ++size) {
    // Sparse, dense and all-TAB texts.
    for (const unsigned density : {2u, 9u, 1000u}) {
      std::string text(size, 'a');
      for (char& c : text) {
        if (random() % density == 0)
          c = '\t';
        else if (random() % 4 == 0)
          c = static_cast<char>(0x80 | random());
      }
      texts.push_back(text);
    }
    texts.emplace_back(size, '\t');
  }
  ForEachSimdTarget([&] {
    for (const std::string& text : texts) {
      std::vector<std::uint32_t> want;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\t')
          want.push_back(static_cast<std::uint32_t>(i));
      }
      SCOPED_TRACE("size " + std::to_string(text.size()));
      ASSERT_EQ(ascii::CountByte(text, '\t'), want.size());
      std::vector<std::uint32_t> got(text.size() + 1, 0xDEAD);
      ASSERT_EQ(ascii::ByteOffsets(text, '\t', got.data()), want.size());
      EXPECT_EQ(got[want.size()], 0xDEADu);
      got.resize(want.size());
      ASSERT_EQ(got, want);
    }
  });
}

}  // namespace
}  // namespace subscount
