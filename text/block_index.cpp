// The block index kernels: the scalar one, and one Highway source compiled
// for every target (foreach_target.h re-includes this file once per target).
#include "text/block_index.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "text/cp936.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "text/block_index.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "text/simd_bits-inl.h"
#include "text/simd_targets.h"

#if HWY_ONCE
namespace subscount {
namespace {

BlockCounts BuildScalar(const char* data, std::size_t size,
                        const BlockMarks& marks) {
  const std::size_t words = WordsFor(size);
  std::memset(marks.high, 0, words * sizeof(std::uint64_t));
  std::memset(marks.tabs, 0, words * sizeof(std::uint64_t));
  if (marks.broken_pairs != nullptr)
    std::memset(marks.broken_pairs, 0, words * sizeof(std::uint64_t));
  BlockCounts counts;
  bool in_pair = false;  // The byte before was a lead byte.
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    const auto at = static_cast<std::uint32_t>(i);
    if (marks.broken_pairs != nullptr) {
      if (in_pair) {
        if (!cp936::IsTrailByte(c)) {
          marks.broken_pairs[i >> 6] |= bit;
          counts.any_broken_pair = true;
        }
        in_pair = false;
      } else {
        in_pair = cp936::IsLeadByte(c);
      }
    }
    if (c == '\n' || c == '\r') {
      marks.break_marks[counts.breaks++] = {
          at, static_cast<std::uint32_t>(counts.tabs)};
    } else if (c == '\t') {
      marks.tabs[i >> 6] |= bit;
      ++counts.tabs;
    }
    if (c >= 0x80) {
      marks.high[i >> 6] |= bit;
      counts.any_high = true;
    }
  }
  return counts;
}

}  // namespace
}  // namespace subscount
#endif  // HWY_ONCE

HWY_BEFORE_NAMESPACE();
namespace subscount::HWY_NAMESPACE {
namespace {
namespace hn = hwy::HWY_NAMESPACE;
using simd::HWY_NAMESPACE::MaskBits;
using simd::HWY_NAMESPACE::PopCount;
using simd::HWY_NAMESPACE::WordTag;

// The index of the lowest set bit of |bits|, any value for none: that entry
// lies past the real count, to be overwritten. No branch waits on the data.
HWY_INLINE unsigned LowestBit(std::uint64_t bits) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
  // TZCNT (BMI1, which these targets have) is defined for 0.
  return static_cast<unsigned>(__builtin_ia32_tzcnt_u64(bits));
#else
  return static_cast<unsigned>(__builtin_ctzll(bits | std::uint64_t{1} << 63));
#endif
}

// The bits of |bits| below bit |n|, all of them when n >= 64.
HWY_INLINE std::uint64_t BitsBelow(std::uint64_t bits, unsigned n) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
  // BZHI (BMI2, which these targets have): one instruction, any n.
  return __builtin_ia32_bzhi_di(bits, n);
#else
  return n >= 64 ? bits : bits & ((std::uint64_t{1} << n) - 1);
#endif
}

// What the word loop carries from one 64-byte word to the next. Kept as
// locals of the loop, so that none of it goes through memory.
struct WordState {
  BreakMark* break_out;    // Where the next break goes.
  std::uint32_t tabs = 0;  // TABs so far.
  std::uint64_t high_seen = 0;
  std::uint64_t broken_seen = 0;
  std::uint64_t odd_carry = 0;
};

