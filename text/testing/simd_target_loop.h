// The one loop that runs code on every Highway target the build has and
// the processor can run: the unit tests (text/testing/simd_targets.h) and
// the fuzzers (fuzz/simd_targets.h) both go through it. Needs no test
// library.
#ifndef SUBSCOUNT_TEXT_TESTING_SIMD_TARGET_LOOP_H_
#define SUBSCOUNT_TEXT_TESTING_SIMD_TARGET_LOOP_H_

#include <hwy/highway.h>

#include <cstdint>
#include <vector>

#include "text/simd_targets.h"

namespace subscount::testing {

/// The targets of simd::ProcessorTargets(), the best first, read once.
inline const std::vector<std::int64_t>& SimdTargetsToRun() {
  static const std::vector<std::int64_t> targets = simd::ProcessorTargets();
  return targets;
}

/// Calls |body(target)| once per target, with every HWY_DYNAMIC_DISPATCH
/// call going to that target; the normal choice is back after.
template <typename Body>
void RunOnEachSimdTarget(Body body) {
  for (const std::int64_t target : SimdTargetsToRun()) {
    hwy::SetSupportedTargetsForTest(target);
    body(target);
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace subscount::testing

#endif  // SUBSCOUNT_TEXT_TESTING_SIMD_TARGET_LOOP_H_
