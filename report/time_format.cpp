/*
 * Turns clock readings and durations into the report's text, using separators taken from the
 * locale. RegionalSettingsFromLocale decodes the locale's texts and has TimeSeparatorOf scan the
 * time format; the resulting settings are then passed to FormatTimestamp and FormatSeconds. Both
 * build their numbers with AppendPadded, and nothing is kept between calls.
 */
#include "report/time_format.h"

#include <cstdlib>

#include "text/wide_text.h"

namespace subscount {
namespace {

// Pads with leading zeros up to |width|; a longer number is written whole, never cut.
void AppendPadded(std::u16string& out, std::int64_t value, int width) {
  std::u16string digits;
  AppendDecimal(digits, value);
  for (int i = static_cast<int>(digits.size()); i < width; ++i) {
    out.push_back(u'0');
  }
  out.append(digits);
}

// The four ASCII ranges leave out space, letters and digits, so "%H %M" gets the default ":"
// rather than a blank.
bool IsAsciiPunctuation(char16_t c) {
  return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') ||
         (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~');
}

}  // namespace

char16_t TimeSeparatorOf(std::u16string_view format) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%')
      continue;
    std::size_t j = i + 1;
    // Flags, a field width and the E or O modifier may come before the
    // conversion character.
    while (j < format.size() &&
           (format[j] == u'-' || format[j] == u'_' || format[j] == u'0' ||
            format[j] == u'^' || format[j] == u'#' ||
            (format[j] >= u'1' && format[j] <= u'9') || format[j] == u'E' ||
            format[j] == u'O')) {
      ++j;
    }
    if (j >= format.size())
      break;
    char16_t conversion = format[j];
    // These conversions stand for a whole time, so the format holds no separator of its own to
    // read.
    if (conversion == u'T' || conversion == u'R' || conversion == u'r') {
      return u':';
    }
    if (conversion == u'H' || conversion == u'I' || conversion == u'k' ||
        conversion == u'l') {
      // A "%" here begins the next conversion, as in "%H%M", and is not a separator.
      if (j + 1 < format.size() && IsAsciiPunctuation(format[j + 1]) &&
          format[j + 1] != u'%') {
        return format[j + 1];
      }
      return u':';
    }
    // Resuming after the conversion character keeps the second "%" of "%%" from starting a
    // conversion.
    i = j;
  }
  return u':';
}

RegionalSettings RegionalSettingsFromLocale(const LocaleInfo& locale,
                                            const CodePage& code_page) {
  RegionalSettings settings;
  std::u16string decimal;
  code_page.Decode(locale.decimal_point, decimal);
  if (!decimal.empty())
    settings.decimal_separator = decimal.front();
  std::u16string time_format;
  code_page.Decode(locale.time_format, time_format);
  settings.time_separator = TimeSeparatorOf(time_format);
  return settings;
}

std::u16string FormatTimestamp(const LocalTime& t,
                               const RegionalSettings& settings) {
  std::u16string out;
  AppendPadded(out, t.year, 4);
  out.push_back(u'-');
  AppendPadded(out, t.month, 2);
  out.push_back(u'-');
  AppendPadded(out, t.day, 2);
  out.push_back(u' ');
  AppendPadded(out, t.hour, 2);
  out.push_back(settings.time_separator);
  AppendPadded(out, t.minute, 2);
  out.push_back(settings.time_separator);
  AppendPadded(out, t.second, 2);
  // This point is fixed; the regional decimal separator applies only in FormatSeconds.
  out.push_back(u'.');
  AppendPadded(out, t.millisecond, 3);
  return out;
}

std::u16string FormatSeconds(std::int64_t milliseconds,
                             const RegionalSettings& settings) {
  // Milliseconds are exact in decimal, so rounding the integer half up at
  // the hundredths is the same as rounding the printed value.
  std::int64_t hundredths = (std::llabs(milliseconds) + 5) / 10;
  std::u16string out;
  AppendDecimal(out, hundredths / 100);
  out.push_back(settings.decimal_separator);
  // The padding keeps two decimals: 5 ms gives 1 hundredth, written as "01".
  AppendPadded(out, hundredths % 100, 2);
  return out;
}

}  // namespace subscount