// Appends the breaks of the 64 bytes from |base| to the list, each with the
// number of TABs ahead of it, and counts the TABs. A fixed number of breaks
// is written whether or not there are that many bits, and the list then
// moves on by the real number: the common words take no branch that depends
// on the data. The few words with more take a loop.
HWY_INLINE void AppendWord(std::uint64_t breaks, std::uint64_t tabs,
                           std::uint32_t base, WordState& state) {
  constexpr int kBreaksAtOnce = 2;
  static_assert(kBreaksAtOnce < kListSlack);
  const std::uint32_t tabs_before = state.tabs;
  BreakMark* const break_out = state.break_out;
  const std::size_t break_count = PopCount(breaks);
  std::uint64_t b = breaks;
  // The TABs ahead of a break are those below its bit.
  const auto mark = [&](std::uint64_t bits) HWY_ATTR {
    const unsigned lowest = LowestBit(bits);
    const auto at = base + static_cast<std::uint32_t>(lowest);
    return BreakMark{at, tabs_before + static_cast<std::uint32_t>(
                                           PopCount(BitsBelow(tabs, lowest)))};
  };
  for (int i = 0; i < kBreaksAtOnce; ++i) {
    break_out[i] = mark(b);
    b &= b - 1;
  }
  for (std::size_t i = kBreaksAtOnce; b != 0; ++i) {
    break_out[i] = mark(b);
    b &= b - 1;
  }
  state.break_out = break_out + break_count;
  state.tabs = tabs_before + static_cast<std::uint32_t>(PopCount(tabs));
}

// The positions just after each run of set bits of odd length in |run|,
// a word of a longer bit string. |odd_carry| is 1 when the run reaching
// the top of the previous word had odd length so far, and is set for the
// next word likewise.
//
// Adding a run's lowest bit to the word carries through the run to the bit
// just past its end. Runs are added by the parity of where they start, so
// that the end position's parity tells the run's length: a run from an even
// position has odd length when it ends before an odd one.
HWY_INLINE std::uint64_t OddRunEnds(std::uint64_t run,
                                    std::uint64_t& odd_carry) {
  constexpr std::uint64_t kEven = 0x5555555555555555;
  const std::uint64_t starts = run & ~(run << 1);
  // A run going on from the previous word starts at bit 0; with an odd
  // length so far it counts as starting at an odd position.
  const std::uint64_t even_start_mask = kEven ^ odd_carry;
  const std::uint64_t even_starts = starts & even_start_mask;
  const std::uint64_t odd_starts = starts & ~even_start_mask;
  const std::uint64_t even_ends = (run + even_starts) & ~run;
  std::uint64_t odd_sum;
  const bool carried = __builtin_add_overflow(run, odd_starts, &odd_sum);
  // A run with odd length that ended at the previous word's top ends at
  // bit 0.
  const std::uint64_t odd_ends = (odd_sum | odd_carry) & ~run;
  odd_carry = carried ? 1 : 0;
  return (even_ends & ~kEven) | (odd_ends & kEven);
}

// IndexWord tests bytes as signed values against these bounds: a lead byte
// lies strictly between 0x80 and 0xFF, and a trail byte is a lead byte or
// lies strictly between 0x3F and 0x7F or is 0x80. True when that is cp936's
// rule for every byte.
constexpr bool SignedTestsMatchCp936() {
  for (int b = 0; b < 256; ++b) {
    const int s = b < 0x80 ? b : b - 256;
    const bool lead = s > 0x80 - 256 && s < 0xFF - 256;
    const bool other_trail = (s > 0x3F && s < 0x7F) || b == 0x80;
    const auto byte = static_cast<unsigned char>(b);
    if (lead != cp936::IsLeadByte(byte) ||
        (lead || other_trail) != cp936::IsTrailByte(byte)) {
      return false;
    }
  }
  return true;
}
static_assert(SignedTestsMatchCp936());

