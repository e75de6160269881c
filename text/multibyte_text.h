// Multibyte text: bytes that carry the code page they are encoded in.
#ifndef SUBSCOUNT_TEXT_MULTIBYTE_TEXT_H_
#define SUBSCOUNT_TEXT_MULTIBYTE_TEXT_H_

#include <string_view>

#include "text/codepage.h"

namespace subscount {

/// A borrowed piece of multibyte text; |bytes| must outlive the view.
/// |code_page| is never null.
struct MultiByteView {
  std::string_view bytes;
  const CodePage* code_page = &Cp936CodePage();
};

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_MULTIBYTE_TEXT_H_
