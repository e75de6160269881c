// FuzzInput: takes typed values off the front of a fuzz input. When the
// input runs out every value reads as zero (false, the lowest of a range,
// empty bytes), so any input, however short, is a valid case.
#ifndef SUBSCOUNT_FUZZ_FUZZ_INPUT_H_
#define SUBSCOUNT_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace subscount::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  bool Bool() { return (Byte() & 1) != 0; }

  /// A value in [lo, hi], read from as few bytes as the range needs.
  std::size_t InRange(std::size_t lo, std::size_t hi) {
    std::size_t span = hi - lo;
    std::uint64_t value = 0;
    for (std::size_t bits = 0; bits < 64 && (span >> bits) != 0; bits += 8) {
      value = (value << 8) | Byte();
    }
    if (span == SIZE_MAX)
      return lo + static_cast<std::size_t>(value);
    return lo + static_cast<std::size_t>(value % (span + 1));
  }

  std::string Bytes(std::size_t n) {
    if (n > size_ - pos_)
      n = size_ - pos_;
    std::string out(reinterpret_cast<const char*>(data_) + pos_, n);
    pos_ += n;
    return out;
  }

  std::string Rest() { return Bytes(size_ - pos_); }

 private:
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace subscount::fuzz

#endif  // SUBSCOUNT_FUZZ_FUZZ_INPUT_H_
