// Runs a test body once for every Highway target the build has and the
// processor can run, with calls through HWY_DYNAMIC_DISPATCH going to that
// target, and the normal choice restored after.
#ifndef SUBSCOUNT_TEXT_TESTING_SIMD_TARGETS_H_
#define SUBSCOUNT_TEXT_TESTING_SIMD_TARGETS_H_

#include <gtest/gtest.h>
#include <hwy/highway.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/simd_targets.h"

namespace subscount::testing {

/// The names of the targets, the best first.
inline std::vector<std::string> SimdTargetNames() {
  std::vector<std::string> names;
  for (const std::int64_t target : simd::ProcessorTargets())
    names.emplace_back(hwy::TargetName(target));
  return names;
}

/// Calls |body| once per target, under a trace that names it.
template <typename Body>
void ForEachSimdTarget(Body body) {
  const std::vector<std::int64_t> targets = simd::ProcessorTargets();
  ASSERT_FALSE(targets.empty());
  for (const std::int64_t target : targets) {
    SCOPED_TRACE(std::string("target ") + hwy::TargetName(target));
    hwy::SetSupportedTargetsForTest(target);
    body();
    hwy::SetSupportedTargetsForTest(0);
  }
}

}  // namespace subscount::testing

#endif  // SUBSCOUNT_TEXT_TESTING_SIMD_TARGETS_H_
