// The choice of Highway target: which features give which targets, that the
// choice on this processor is the one libhwy.so makes, and that dispatched
// calls follow it. Each target's function here returns the target it was
// compiled for.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again for each further target, so the path has to
// be this file's own. What stands under HWY_ONCE is compiled in one of those passes only.
#define HWY_TARGET_INCLUDE "text/simd_targets_test.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

// The functions from here to HWY_AFTER_NAMESPACE are compiled with the instruction set of the
// current pass, and HWY_NAMESPACE has another name in each pass, so the copies don't collide.
HWY_BEFORE_NAMESPACE();
namespace subscount::simd::HWY_NAMESPACE {
std::int64_t CompiledTarget() { return HWY_TARGET; }
}  // namespace subscount::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/cpu_features.h"
#include "platform/testing/shared_library.h"
#include "text/simd_targets.h"

namespace subscount::simd {
// This table is separate from the one TargetInUse goes through, but both follow the same
// hwy::GetChosenTarget(), so a change of target has to show in both.
HWY_EXPORT(CompiledTarget);

namespace {

// Lists the set bits from the lowest up, which is the best target first, so that a failed
// comparison prints names instead of numbers. For 0b110, rest & -rest gives 0b010, then rest &=
// rest - 1 leaves 0b100 for the next round. A mask of 0 gives an empty string.
std::string TargetNames(std::int64_t targets) {
  std::string names;
  for (std::int64_t rest = targets; rest != 0; rest &= rest - 1) {
    if (!names.empty())
      names += ' ';
    names += hwy::TargetName(rest & -rest);
  }
  return names;
}

struct FeatureCase {
  const char* what;
  CpuFeatures features;
  std::int64_t want;  // Beyond the fallbacks.
};

// TargetsFor builds the x86 targets as a chain, each needing the one below it. So rows that leave
// out a single feature expect the chain to stop there, and the row with AVX2's own features but
// none of SSE4's expects nothing at all.
TEST(SimdTargetsTest, FeaturesGiveTheTargetsThatNeedNoMore) {
  using F = CpuFeature;
  // The number after a feature list is the SVE vector length in bytes: 32 (256 bits) adds SVE_256
  // to SVE, and 16 (128 bits) adds SVE2_128 to SVE2.
  const std::vector<FeatureCase> cases = {
    {"nothing", {}, 0},
#if HWY_ARCH_X86
    {"SSSE3", {F::kSse3, F::kSsse3}, HWY_SSSE3},
    {"SSE4",
     {F::kSse3, F::kSsse3, F::kSse41, F::kSse42, F::kPclmul, F::kAes},
     HWY_SSSE3 | HWY_SSE4},
    {"SSE4 without AES",
     {F::kSse3, F::kSsse3, F::kSse41, F::kSse42, F::kPclmul},
     HWY_SSSE3},
    {"AVX2 but no SSE4 below it",
     {F::kAvx, F::kAvx2, F::kLzcnt, F::kBmi, F::kBmi2, F::kFma, F::kF16c},
     0},
    {"AVX2",
     {F::kSse3, F::kSsse3, F::kSse41, F::kSse42, F::kPclmul, F::kAes, F::kAvx,
      F::kAvx2, F::kLzcnt, F::kBmi, F::kBmi2, F::kFma, F::kF16c},
     HWY_SSSE3 | HWY_SSE4 | HWY_AVX2},
    {"AVX2 without LZCNT",
     {F::kSse3, F::kSsse3, F::kSse41, F::kSse42, F::kPclmul, F::kAes, F::kAvx,
      F::kAvx2, F::kBmi, F::kBmi2, F::kFma, F::kF16c},
     HWY_SSSE3 | HWY_SSE4},
    {"AVX-512",
     {F::kSse3, F::kSsse3, F::kSse41, F::kSse42, F::kPclmul, F::kAes, F::kAvx,
      F::kAvx2, F::kLzcnt, F::kBmi, F::kBmi2, F::kFma, F::kF16c, F::kAvx512F,
      F::kAvx512Vl, F::kAvx512Dq, F::kAvx512Bw},
     HWY_SSSE3 | HWY_SSE4 | HWY_AVX2 | HWY_AVX3},
    {"AVX-512 without BW",
     {F::kSse3, F::kSsse3, F::kSse41, F::kSse42, F::kPclmul, F::kAes, F::kAvx,
      F::kAvx2, F::kLzcnt, F::kBmi, F::kBmi2, F::kFma, F::kF16c, F::kAvx512F,
      F::kAvx512Vl, F::kAvx512Dq},
     HWY_SSSE3 | HWY_SSE4 | HWY_AVX2},
    {"AVX-512 with VBMI2 and the rest",
     {F::kSse3,
      F::kSsse3,
      F::kSse41,
      F::kSse42,
      F::kPclmul,
      F::kAes,
      F::kAvx,
      F::kAvx2,
      F::kLzcnt,
      F::kBmi,
      F::kBmi2,
      F::kFma,
      F::kF16c,
      F::kAvx512F,
      F::kAvx512Vl,
      F::kAvx512Dq,
      F::kAvx512Bw,
      F::kAvx512Vnni,
      F::kVpclmulqdq,
      F::kAvx512Vbmi,
      F::kAvx512Vbmi2,
      F::kVaes,
      F::kAvx512Vpopcntdq,
      F::kAvx512Bitalg},
     HWY_SSSE3 | HWY_SSE4 | HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL},
    {"AVX-512 with all but VBMI2",
     {F::kSse3,        F::kSsse3,
      F::kSse41,       F::kSse42,
      F::kPclmul,      F::kAes,
      F::kAvx,         F::kAvx2,
      F::kLzcnt,       F::kBmi,
      F::kBmi2,        F::kFma,
      F::kF16c,        F::kAvx512F,
      F::kAvx512Vl,    F::kAvx512Dq,
      F::kAvx512Bw,    F::kAvx512Vnni,
      F::kVpclmulqdq,  F::kAvx512Vbmi,
      F::kVaes,        F::kAvx512Vpopcntdq,
      F::kAvx512Bitalg},
     HWY_SSSE3 | HWY_SSE4 | HWY_AVX2 | HWY_AVX3},
    {"ARM features only", {F::kArmAes, F::kSve}, 0},
#elif HWY_ARCH_ARM_A64
    {"NEON", {F::kArmAes}, HWY_NEON},
    {"SVE of 512 bits", {F::kArmAes, F::kSve}, HWY_NEON | HWY_SVE},
    {"SVE of 256 bits", CpuFeatures({F::kArmAes, F::kSve}, 32),
     HWY_NEON | HWY_SVE | HWY_SVE_256},
    {"SVE2 of 128 bits",
     CpuFeatures({F::kArmAes, F::kSve, F::kSve2, F::kSveAes}, 16),
     HWY_NEON | HWY_SVE | HWY_SVE2 | HWY_SVE2_128},
    {"SVE2 of 256 bits",
     CpuFeatures({F::kArmAes, F::kSve, F::kSve2, F::kSveAes}, 32),
     HWY_NEON | HWY_SVE | HWY_SVE_256 | HWY_SVE2},
    {"SVE2 without its AES", CpuFeatures({F::kArmAes, F::kSve, F::kSve2}, 16),
     HWY_NEON | HWY_SVE},
    {"x86 features only", {F::kSse3, F::kSsse3, F::kAvx2}, 0},
#endif
  };
  for (const FeatureCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int64_t got = TargetsFor(c.features);
    // The fallbacks are in the result whatever the features are, so they are added here once and a
    // row with want 0 still expects SCALAR and EMU128.
    EXPECT_EQ(TargetNames(got), TargetNames(c.want | HWY_SCALAR | HWY_EMU128));
  }
}

// libhwy.so, whose choice ours stands in for, asked in a library of its own
// so that its functions are not ours.
TEST(SimdTargetsTest, ChoosesTheTargetsLibhwyChooses) {
  std::string error;
  // The symbol is looked up by the mangled name of hwy::SupportedTargets(), as the dynamic symbol
  // table holds it.
  void* const theirs = testing::FindInSharedLibrary(
      SUBSCOUNT_LIBHWY_PATH, "_ZN3hwy16SupportedTargetsEv", error);
  ASSERT_NE(theirs, nullptr) << error;
  // If the lookup led back to our own definition, the comparison below would hold a function
  // against itself and could not fail.
  ASSERT_NE(theirs, reinterpret_cast<void*>(&hwy::SupportedTargets));
  using SupportedFn = std::int64_t (*)();
  // Both masks are compared before they are cut down to HWY_TARGETS, so targets this build lacks
  // count too. Ours is the processor's choice only while no force, test mask or disabling is in
  // effect, which is why the other tests undo theirs.
  EXPECT_EQ(TargetNames(hwy::SupportedTargets()),
            TargetNames(reinterpret_cast<SupportedFn>(theirs)()));
}

TEST(SimdTargetsTest, DispatchGoesToTheTargetSetAndSkipsDisabledOnes) {
  const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
  ASSERT_FALSE(targets.empty());
  // With no mask, the best target the build has; the list starts with it.
  EXPECT_EQ(TargetNames(HWY_DYNAMIC_DISPATCH(CompiledTarget)()),
            TargetNames(targets.front()));
  for (const std::int64_t target : targets) {
    // A mask of one bit leaves the dispatch no other choice, and setting it drops the cached
    // choice, so the next call already follows it.
    hwy::SetSupportedTargetsForTest(target);
    EXPECT_EQ(TargetNames(HWY_DYNAMIC_DISPATCH(CompiledTarget)()),
              TargetNames(target));
  }
  hwy::SetSupportedTargetsForTest(0);
  // Disabling the best target leaves the next one.
  if (targets.size() > 1) {
    // Each DisableTargets call replaces the previous set instead of adding to it.
    hwy::DisableTargets(targets.front());
    EXPECT_EQ(TargetNames(HWY_DYNAMIC_DISPATCH(CompiledTarget)()),
              TargetNames(targets[1]));
  }
  // With every target disabled, the one the build cannot do without.
  hwy::DisableTargets(~std::int64_t{0});
  // The enabled mask is now 0, and SupportedTargets answers with the static target instead of an
  // empty mask.
  EXPECT_EQ(TargetNames(hwy::SupportedTargets()),
            TargetNames(HWY_STATIC_TARGET));
  // The mask belongs to the whole process, so it must be lifted before other tests run.
  hwy::DisableTargets(0);
  EXPECT_EQ(TargetNames(HWY_DYNAMIC_DISPATCH(CompiledTarget)()),
            TargetNames(targets.front()));
}

// The whole name has to match: " SCALAR" is already refused for its length, 7 against 6. "Unknown"
// gives 0 although Highway returns it for unused bits, because TargetNamed skips those.
TEST(SimdTargetsTest, NamesAreHighwaysOfThisArchitectureInAnyCase) {
  const struct {
    const char* name;
    std::int64_t want;
  } cases[] = {
#if HWY_ARCH_X86
    {"AVX3_DL", HWY_AVX3_DL},
    {"AVX3", HWY_AVX3},
    {"avx2", HWY_AVX2},
    {"Sse4", HWY_SSE4},
    {"SSSE3", HWY_SSSE3},
    {"NEON", 0},
    {"AVX", 0},
    {"AVX3_", 0},
#elif HWY_ARCH_ARM_A64
    {"NEON", HWY_NEON},
    {"sve", HWY_SVE},
    {"SVE2", HWY_SVE2},
    {"SVE_256", HWY_SVE_256},
    {"Sve2_128", HWY_SVE2_128},
    {"AVX2", 0},
    {"SVE3", 0},
#endif
    {"EMU128", HWY_EMU128},
    {"scalar", HWY_SCALAR},
    {"", 0},
    {"Unknown", 0},
    {" SCALAR", 0},
    {"SCALAR\n", 0},
  };
  for (const auto& c : cases) {
    // The brackets make an empty name or a stray space or line break visible in a failure message.
    SCOPED_TRACE(std::string("[") + c.name + "]");
    EXPECT_EQ(TargetNamed(c.name), c.want);
  }
  // Every name Highway gives a target here leads back to it.
  for (int bit = 0; bit < 63; ++bit) {
    // Stopping at bit 62 keeps the shifted value positive and covers the same bits as TargetNamed.
    // Since that returns the first match, two targets sharing a name would fail here.
    const std::int64_t target = std::int64_t{1} << bit;
    const std::string name = hwy::TargetName(target);
    if (name != "Unknown") {
      EXPECT_EQ(TargetNamed(name), target) << name;
    }
  }
}

// Each target the processor runs, forced in turn: the test's own table and
// TargetInUse both reach that target's code; a test's mask still wins
// while it is set, and without the force the best target is back.
TEST(SimdTargetsTest, AForcedTargetIsTheOneDispatchCalls) {
  // ProcessorTargets looks at neither the force nor a test's mask, so the list holds only what the
  // processor and the build allow.
  const std::vector<std::int64_t> targets = ProcessorTargets();
  ASSERT_FALSE(targets.empty());
  for (const std::int64_t target : targets) {
    SCOPED_TRACE(hwy::TargetName(target));
    ForceTarget(target);
    EXPECT_EQ(TargetNames(HWY_DYNAMIC_DISPATCH(CompiledTarget)()),
              TargetNames(target));
    EXPECT_EQ(TargetNames(TargetInUse()), TargetNames(target));
    EXPECT_EQ(TargetNames(hwy::SupportedTargets()), TargetNames(target));
    // The last target is the least one, so on every round but the final one it differs from the
    // forced target and shows which setting wins. With AVX2 forced and SSE4 last, dispatch goes to
    // SSE4, then back to AVX2 once the mask is cleared, without a second ForceTarget.
    hwy::SetSupportedTargetsForTest(targets.back());
    EXPECT_EQ(TargetNames(TargetInUse()), TargetNames(targets.back()));
    hwy::SetSupportedTargetsForTest(0);
    EXPECT_EQ(TargetNames(TargetInUse()), TargetNames(target));
  }
  // The force outlives the test unless it is cleared, and would steer every later dispatch in the
  // process.
  ForceTarget(0);
  EXPECT_EQ(TargetNames(HWY_DYNAMIC_DISPATCH(CompiledTarget)()),
            TargetNames(targets.front()));
  EXPECT_EQ(TargetNames(TargetInUse()), TargetNames(targets.front()));
}

TEST(SimdTargetsTest, BuiltTargetsHoldEveryProcessorTarget) {
  std::int64_t listed = 0;
  for (const std::int64_t target : ProcessorTargets()) listed |= target;
  // The AND leaves listed unchanged only if each of its bits is also built: 0b0110 & 0b1110 is
  // 0b0110, while 0b0110 & 0b1010 loses a bit.
  EXPECT_EQ(TargetNames(listed & BuiltTargets()), TargetNames(listed));
  // SupportedTargets falls back to the static target without looking at HWY_TARGETS, so the build
  // has to contain it.
  EXPECT_NE(BuiltTargets() & HWY_STATIC_TARGET, 0);
}

}  // namespace
}  // namespace subscount::simd

#endif  // HWY_ONCE
