#include "text/long_line_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/testing/fakes.h"
#include "text/line_buffer.h"
#include "text/line_reader.h"

namespace subscount {
namespace {

using testing::FakeFileSystem;

// The budget gives room while it has some, then the overdraft to one share
// at a time, and refuses the others until room comes back.
TEST(LongLineBudgetTest, RoomThenOneOverdraftThenWaitUntilRoomComesBack) {
  LongLineBudget budget(100);
  LongLineBudget::Share a, b, c;
  EXPECT_TRUE(budget.TryGrow(a, 60));
  EXPECT_FALSE(a.overdraft);
  EXPECT_TRUE(budget.TryGrow(b, 60));  // 40 left: b takes the overdraft.
  EXPECT_TRUE(b.overdraft);
  EXPECT_TRUE(budget.TryGrow(b, 1000));  // The overdraft has no bound.
  EXPECT_TRUE(budget.TryGrow(c, 30));
  EXPECT_FALSE(c.overdraft);
  EXPECT_FALSE(budget.TryGrow(c, 50));  // 10 left, overdraft taken.
  EXPECT_EQ(c.bytes, 30u);
  EXPECT_EQ(budget.peak_held(), 1090u);
  budget.Release(a);  // 70 left.
  EXPECT_TRUE(budget.TryGrow(c, 50));
  EXPECT_FALSE(c.overdraft);
  LongLineBudget::Share d;
  EXPECT_FALSE(budget.TryGrow(d, 60));  // 50 left, overdraft taken.
  budget.Release(b);
  EXPECT_TRUE(budget.TryGrow(d, 60));  // Still 50 left: the overdraft.
  EXPECT_TRUE(d.overdraft);
  budget.Release(c);
  budget.Release(d);
  LongLineBudget::Share e;
  EXPECT_TRUE(budget.TryGrow(e, 100));  // All of it is back.
  EXPECT_FALSE(e.overdraft);
  budget.Release(e);
}

// Many range readers that meet long lines at the same time hold at most
// the budget and one line beyond it between them, and every line, even
// one longer than the whole budget, is still read whole.
TEST(LongLineBudgetTest, ReadersOfLongLinesAtOnceStayWithinTheBudget) {
  constexpr std::size_t kLine = 4096;  // 4095 bytes and the LF.
  constexpr std::size_t kLines = 16;
  constexpr std::size_t kRange = 256;
  constexpr std::size_t kChunk = 64;
  constexpr std::size_t kBudget = 1024;
  FakeFileSystem fs;
  fs.AddPatternFile("/f", std::string(kLine - 1, 'x') + "\n", kLine * kLines);
  LongLineBudget budget(kBudget);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> lines{0};
  std::atomic<std::size_t> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      LineBuffer buffer(kChunk, budget);
      std::error_code error;
      auto file = fs.OpenRead("/f", error);
      for (std::size_t r; (r = next.fetch_add(1)) < kLine * kLines / kRange;) {
        LineReader reader(*file, Utf8CodePage(), buffer,
                          {r * kRange, (r + 1) * kRange});
        reader.ForEachLine([&](std::string_view line, const LineFacts&) {
          lines.fetch_add(1);
          if (line != std::string(kLine - 1, 'x'))
            wrong.fetch_add(1);
        });
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(lines.load(), kLines);
  EXPECT_EQ(wrong.load(), 0u);
  // A line's room doubles as it grows, so the overdraft holds up to twice
  // the line.
  EXPECT_LE(budget.peak_held(), kBudget + 2 * kLine);
  EXPECT_GT(budget.peak_held(), kBudget);
}

}  // namespace
}  // namespace subscount
