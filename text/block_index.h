// BlockIndex: one pass over a block of bytes that finds where the line
// breaks (CR, LF), the TABs and the bytes beyond ASCII are. The line reader
// and the field splitter then work from what it found instead of looking at
// the bytes again: breaks as a list of offsets in order, TABs and high bytes
// as one bit per byte.
//
// On request the same pass checks the text as double-byte text of the GBK
// shape (code page 936): a lead byte 0x81..0xFE starts a pair and must be
// followed by a trail byte 0x40..0x7E or 0x80..0xFE; other bytes stand
// alone. It marks each byte where that fails: the byte after a lead that
// cannot be its trail. A run of lead-range bytes that starts where a
// character starts pairs off from its first byte, so that byte is the one
// after a run of odd length that is not 0x40..0x7E or 0x80. Every line
// starts where a character starts (breaks are single bytes), so a line whose
// bytes and break have no mark is well formed.
//
// Several kernels build the same index: the scalar reference, and one
// Highway source compiled for every SIMD target, of which the processor's
// best is used. Tests run every kernel on the same cases.
#ifndef SUBSCOUNT_TEXT_BLOCK_INDEX_H_
#define SUBSCOUNT_TEXT_BLOCK_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace subscount {

/// A line break (CR or LF) at offset |at| of the block, with |tabs_before|
/// TABs ahead of it in the block.
struct BreakMark {
  std::uint32_t at;
  std::uint32_t tabs_before;
};

/// Where a kernel writes. In the bit arrays, bit i of word i / 64 stands for
/// byte i of the block.
struct BlockMarks {
  std::uint64_t* high;          // 0x80 and above.
  std::uint64_t* broken_pairs;  // Where double-byte text breaks; null when
                                // not asked for.
  BreakMark* break_marks;       // Every break, in order.
  std::uint64_t* tabs;          // TABs.
};

/// What a kernel found.
struct BlockCounts {
  std::size_t breaks = 0;
  std::size_t tabs = 0;
  bool any_high = false;
  bool any_broken_pair = false;  // Only when pairs were checked.
};

/// Indexes |size| bytes at |data|. The bits past the last byte are
/// cleared, so a scan never finds one beyond the block; the break list may
/// be written up to kListSlack entries past its last one.
/// REQUIRES: the bit arrays hold WordsFor(size) words, the break list
/// ListRoomFor(size) entries, and size < 2^31.
using BuildBlockIndexFn = BlockCounts (*)(const char* data, std::size_t size,
                                          const BlockMarks& marks);

struct BlockIndexKernel {
  const char* name;
  BuildBlockIndexFn build;
};

inline constexpr std::size_t kListSlack = 16;

inline constexpr std::size_t WordsFor(std::size_t size) {
  return (size + 63) / 64;
}
/// Room for every byte to be a break, the slack, and one more entry for an
/// end mark.
inline constexpr std::size_t ListRoomFor(std::size_t size) {
  return size + kListSlack + 1;
}

/// The kernels this processor can run, the scalar one first.
std::span<const BlockIndexKernel> AvailableBlockIndexKernels();
/// The best of them.
const BlockIndexKernel& BestBlockIndexKernel();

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

/// The number of set bits in [from, to) of |words|.
inline std::size_t CountBitsIn(const std::uint64_t* words, std::size_t from,
                               std::size_t to) {
  if (from >= to)
    return 0;
  std::size_t w = from >> 6;
  const std::size_t last = (to - 1) >> 6;
  std::uint64_t m = words[w] & (~std::uint64_t{0} << (from & 63));
  std::size_t count = 0;
  for (; w < last; m = words[++w])
    count += static_cast<std::size_t>(__builtin_popcountll(m));
  const std::uint64_t below_to = ~std::uint64_t{0} >> (63 - ((to - 1) & 63));
  return count + static_cast<std::size_t>(__builtin_popcountll(m & below_to));
}

/// True when any bit in [from, to) of |words| is set.
inline bool AnyBitIn(const std::uint64_t* words, std::size_t from,
                     std::size_t to) {
  return NextSetBit(words, from, to) != to;
}

/// Where one separator byte lies within a piece of text: byte i of the
/// text is a separator when bit (base + i) of |bits| is set, and the text
/// holds |count| of them. Borrowed; valid until the index it comes from is
/// built again or destroyed. Null bits: the separators are not known.
struct SeparatorIndex {
  const std::uint64_t* bits = nullptr;
  std::size_t base = 0;
  std::size_t count = 0;

  /// Calls |visit| with the offset in the text of each separator, in order.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    std::size_t at = static_cast<std::size_t>(-1);
    for (std::size_t k = 0; k < count; ++k) visit(at = NextAfter(at));
  }
  /// The offset in the text of the separator after offset |after| (or
  /// the first one, when |after| is npos), which must exist.
  std::size_t NextAfter(std::size_t after) const {
    const std::size_t from =
        base + (after == static_cast<std::size_t>(-1) ? 0 : after + 1);
    return NextSetBit(bits, from, SIZE_MAX) - base;
  }
  /// The offset in the text of the separator before offset |before|,
  /// which must exist.
  std::size_t PrevBefore(std::size_t before) const {
    const std::size_t last = base + before - 1;  // The last bit to look at.
    std::size_t w = last >> 6;
    std::uint64_t m = bits[w] & (~std::uint64_t{0} >> (63 - (last & 63)));
    while (m == 0) m = bits[--w];
    return (w << 6) + 63 - static_cast<std::size_t>(__builtin_clzll(m)) - base;
  }
};

/// The index of one block at a time, of up to |capacity| bytes, with the
/// storage it needs. After Build(), break_marks()[breaks()] is an end mark:
/// at = the block's size, tabs_before = the number of TABs in it.
class BlockIndex {
 public:
  explicit BlockIndex(std::size_t capacity);
  BlockIndex(const BlockIndex&) = delete;
  BlockIndex& operator=(const BlockIndex&) = delete;

  /// Indexes |size| bytes at |data|, with the double-byte check when
  /// |check_pairs|. A null |build| is the best kernel, as Highway's
  /// dispatch chooses it.
  void Build(const char* data, std::size_t size, bool check_pairs = false,
             BuildBlockIndexFn build = nullptr);

  std::size_t capacity() const { return capacity_; }
  const std::uint64_t* high_bits() const { return marks_.high; }
  /// Null unless the last Build() checked pairs.
  const std::uint64_t* broken_pair_bits() const { return marks_.broken_pairs; }
  const BreakMark* break_marks() const { return marks_.break_marks; }
  const std::uint64_t* tab_bits() const { return marks_.tabs; }
  std::size_t breaks() const { return counts_.breaks; }
  std::size_t tabs() const { return counts_.tabs; }
  bool any_high() const { return counts_.any_high; }
  /// Whether the pair check marked any byte.
  bool any_broken_pair() const { return counts_.any_broken_pair; }

  /// The first break at or after offset |from|, as an index into
  /// break_marks() (breaks() when there is none).
  std::size_t FirstBreakFrom(std::size_t from) const;
  /// The number of TABs before offset |from|.
  std::size_t TabsBefore(std::size_t from) const;
  /// The TABs of bytes [from, to) of the block.
  SeparatorIndex TabsIn(std::size_t from, std::size_t to) const;

 private:
  std::size_t capacity_;
  std::unique_ptr<std::uint64_t[]> words_;
  std::unique_ptr<BreakMark[]> break_marks_;
  std::uint64_t* broken_pairs_;
  std::uint64_t* tabs_;
  BlockMarks marks_;
  BlockCounts counts_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_BLOCK_INDEX_H_
