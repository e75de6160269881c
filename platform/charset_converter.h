// CharsetConverter: the platform's conversion from one character set to
// another, both named by codeset names (iconv on POSIX systems).
//
// A converter keeps the shift state of its conversion between calls, so one
// converter serves one thread at a time; any number may be open at once.
#ifndef SUBSCOUNT_PLATFORM_CHARSET_CONVERTER_H_
#define SUBSCOUNT_PLATFORM_CHARSET_CONVERTER_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace subscount {

class CharsetConverter {
 public:
  /// How a conversion stopped.
  enum class Status {
    kDone,        // All the input went through.
    kOutputFull,  // The output has no room for the next character.
    // At input the converter rejects or cannot map, or at a character cut
    // short by the end of the input.
    kBadInput,
  };

  /// A converter from the codeset |from| to |to|, or nothing when the
  /// platform does not know both names or cannot open one now.
  static std::optional<CharsetConverter> Open(std::string_view to,
                                              std::string_view from);

  CharsetConverter(CharsetConverter&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  CharsetConverter& operator=(CharsetConverter&& other) noexcept;
  ~CharsetConverter();

  /// Returns the conversion to its initial state, dropping any input it
  /// holds back.
  void Reset();
  /// Converts the |*in_left| bytes at |*in| into the |*out_left| bytes of
  /// room at |*out|, and moves all four past what it read and wrote. With
  /// |in| null, writes what the conversion still holds back and the bytes
  /// that return it to its initial shift state.
  Status Convert(const char** in, std::size_t* in_left, char** out,
                 std::size_t* out_left);

 private:
  explicit CharsetConverter(void* handle) : handle_(handle) {}

  void* handle_;  // Null once moved from.
};

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_CHARSET_CONVERTER_H_
