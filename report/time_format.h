// The run report's time formats: timestamps, the duration, and the
// regional separators they use.
#ifndef SUBSCOUNT_REPORT_TIME_FORMAT_H_
#define SUBSCOUNT_REPORT_TIME_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/locale.h"
#include "text/codepage.h"

namespace subscount {

struct RegionalSettings {
  char16_t time_separator = u':';
  char16_t decimal_separator = u'.';
};

/// The separators of |locale|, whose texts are in |code_page|: the decimal
/// point's first character, and the punctuation after the hour in the time
/// format (":" when there is none, as in a format that writes hours and
/// minutes with words between them).
RegionalSettings RegionalSettingsFromLocale(const LocaleInfo& locale,
                                            const CodePage& code_page);

/// The time separator of a strftime-style time format.
char16_t TimeSeparatorOf(std::u16string_view time_format);

/// "YYYY-MM-DD HH:NN:SS.zzz", with the regional time separator for ":".
std::u16string FormatTimestamp(const LocalTime& t,
                               const RegionalSettings& settings);

/// Whole milliseconds as seconds with two decimals, rounded half up, with
/// the regional decimal separator: 4 -> "0.00", 5 -> "0.01".
std::u16string FormatSeconds(std::int64_t milliseconds,
                             const RegionalSettings& settings);

}  // namespace subscount

#endif  // SUBSCOUNT_REPORT_TIME_FORMAT_H_
