// What the processor can run, for the kernels that choose their code once
// at start-up.
#ifndef SUBSCOUNT_PLATFORM_CPU_FEATURES_H_
#define SUBSCOUNT_PLATFORM_CPU_FEATURES_H_

namespace subscount {

/// True when the processor has AVX2, BMI1 and POPCNT, the instructions the
/// AVX2 kernels use; always false off x86-64.
bool CpuHasAvx2Kernels();

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_CPU_FEATURES_H_
