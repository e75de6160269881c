#include "text/block_index.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/cpu_features.h"
#include "text/avx2.h"
#include "text/cp936.h"

namespace subscount {
namespace {

BlockCounts BuildScalar(const char* data, std::size_t size,
                        const BlockMarks& marks) {
  const std::size_t words = WordsFor(size);
  std::memset(marks.high, 0, words * sizeof(std::uint64_t));
  if (marks.tabs != nullptr)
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
    } else if (c == '\t' && marks.tabs != nullptr) {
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

#if defined(__x86_64__)

using avx2::Mask64;

// Appends the breaks of the 64 bytes from |base| to the list, each with the
// number of TABs ahead of it, and counts the TABs. A fixed number of breaks
// is written whether or not there are that many bits (a lowest set bit of
// nothing gives a position past the word), and the count then moves on by
// the real number: the common words take no branch that depends on the
// data. The few words with more take a loop. Without |kTabs| each break
// has no TABs before it.
template <bool kTabs>
SUBSCOUNT_AVX2 inline void AppendWord(std::uint64_t breaks, std::uint64_t tabs,
                                      std::uint32_t base,
                                      const BlockMarks& marks,
                                      BlockCounts& counts) {
  constexpr int kBreaksAtOnce = 2;
  static_assert(kBreaksAtOnce < kListSlack);
  const auto tabs_before = static_cast<std::uint32_t>(counts.tabs);

  BreakMark* break_out = marks.break_marks + counts.breaks;
  const auto break_count = static_cast<std::size_t>(_mm_popcnt_u64(breaks));
  std::uint64_t b = breaks;
  // The TABs below a break are those under its lowest-bit mask.
  const auto mark = [&](std::uint64_t bits) SUBSCOUNT_AVX2 {
    const auto at = base + static_cast<std::uint32_t>(_tzcnt_u64(bits));
    if constexpr (!kTabs)
      return BreakMark{at, 0};
    return BreakMark{
        at, tabs_before + static_cast<std::uint32_t>(
                              _mm_popcnt_u64(tabs & _blsmsk_u64(bits)))};
  };
  for (int i = 0; i < kBreaksAtOnce; ++i) {
    break_out[i] = mark(b);
    b = _blsr_u64(b);
  }
  for (std::size_t i = kBreaksAtOnce; b != 0; ++i) {
    break_out[i] = mark(b);
    b = _blsr_u64(b);
  }
  counts.breaks += break_count;
  if constexpr (kTabs) {
    marks.tabs[base >> 6] = tabs;
    counts.tabs += static_cast<std::size_t>(_mm_popcnt_u64(tabs));
  }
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
inline std::uint64_t OddRunEnds(std::uint64_t run, std::uint64_t& odd_carry) {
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

template <bool kCheckPairs, bool kTabs>
SUBSCOUNT_AVX2 inline void IndexWord(
    const char* p, std::size_t w, std::uint64_t keep, const BlockMarks& marks,
    BlockCounts& counts, std::uint64_t& high_seen, std::uint64_t& broken_seen,
    std::uint64_t& odd_carry) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i tab = _mm256_set1_epi8('\t');
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const std::uint64_t breaks =
      keep &
      Mask64(
          _mm256_or_si256(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(a, cr)),
          _mm256_or_si256(_mm256_cmpeq_epi8(b, lf), _mm256_cmpeq_epi8(b, cr)));
  const std::uint64_t tabs =
      keep & Mask64(_mm256_cmpeq_epi8(a, tab), _mm256_cmpeq_epi8(b, tab));
  const std::uint64_t high = keep & Mask64(a, b);
  marks.high[w] = high;
  high_seen |= high;
  if constexpr (kCheckPairs) {
    std::uint64_t broken = 0;
    // A word of ASCII with no pair open from before has nothing to check.
    if ((high | odd_carry) != 0) {
      // Signed, 0x81..0xFE is -127..-2.
      const __m256i above_80 = _mm256_set1_epi8(static_cast<char>(0x80));
      const __m256i below_ff = _mm256_set1_epi8(static_cast<char>(0xFF));
      const __m256i above_3f = _mm256_set1_epi8(0x3F);
      const __m256i below_7f = _mm256_set1_epi8(0x7F);
      auto leads = [&](__m256i v) SUBSCOUNT_AVX2 {
        return _mm256_and_si256(_mm256_cmpgt_epi8(v, above_80),
                                _mm256_cmpgt_epi8(below_ff, v));
      };
      // Trail bytes outside the lead range: 0x40..0x7E and 0x80.
      auto other_trails = [&](__m256i v) SUBSCOUNT_AVX2 {
        return _mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi8(v, above_3f),
                                                _mm256_cmpgt_epi8(below_7f, v)),
                               _mm256_cmpeq_epi8(v, above_80));
      };
      const std::uint64_t lead_run = keep & Mask64(leads(a), leads(b));
      const std::uint64_t trails = Mask64(other_trails(a), other_trails(b));
      broken = keep & OddRunEnds(lead_run, odd_carry) & ~trails;
    }
    marks.broken_pairs[w] = broken;
    broken_seen |= broken;
  }
  AppendWord<kTabs>(breaks, tabs, static_cast<std::uint32_t>(w * 64), marks,
                    counts);
}

template <bool kCheckPairs, bool kTabs>
SUBSCOUNT_AVX2 BlockCounts BuildAvx2(const char* data, std::size_t size,
                                     const BlockMarks& marks) {
  BlockCounts counts;
  std::uint64_t high_seen = 0;
  std::uint64_t broken_seen = 0;
  std::uint64_t odd_carry = 0;
  std::size_t w = 0;
  for (; (w + 1) * 64 <= size; ++w) {
    IndexWord<kCheckPairs, kTabs>(data + w * 64, w, ~std::uint64_t{0}, marks,
                                  counts, high_seen, broken_seen, odd_carry);
  }
  const std::size_t done = w * 64;
  if (done < size) {
    // The last partial word: copy it into a zeroed block so the loads stay
    // inside the buffer, and keep only the bits of real bytes.
    alignas(32) char tail[64] = {};
    std::memcpy(tail, data + done, size - done);
    const std::uint64_t keep =
        (std::uint64_t{1} << (size - done)) - 1;  // size - done < 64
    IndexWord<kCheckPairs, kTabs>(tail, w, keep, marks, counts, high_seen,
                                  broken_seen, odd_carry);
  }
  counts.any_high = high_seen != 0;
  counts.any_broken_pair = broken_seen != 0;
  return counts;
}

BlockCounts BuildAvx2Kernel(const char* data, std::size_t size,
                            const BlockMarks& marks) {
  if (marks.tabs == nullptr) {
    return marks.broken_pairs != nullptr
               ? BuildAvx2<true, false>(data, size, marks)
               : BuildAvx2<false, false>(data, size, marks);
  }
  return marks.broken_pairs != nullptr
             ? BuildAvx2<true, true>(data, size, marks)
             : BuildAvx2<false, true>(data, size, marks);
}

#endif

std::vector<BlockIndexKernel> DetectKernels() {
  std::vector<BlockIndexKernel> kernels{{"scalar", &BuildScalar}};
#if defined(__x86_64__)
  if (CpuHasAvx2Kernels())
    kernels.push_back({"avx2", &BuildAvx2Kernel});
#endif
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
                       bool with_tabs, BuildBlockIndexFn build) {
  size = std::min(size, capacity_);
  marks_.broken_pairs = check_pairs ? broken_pairs_ : nullptr;
  marks_.tabs = with_tabs ? tabs_ : nullptr;
  counts_ = build(data, size, marks_);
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
  if (marks_.tabs == nullptr)
    return 0;
  // The break at or after |from| knows the TABs before it; those between
  // the two are counted off its bits.
  const BreakMark& next = marks_.break_marks[FirstBreakFrom(from)];
  return next.tabs_before - CountBitsIn(marks_.tabs, from, next.at);
}

SeparatorIndex BlockIndex::TabsIn(std::size_t from, std::size_t to) const {
  if (marks_.tabs == nullptr)
    return {};
  return {marks_.tabs, from, CountBitsIn(marks_.tabs, from, to)};
}

}  // namespace subscount
