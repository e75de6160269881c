// For test messages: bytes shown as hexadecimal pairs.
#ifndef SUBSCOUNT_TEXT_TESTING_PRINTABLE_H_
#define SUBSCOUNT_TEXT_TESTING_PRINTABLE_H_

#include <string>
#include <string_view>

namespace subscount::testing {

/// "E4 B8 AD " for the bytes E4 B8 AD.
inline std::string Printable(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
    s += ' ';
  }
  return s;
}

}  // namespace subscount::testing

#endif  // SUBSCOUNT_TEXT_TESTING_PRINTABLE_H_
