/*
 * True only on x86-64 with AVX2, BMI and POPCNT all there, false elsewhere.
 */
#include "platform/cpu_features.h"

namespace subscount {

bool CpuHasAvx2Kernels() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

}  // namespace subscount
