/*
 * Wraps one iconv descriptor in each converter: Open makes it, Convert and Reset use it, and the
 * destructor or a move assignment closes it. A null handle marks a converter that owns none.
 */
#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/charset_converter.h"

namespace subscount {
namespace {

iconv_t HandleOf(void* handle) { return static_cast<iconv_t>(handle); }

}  // namespace

std::optional<CharsetConverter> CharsetConverter::Open(std::string_view to,
                                                       std::string_view from) {
  // The views need not end in a zero byte, which iconv_open needs.
  const iconv_t handle =
      iconv_open(std::string(to).c_str(), std::string(from).c_str());
  // iconv_open reports failure as -1, not as null.
  if (handle == reinterpret_cast<iconv_t>(-1))
    return std::nullopt;
  return CharsetConverter(handle);
}

CharsetConverter& CharsetConverter::operator=(
    CharsetConverter&& other) noexcept {
  // A self-move would close the handle it goes on to keep.
  if (this != &other) {
    if (handle_ != nullptr)
      iconv_close(HandleOf(handle_));
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

CharsetConverter::~CharsetConverter() {
  if (handle_ != nullptr)
    iconv_close(HandleOf(handle_));
}

void CharsetConverter::Reset() {
  iconv(HandleOf(handle_), nullptr, nullptr, nullptr, nullptr);
}

CharsetConverter::Status CharsetConverter::Convert(const char** in,
                                                   std::size_t* in_left,
                                                   char** out,
                                                   std::size_t* out_left) {
  // iconv never writes through its input pointer.
  const std::size_t result =
      iconv(HandleOf(handle_), const_cast<char**>(in), in_left, out, out_left);
  if (result != static_cast<std::size_t>(-1))
    return Status::kDone;
  // EILSEQ and EINVAL, a rejected and a cut-short character, both end here as kBadInput.
  return errno == E2BIG ? Status::kOutputFull : Status::kBadInput;
}

}  // namespace subscount
