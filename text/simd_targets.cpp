// Highway's choice of target, made here rather than by libhwy.so: loading
// that library runs a static initializer that calibrates its benchmark
// timer, milliseconds at every start of the program. The kernels need only
// the four entry points at the end, which the HWY_EXPORT tables and
// HWY_DYNAMIC_DISPATCH call; they keep Highway's meaning. The file is
// compiled once per target (foreach_target.h) for CompiledTarget only.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "text/simd_targets.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace subscount::simd::HWY_NAMESPACE {
namespace {

// The target this copy was compiled for: what a dispatched call reaches.
std::int64_t CompiledTarget() { return HWY_TARGET; }

}  // namespace
}  // namespace subscount::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <atomic>
#include <string_view>

#include "platform/cpu_features.h"
#include "text/simd_targets.h"

namespace subscount::simd {
namespace {

HWY_EXPORT(CompiledTarget);

// Set by ForceTarget; 0 when the processor decides.
std::atomic<std::int64_t> forced_target{0};

// Highway's names are upper case: "avx2" is taken for "AVX2".
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x =
        a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (x != b[i])
      return false;
  }
  return true;
}

}  // namespace

std::int64_t TargetsFor(const CpuFeatures& f) {
  std::int64_t targets = HWY_SCALAR | HWY_EMU128;
#if HWY_ARCH_X86
  using F = CpuFeature;
  const bool ssse3 = f.HasAll({F::kSse3, F::kSsse3});
  const bool sse4 =
      ssse3 && f.HasAll({F::kSse41, F::kSse42, F::kPclmul, F::kAes});
  const bool avx2 = sse4 && f.HasAll({F::kAvx, F::kAvx2, F::kLzcnt, F::kBmi,
                                      F::kBmi2, F::kFma, F::kF16c});
  const bool avx3 =
      avx2 && f.HasAll({F::kAvx512F, F::kAvx512Vl, F::kAvx512Dq, F::kAvx512Bw});
  const bool avx3_dl =
      avx3 &&
      f.HasAll({F::kAvx512Vnni, F::kVpclmulqdq, F::kAvx512Vbmi, F::kAvx512Vbmi2,
                F::kVaes, F::kAvx512Vpopcntdq, F::kAvx512Bitalg});
  if (ssse3)
    targets |= HWY_SSSE3;
  if (sse4)
    targets |= HWY_SSE4;
  if (avx2)
    targets |= HWY_AVX2;
  if (avx3)
    targets |= HWY_AVX3;
  if (avx3_dl)
    targets |= HWY_AVX3_DL;
#elif HWY_ARCH_ARM_A64
  using F = CpuFeature;
  // Highway's NEON target uses the AES instructions.
  if (f.Has(F::kArmAes))
    targets |= HWY_NEON;
  if (f.Has(F::kSve)) {
    targets |= HWY_SVE;
    // The targets that fix the vector length at compile time.
    if (f.sve_vector_bytes() == 32)
      targets |= HWY_SVE_256;
  }
  if (f.HasAll({F::kSve2, F::kSveAes})) {
    targets |= HWY_SVE2;
    if (f.sve_vector_bytes() == 16)
      targets |= HWY_SVE2_128;
  }
#else
  (void)f;
  targets |= HWY_ENABLED_BASELINE;
#endif
  return targets;
}

std::int64_t BuiltTargets() { return HWY_TARGETS; }

std::int64_t TargetNamed(std::string_view name) {
  for (int bit = 0; bit < 63; ++bit) {
    const std::int64_t target = std::int64_t{1} << bit;
    const std::string_view known = hwy::TargetName(target);
    // Highway's name for a bit that is no target of this architecture.
    if (known != "Unknown" && SameNameIgnoringCase(name, known))
      return target;
  }
  return 0;
}

void ForceTarget(std::int64_t target) {
  forced_target.store(target, std::memory_order_relaxed);
  // The next dispatched call chooses again.
  hwy::GetChosenTarget().DeInit();
}

std::int64_t TargetInUse() { return HWY_DYNAMIC_DISPATCH(CompiledTarget)(); }

std::vector<std::int64_t> ProcessorTargets() {
  std::vector<std::int64_t> targets;
  // Each target is a bit; the better ones are the lower bits.
  for (std::int64_t rest = TargetsFor(DetectCpuFeatures()) & HWY_TARGETS;
       rest != 0; rest &= rest - 1) {
    targets.push_back(rest & -rest);
  }
  return targets;
}

}  // namespace subscount::simd

namespace hwy {
namespace {

// Set by tests; 0 when the processor decides.
std::atomic<std::int64_t> targets_for_test{0};
std::atomic<std::int64_t> enabled_mask{~std::int64_t{0}};

}  // namespace

std::int64_t SupportedTargets() {
  std::int64_t targets = targets_for_test.load(std::memory_order_relaxed);
  if (targets == 0)
    targets = subscount::simd::forced_target.load(std::memory_order_relaxed);
  if (targets == 0)
    targets = subscount::simd::TargetsFor(subscount::DetectCpuFeatures());
  targets &= enabled_mask.load(std::memory_order_relaxed);
  return targets == 0 ? HWY_STATIC_TARGET : targets;
}

void DisableTargets(std::int64_t disabled_targets) {
  enabled_mask.store(~disabled_targets, std::memory_order_relaxed);
  // The next dispatched call chooses again.
  GetChosenTarget().DeInit();
}

void SetSupportedTargetsForTest(std::int64_t targets) {
  targets_for_test.store(targets, std::memory_order_relaxed);
  GetChosenTarget().DeInit();
}

ChosenTarget& GetChosenTarget() {
  static ChosenTarget chosen;
  return chosen;
}

}  // namespace hwy

#endif  // HWY_ONCE
