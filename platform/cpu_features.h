// What the processor can run, for the kernels that choose their code once,
// the first time they are used.
#ifndef SUBSCOUNT_PLATFORM_CPU_FEATURES_H_
#define SUBSCOUNT_PLATFORM_CPU_FEATURES_H_

#if defined(__x86_64__)
/// The target of every function of the AVX2 kernels: the instructions
/// CpuHasAvx2Kernels() checks for.
#define SUBSCOUNT_AVX2 __attribute__((target("avx2,bmi,popcnt")))
#endif

namespace subscount {

/// True when the processor has AVX2, BMI1 and POPCNT, the instructions the
/// AVX2 kernels use; always false off x86-64.
bool CpuHasAvx2Kernels();

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_CPU_FEATURES_H_
