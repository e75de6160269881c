// The Highway targets this build has and the processor can run, and each
// one's function from a table made by HWY_EXPORT: the kernel lists that
// tests and benchmarks run side by side come from these. The choice itself
// is made by simd_targets.cpp, which stands in for libhwy.so: the best
// target the processor has, or the one ForceTarget names.
#ifndef SUBSCOUNT_TEXT_SIMD_TARGETS_H_
#define SUBSCOUNT_TEXT_SIMD_TARGETS_H_

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/cpu_features.h"

namespace subscount::simd {

/// The Highway targets a processor with |features| can run, as a mask of
/// HWY_* bits, the fallbacks (SCALAR, EMU128) included.
std::int64_t TargetsFor(const CpuFeatures& features);

/// The targets this build has and the processor runs, the best first. As
/// hwy::SupportedAndGeneratedTargets(), except that a test's
/// SetSupportedTargetsForTest does not narrow it.
std::vector<std::int64_t> ProcessorTargets();

/// The targets compiled into this build (HWY_TARGETS), as a mask.
std::int64_t BuiltTargets();

/// The HWY_* bit whose Highway name (hwy::TargetName: "AVX2", "SVE2") is
/// |name|, ASCII case ignored, among the targets of this architecture;
/// 0 for any other name.
std::int64_t TargetNamed(std::string_view name);

/// Makes every HWY_DYNAMIC_DISPATCH call of the process go to |target|
/// (one HWY_* bit of ProcessorTargets()), or with 0 to the best target
/// again. A test's SetSupportedTargetsForTest still wins while it is set.
void ForceTarget(std::int64_t target);

/// The target HWY_DYNAMIC_DISPATCH calls now, asked of the dispatch
/// itself.
std::int64_t TargetInUse();

/// The slot of |target| in a table made by HWY_EXPORT: the dynamic targets
/// in the order of HWY_CHOSEN_TARGET_SHIFT, the fallback (EMU128) last.
inline std::size_t DispatchSlot(std::int64_t target) {
  const auto shifted =
      static_cast<std::uint64_t>(HWY_CHOSEN_TARGET_SHIFT(target));
  return shifted == 0 ? HWY_MAX_DYNAMIC_TARGETS + 1
                      : static_cast<std::size_t>(__builtin_ctzll(shifted));
}

/// Appends {name, function} for each target the processor runs, the best
/// one last, taking the functions from |table|.
template <typename Entry, typename Fn>
void AppendTargets(Fn const* table, std::vector<Entry>& out) {
  const std::vector<std::int64_t> targets = ProcessorTargets();
  for (auto it = targets.rbegin(); it != targets.rend(); ++it)
    out.push_back(Entry{hwy::TargetName(*it), table[DispatchSlot(*it)]});
}

}  // namespace subscount::simd

#endif  // SUBSCOUNT_TEXT_SIMD_TARGETS_H_
