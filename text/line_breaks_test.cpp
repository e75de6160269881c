/*
 * Checks, over a table of short texts that start with a break, where SkipBreak says the next line
 * starts and whether a CR ended the text.
 */
#include "text/line_breaks.h"

#include <gtest/gtest.h>

#include <string_view>

#include "text/testing/printable.h"

namespace subscount {
namespace {

TEST(SkipBreakTest, CrLfIsOneBreakAndACrAtTheEndWaits) {
  struct Case {
    std::string_view text;  // Starts with the break.
    std::size_t next;
    bool cr_at_end;
  };
  // In "\r\r\n" the first CR is followed by another CR, so it is a break alone: next is 1.
  const Case kCases[] = {
      {"\n", 1, false},     {"\nx", 1, false},  {"\n\n", 1, false},
      {"\n\r", 1, false},   {"\r\n", 2, false}, {"\r\nx", 2, false},
      {"\r", 1, true},      {"\rx", 1, false},  {"\r\r", 1, false},
      {"\r\r\n", 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Printable(c.text));
    const char* const begin = c.text.data();
    const PastBreak past = SkipBreak(begin, begin + c.text.size());
    EXPECT_EQ(past.next, begin + c.next);
    EXPECT_EQ(past.cr_at_end, c.cr_at_end);
  }
}

}  // namespace
}  // namespace subscount
