// Locale: what the process locale says about text and regional formats.
// Read once, on the main thread, before any other thread exists.
#ifndef SUBSCOUNT_PLATFORM_LOCALE_H_
#define SUBSCOUNT_PLATFORM_LOCALE_H_

#include <string>

namespace subscount {

struct LocaleInfo {
  /// The codeset of LC_CTYPE ("UTF-8", "GBK", ...). The C and POSIX locales
  /// report "UTF-8", so that text beyond ASCII stays readable there.
  std::string codeset;
  /// LC_NUMERIC's decimal point, in the codeset's bytes; may be empty.
  std::string decimal_point;
  /// LC_TIME's time format (as for strftime), in the codeset's bytes.
  std::string time_format;
};

/// Adopts the user's locale from the environment (setlocale(LC_ALL, "")) and
/// reads it. Not thread-safe: call before starting threads.
LocaleInfo ReadProcessLocale();

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_LOCALE_H_
