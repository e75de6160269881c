#include "text/line_scan.h"

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace subscount {
namespace {

const char* FindScalar(const char* begin, const char* end, bool* high) {
  unsigned char seen = 0;
  const char* p = begin;
  for (; p != end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\n' || c == '\r') break;
    seen |= c;
  }
  if (seen & 0x80) *high = true;
  return p;
}

#if defined(__x86_64__)

// Bytes below 0x10 are rare in text, so one unsigned compare picks out the
// candidates and an exact compare confirms CR or LF.
const char* FindSse2(const char* begin, const char* end, bool* high) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  __m128i seen = _mm_setzero_si128();
  const char* p = begin;
  for (; end - p >= 16; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    if (mask != 0) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(mask));
      unsigned before = static_cast<unsigned>(_mm_movemask_epi8(v)) &
                        ((1u << at) - 1);
      if (before != 0 || _mm_movemask_epi8(seen) != 0) *high = true;
      return p + at;
    }
    seen = _mm_or_si128(seen, v);
  }
  if (_mm_movemask_epi8(seen) != 0) *high = true;
  return FindScalar(p, end, high);
}

__attribute__((target("avx2"))) const char* FindAvx2(const char* begin,
                                                     const char* end,
                                                     bool* high) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  __m256i seen = _mm256_setzero_si256();
  const char* p = begin;
  for (; end - p >= 32; p += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, cr))));
    if (mask != 0) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(mask));
      auto before = static_cast<std::uint32_t>(_mm256_movemask_epi8(v)) &
                    ((std::uint32_t{1} << at) - 1);
      if (before != 0 || _mm256_movemask_epi8(seen) != 0) *high = true;
      return p + at;
    }
    seen = _mm256_or_si256(seen, v);
  }
  if (_mm256_movemask_epi8(seen) != 0) *high = true;
  return FindSse2(p, end, high);
}

#endif

std::vector<LineScanKernel> DetectKernels() {
  std::vector<LineScanKernel> kernels{{"scalar", &FindScalar}};
#if defined(__x86_64__)
  kernels.push_back({"sse2", &FindSse2});
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", &FindAvx2});
#endif
  return kernels;
}

const std::vector<LineScanKernel>& Kernels() {
  static const std::vector<LineScanKernel> kernels = DetectKernels();
  return kernels;
}

}  // namespace

std::span<const LineScanKernel> AvailableLineScanKernels() { return Kernels(); }

const LineScanKernel& BestLineScanKernel() { return Kernels().back(); }

}  // namespace subscount
