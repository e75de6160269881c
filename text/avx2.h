// Helpers shared by the AVX2 kernels. x86-64 only.
#ifndef SUBSCOUNT_TEXT_AVX2_H_
#define SUBSCOUNT_TEXT_AVX2_H_

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

#include "platform/cpu_features.h"

namespace subscount::avx2 {

/// The top bits of the 64 bytes |lo| then |hi|: bit i for byte i.
SUBSCOUNT_AVX2 inline std::uint64_t Mask64(__m256i lo, __m256i hi) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
         (static_cast<std::uint64_t>(
              static_cast<std::uint32_t>(_mm256_movemask_epi8(hi)))
          << 32);
}

}  // namespace subscount::avx2

#endif  // __x86_64__

#endif  // SUBSCOUNT_TEXT_AVX2_H_