// Indexes the 64 bytes at |p|, word |w| of the block, keeping only the
// bits of |keep|, into |high_out|, |tabs_out| and |broken_out| (each word
// |w| of its array) and the break list.
template <bool kCheckPairs>
HWY_INLINE void IndexWord(const char* p, std::size_t w, std::uint64_t keep,
                          std::uint64_t* high_out, std::uint64_t* tabs_out,
                          std::uint64_t* broken_out, WordState& state) {
  const hn::RebindToSigned<WordTag> d;
  const std::size_t n = hn::Lanes(d);
  const auto* bytes = reinterpret_cast<const std::int8_t*>(p);
#if HWY_HAVE_SCALABLE || HWY_TARGET == HWY_SCALAR
  // Vectors of a size known only at run time cannot be kept in an array:
  // the pair check loads them again.
  const auto load = [&](std::size_t k)
                        HWY_ATTR { return hn::LoadU(d, bytes + k); };
#else
  // The word's vectors, loaded once for both passes.
  constexpr std::size_t kChunks = 64 / hn::MaxLanes(d);
  hn::Vec<decltype(d)> chunks[kChunks];
  for (std::size_t c = 0; c < kChunks; ++c)
    chunks[c] = hn::LoadU(d, bytes + c * n);
  const auto load = [&](std::size_t k) HWY_ATTR { return chunks[k / n]; };
#endif
#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
  // A byte is a break when the table entry at its low four bits is the
  // byte itself: LF and CR stand at their own places, 0x80 elsewhere, which
  // no byte below 0x80 equals, and bytes from 0x80 look up 0. One lookup
  // and one compare instead of two compares and an OR.
  alignas(16) static constexpr std::int8_t kBreakTable[16] = {
      -128, -128, -128, -128, -128, -128, -128, -128,
      -128, -128, '\n', -128, -128, '\r', -128, -128};
  const auto break_table = hn::LoadDup128(d, kBreakTable);
  const auto is_break = [&](hn::Vec<decltype(d)> v) HWY_ATTR {
    return hn::Eq(hn::TableLookupBytesOr0(break_table, v), v);
  };
#else
  const auto lf = hn::Set(d, '\n');
  const auto cr = hn::Set(d, '\r');
  const auto is_break = [&](hn::Vec<decltype(d)> v) HWY_ATTR {
    return hn::Or(hn::Eq(v, lf), hn::Eq(v, cr));
  };
#endif
  const auto tab = hn::Set(d, '\t');
  const auto zero = hn::Zero(d);
  std::uint64_t breaks = 0;
  std::uint64_t tabs = 0;
  std::uint64_t high = 0;
  for (std::size_t k = 0; k < 64; k += n) {
    const auto v = load(k);
    breaks |= MaskBits(d, is_break(v)) << k;
    tabs |= MaskBits(d, hn::Eq(v, tab)) << k;
    high |= MaskBits(d, hn::Lt(v, zero)) << k;
  }
  breaks &= keep;
  tabs &= keep;
  high &= keep;
  high_out[w] = high;
  state.high_seen |= high;
  if constexpr (kCheckPairs) {
    std::uint64_t broken = 0;
    // A word of ASCII with no pair open from before has nothing to check.
    if ((high | state.odd_carry) != 0) {
      // Signed, 0x81..0xFE is -127..-2.
      const auto above_80 = hn::Set(d, static_cast<std::int8_t>(-128));
      const auto below_ff = hn::Set(d, static_cast<std::int8_t>(-1));
      const auto above_3f = hn::Set(d, 0x3F);
      const auto below_7f = hn::Set(d, 0x7F);
      std::uint64_t lead_run = 0;
      std::uint64_t trails = 0;
      for (std::size_t k = 0; k < 64; k += n) {
        const auto v = load(k);
        lead_run |=
            MaskBits(d, hn::And(hn::Gt(v, above_80), hn::Lt(v, below_ff))) << k;
        // Trail bytes outside the lead range: 0x40..0x7E and 0x80.
        trails |=
            MaskBits(d,
                     hn::Or(hn::And(hn::Gt(v, above_3f), hn::Lt(v, below_7f)),
                            hn::Eq(v, above_80)))
            << k;
      }
      broken = keep & OddRunEnds(lead_run & keep, state.odd_carry) & ~trails;
    }
    broken_out[w] = broken;
    state.broken_seen |= broken;
  }
  tabs_out[w] = tabs;
  AppendWord(breaks, tabs, static_cast<std::uint32_t>(w * 64), state);
}

