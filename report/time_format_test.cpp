/*
 * Checks the separators found in time formats and locale texts, then the exact text of timestamps
 * and durations. Results are compared as UTF-8, so a failure prints readable text, except for
 * single separators, which are compared as UTF-16 units.
 */
#include "report/time_format.h"

#include <gtest/gtest.h>

#include "text/wide_text.h"

namespace subscount {
namespace {

TEST(TimeFormatTest, TimeSeparatorComesFromTheTimeFormat) {
  // Among the cases, "%OH-%M" needs the modifier skipped before the hour is recognised, and "%p
  // %l:%M" needs the scan to pass a conversion that is not an hour.
  struct Case {
    const char16_t* format;
    char16_t separator;
  } cases[] = {
      {u"%H:%M:%S", u':'},
      {u"%H.%M.%S", u'.'},
      {u"%T", u':'},
      {u"%r", u':'},
      {u"%I:%M:%S %p", u':'},
      {u"%k.%M", u'.'},
      {u"%OH-%M", u'-'},
      {u"%H\u65f6%M\u5206%S\u79d2", u':'},  // Words between the numbers.
      {u"%H %M", u':'},
      {u"", u':'},
      {u"%p %l:%M", u':'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.format));
    EXPECT_EQ(TimeSeparatorOf(c.format), c.separator);
  }
}

TEST(TimeFormatTest, RegionalSettingsReadTheLocaleTexts) {
  LocaleInfo fi{"UTF-8", ",", "%H.%M.%S"};
  RegionalSettings s = RegionalSettingsFromLocale(fi, Utf8CodePage());
  EXPECT_EQ(s.decimal_separator, u',');
  EXPECT_EQ(s.time_separator, u'.');
  LocaleInfo none{"UTF-8", "", ""};
  s = RegionalSettingsFromLocale(none, Utf8CodePage());
  EXPECT_EQ(s.decimal_separator, u'.');
  EXPECT_EQ(s.time_separator, u':');
}

TEST(TimeFormatTest, TimestampIsZeroPaddedWithTheTimeSeparator) {
  LocalTime t{2026, 3, 7, 4, 5, 6, 7};
  EXPECT_EQ(ToUtf8(FormatTimestamp(t, {})), "2026-03-07 04:05:06.007");
  // The settings list the time separator first. The comma does not show up, since the point before
  // the milliseconds is not regional.
  EXPECT_EQ(ToUtf8(FormatTimestamp(t, {u'.', u','})),
            "2026-03-07 04.05.06.007");
  LocalTime late{999, 12, 31, 23, 59, 59, 999};
  EXPECT_EQ(ToUtf8(FormatTimestamp(late, {})), "0999-12-31 23:59:59.999");
}

// Rounding can carry into the seconds: 9996 + 5 is 10001, which gives 1000 hundredths, or "10.00".
TEST(TimeFormatTest, SecondsRoundHalfUpAtTheHundredths) {
  struct Case {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "0.00"},     {4, "0.00"},      {5, "0.01"},
      {125, "0.13"},   {994, "0.99"},    {995, "1.00"},
      {9996, "10.00"}, {61234, "61.23"}, {86400000, "86400.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(ToUtf8(FormatSeconds(c.ms, {})), c.text);
  }
  EXPECT_EQ(ToUtf8(FormatSeconds(1505, {u':', u','})), "1,51");
}

}  // namespace
}  // namespace subscount
