// Each fuzz input is checked once for every Highway target the build has
// and the processor can run: the kernels of one machine with AVX-512 are
// then all covered, AVX2 and SSE4 too.
#ifndef SUBSCOUNT_FUZZ_SIMD_TARGETS_H_
#define SUBSCOUNT_FUZZ_SIMD_TARGETS_H_

#include <cstdint>

#include "text/testing/simd_target_loop.h"

namespace subscount::fuzz {

/// Calls |check| with HWY_DYNAMIC_DISPATCH going to each target in turn,
/// and returns what the last call returned.
template <typename Check>
int ForEachSimdTarget(Check check) {
  int result = 0;
  testing::RunOnEachSimdTarget([&](std::int64_t) { result = check(); });
  return result;
}

}  // namespace subscount::fuzz

#endif  // SUBSCOUNT_FUZZ_SIMD_TARGETS_H_