template <bool kCheckPairs>
HWY_NOINLINE BlockCounts BuildWords(const char* data, std::size_t size,
                                    const BlockMarks& marks) {
  // The arrays in locals: the loop's stores cannot then make the compiler
  // read them again.
  std::uint64_t* const high_out = marks.high;
  std::uint64_t* const tabs_out = marks.tabs;
  std::uint64_t* const broken_out = marks.broken_pairs;
  BreakMark* const list = marks.break_marks;
  WordState state{list};
  const std::size_t full_words = size / 64;
  for (std::size_t w = 0; w < full_words; ++w) {
    IndexWord<kCheckPairs>(data + w * 64, w, ~std::uint64_t{0}, high_out,
                           tabs_out, broken_out, state);
  }
  const std::size_t done = full_words * 64;
  if (done < size) {
    // The last partial word: copy it into a zeroed block so the loads stay
    // inside the buffer, and keep only the bits of real bytes.
    alignas(64) char tail[64] = {};
    std::memcpy(tail, data + done, size - done);
    const std::uint64_t keep =
        (std::uint64_t{1} << (size - done)) - 1;  // size - done < 64
    IndexWord<kCheckPairs>(tail, full_words, keep, high_out, tabs_out,
                           broken_out, state);
  }
  BlockCounts counts;
  counts.breaks = static_cast<std::size_t>(state.break_out - list);
  counts.tabs = state.tabs;
  counts.any_high = state.high_seen != 0;
  counts.any_broken_pair = state.broken_seen != 0;
  return counts;
}

}  // namespace

BlockCounts BuildSimd(const char* data, std::size_t size,
                      const BlockMarks& marks) {
  return marks.broken_pairs != nullptr ? BuildWords<true>(data, size, marks)
                                       : BuildWords<false>(data, size, marks);
}

}  // namespace subscount::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace subscount {
HWY_EXPORT(BuildSimd);
namespace {

std::vector<BlockIndexKernel> DetectKernels() {
  std::vector<BlockIndexKernel> kernels{{"scalar", &BuildScalar}};
  simd::AppendTargets(HWY_DISPATCH_TABLE(BuildSimd), kernels);
  return kernels;
}

const std::vector<BlockIndexKernel>& Kernels() {
  static const std::vector<BlockIndexKernel> kernels = DetectKernels();
  return kernels;
}

}  // namespace

std::span<const BlockIndexKernel> AvailableBlockIndexKernels() {
  return Kernels();
}

const BlockIndexKernel& BestBlockIndexKernel() { return Kernels().back(); }

BlockIndex::BlockIndex(std::size_t capacity)
    : capacity_(capacity),
      words_(std::make_unique_for_overwrite<std::uint64_t[]>(
          3 * WordsFor(capacity))),
      break_marks_(
          std::make_unique_for_overwrite<BreakMark[]>(ListRoomFor(capacity))),
      broken_pairs_(words_.get() + WordsFor(capacity)),
      tabs_(words_.get() + 2 * WordsFor(capacity)),
      marks_{words_.get(), nullptr, break_marks_.get(), tabs_} {
  marks_.break_marks[0] = {0, 0};
}

void BlockIndex::Build(const char* data, std::size_t size, bool check_pairs,
                       BuildBlockIndexFn build) {
  size = std::min(size, capacity_);
  marks_.broken_pairs = check_pairs ? broken_pairs_ : nullptr;
  counts_ = build != nullptr
                ? build(data, size, marks_)
                : HWY_DYNAMIC_DISPATCH(BuildSimd)(data, size, marks_);
  marks_.break_marks[counts_.breaks] = {
      static_cast<std::uint32_t>(size),
      static_cast<std::uint32_t>(counts_.tabs)};
}

std::size_t BlockIndex::FirstBreakFrom(std::size_t from) const {
  const BreakMark* begin = marks_.break_marks;
  const BreakMark* it = std::lower_bound(
      begin, begin + counts_.breaks, from,
      [](const BreakMark& mark, std::size_t at) { return mark.at < at; });
  return static_cast<std::size_t>(it - begin);
}

std::size_t BlockIndex::TabsBefore(std::size_t from) const {
  // The break at or after |from| knows the TABs before it; those between
  // the two are counted off its bits.
  const BreakMark& next = marks_.break_marks[FirstBreakFrom(from)];
  return next.tabs_before - CountBitsIn(marks_.tabs, from, next.at);
}

SeparatorIndex BlockIndex::TabsIn(std::size_t from, std::size_t to) const {
  return {marks_.tabs, from, CountBitsIn(marks_.tabs, from, to)};
}

}  // namespace subscount
#endif  // HWY_ONCE
