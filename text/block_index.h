// BlockIndex: one pass over a block of bytes that marks, one bit per byte,
// where the line breaks (CR, LF), the TABs and the bytes beyond ASCII are.
// The line reader and the field splitter then work from these bits instead
// of looking at the bytes again.
//
// Several kernels build the same bits (scalar, AVX2); the best one the
// processor has is chosen once. Tests run every kernel on the same cases.
#ifndef SUBSCOUNT_TEXT_BLOCK_INDEX_H_
#define SUBSCOUNT_TEXT_BLOCK_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace subscount {

/// Bit i of word i / 64 stands for byte i of the block.
struct BlockBits {
  std::uint64_t* breaks;  // CR or LF.
  std::uint64_t* tabs;    // 0x09.
  std::uint64_t* high;    // 0x80 and above.
};

/// Fills the bits for |size| bytes at |data|; the words past the last byte
/// are cleared, so a scan never finds a bit beyond the block.
/// REQUIRES: each array holds WordsFor(size) words.
using BuildBlockBitsFn = void (*)(const char* data, std::size_t size,
                                  const BlockBits& bits);

struct BlockIndexKernel {
  const char* name;
  BuildBlockBitsFn build;
};

inline constexpr std::size_t WordsFor(std::size_t size) {
  return (size + 63) / 64;
}

/// The kernels this processor can run, the scalar one first.
std::span<const BlockIndexKernel> AvailableBlockIndexKernels();
/// The best of them.
const BlockIndexKernel& BestBlockIndexKernel();

/// The positions of one separator byte within a piece of text: bit
/// (first_bit + i) of |words| is set exactly when byte i of the text is the
/// separator. Borrowed; valid while the block it indexes is.
struct SeparatorIndex {
  const std::uint64_t* words = nullptr;
  std::size_t first_bit = 0;
};

/// The index of the first set bit at or after |from| in |words|, or |limit|
/// when there is none before it.
inline std::size_t NextSetBit(const std::uint64_t* words, std::size_t from,
                              std::size_t limit) {
  if (from >= limit)
    return limit;
  std::size_t w = from >> 6;
  std::uint64_t m = words[w] & (~std::uint64_t{0} << (from & 63));
  const std::size_t last = (limit - 1) >> 6;
  while (m == 0) {
    if (++w > last)
      return limit;
    m = words[w];
  }
  std::size_t at = (w << 6) + static_cast<std::size_t>(__builtin_ctzll(m));
  return at < limit ? at : limit;
}

/// True when any bit in [from, to) of |words| is set.
inline bool AnyBitIn(const std::uint64_t* words, std::size_t from,
                     std::size_t to) {
  return NextSetBit(words, from, to) != to;
}

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_BLOCK_INDEX_H_
