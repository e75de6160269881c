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

#include "text/testing/simd_target_loop.h"

namespace subscount::testing {

/// The names of the targets, the best first.
inline std::vector<std::string> SimdTargetNames() {
  std::vector<std::string> names;
  for (const std::int64_t target : SimdTargetsToRun())
    names.emplace_back(hwy::TargetName(target));
  return names;
}

/// Calls |body| once per target, under a trace that names it.
template <typename Body>
void ForEachSimdTarget(Body body) {
  ASSERT_FALSE(SimdTargetsToRun().empty());
  RunOnEachSimdTarget([&](std::int64_t target) {
    SCOPED_TRACE(std::string("target ") + hwy::TargetName(target));
    body();
  });
}

}  // namespace subscount::testing

#endif  // SUBSCOUNT_TEXT_TESTING_SIMD_TARGETS_H_
