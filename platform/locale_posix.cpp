#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "platform/locale.h"

namespace subscount {

LocaleInfo ReadProcessLocale() {
  LocaleInfo info;
  // An unusable LANG or LC_* setting leaves the process in the C locale.
  ::setlocale(LC_ALL, "");
  const char* name = ::setlocale(LC_CTYPE, nullptr);
  bool c_locale = name == nullptr || std::strcmp(name, "C") == 0 ||
                  std::strcmp(name, "POSIX") == 0;
  info.codeset = c_locale ? "UTF-8" : ::nl_langinfo(CODESET);
  if (const lconv* conv = ::localeconv(); conv && conv->decimal_point) {
    info.decimal_point = conv->decimal_point;
  }
  info.time_format = ::nl_langinfo(T_FMT);
  return info;
}

}  // namespace subscount
