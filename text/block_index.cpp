#include "text/block_index.h"

#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace subscount {
namespace {

void BuildScalar(const char* data, std::size_t size, const BlockBits& bits) {
  const std::size_t words = WordsFor(size);
  std::memset(bits.breaks, 0, words * sizeof(std::uint64_t));
  std::memset(bits.tabs, 0, words * sizeof(std::uint64_t));
  std::memset(bits.high, 0, words * sizeof(std::uint64_t));
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    if (c == '\n' || c == '\r')
      bits.breaks[i >> 6] |= bit;
    if (c == '\t')
      bits.tabs[i >> 6] |= bit;
    if (c >= 0x80)
      bits.high[i >> 6] |= bit;
  }
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) inline std::uint64_t Mask64(__m256i lo,
                                                            __m256i hi) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
         (static_cast<std::uint64_t>(
              static_cast<std::uint32_t>(_mm256_movemask_epi8(hi)))
          << 32);
}

__attribute__((target("avx2"))) void BuildAvx2(const char* data,
                                               std::size_t size,
                                               const BlockBits& bits) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i tab = _mm256_set1_epi8('\t');
  std::size_t w = 0;
  for (; (w + 1) * 64 <= size; ++w) {
    const char* p = data + w * 64;
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    bits.breaks[w] = Mask64(
        _mm256_or_si256(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(a, cr)),
        _mm256_or_si256(_mm256_cmpeq_epi8(b, lf), _mm256_cmpeq_epi8(b, cr)));
    bits.tabs[w] = Mask64(_mm256_cmpeq_epi8(a, tab), _mm256_cmpeq_epi8(b, tab));
    bits.high[w] = Mask64(a, b);
  }
  const std::size_t done = w * 64;
  if (done < size) {
    // The last partial word: copy it into a zeroed block so the loads stay
    // inside the buffer and the missing bytes give no bits.
    alignas(32) char tail[64] = {};
    std::memcpy(tail, data + done, size - done);
    BlockBits rest{bits.breaks + w, bits.tabs + w, bits.high + w};
    BuildAvx2(tail, 64, rest);
    const std::uint64_t keep =
        (std::uint64_t{1} << (size - done)) - 1;  // size - done < 64
    bits.breaks[w] &= keep;
    bits.tabs[w] &= keep;
    bits.high[w] &= keep;
  }
}

#endif

std::vector<BlockIndexKernel> DetectKernels() {
  std::vector<BlockIndexKernel> kernels{{"scalar", &BuildScalar}};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2"))
    kernels.push_back({"avx2", &BuildAvx2});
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

}  // namespace subscount
