// Each fuzz input is checked once for every Highway target the build has
// and the processor can run: the kernels of one machine with AVX-512 are
// then all covered, AVX2 and SSE4 too.
#ifndef SUBSCOUNT_FUZZ_SIMD_TARGETS_H_
#define SUBSCOUNT_FUZZ_SIMD_TARGETS_H_

#include <hwy/highway.h>

#include <cstdint>
#include <vector>

#include "text/simd_targets.h"

namespace subscount::fuzz {

/// Calls |check| with HWY_DYNAMIC_DISPATCH going to each target in turn,
/// and returns what the last call returned.
template <typename Check>
int ForEachSimdTarget(Check check) {
  static const std::vector<std::int64_t> targets = simd::ProcessorTargets();
  int result = 0;
  for (const std::int64_t target : targets) {
    hwy::SetSupportedTargetsForTest(target);
    result = check();
  }
  hwy::SetSupportedTargetsForTest(0);
  return result;
}

}  // namespace subscount::fuzz

#endif  // SUBSCOUNT_FUZZ_SIMD_TARGETS_H_
