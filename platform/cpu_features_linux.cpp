#include "platform/cpu_features.h"

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__)
#include <sys/auxv.h>
#include <sys/prctl.h>
#endif

namespace subscount {

#if defined(__x86_64__)

namespace {

struct CpuidRegs {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
};

// Leaf |leaf|, subleaf |subleaf|; all zero when the processor lacks it.
CpuidRegs Cpuid(unsigned leaf, unsigned subleaf) {
  CpuidRegs r;
  if (__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0)
    return CpuidRegs{};
  return r;
}

bool BitSet(unsigned reg, unsigned bit) { return ((reg >> bit) & 1U) != 0; }

// The register states the operating system saves (XCR0), read with the
// instruction's bytes so that no target option is needed.
unsigned ReadXcr0() {
  unsigned low = 0;
  unsigned high = 0;
  asm volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

}  // namespace

CpuFeatures DetectCpuFeatures() {
  CpuFeatures f;
  const CpuidRegs basic = Cpuid(1, 0);
  // Without OSXSAVE there is no XCR0: the SSE state is always saved, the
  // AVX state never.
  bool sse_state = true;
  bool avx_state = false;
  bool avx512_state = false;
  if (BitSet(basic.ecx, 27)) {
    const unsigned xcr0 = ReadXcr0();
    sse_state = BitSet(xcr0, 1);
    avx_state = sse_state && BitSet(xcr0, 2);
    // The opmask registers and both halves of the ZMM registers.
    avx512_state = avx_state && (xcr0 & 0xe0U) == 0xe0U;
  }
  const auto add_if = [&f](bool state, unsigned reg, unsigned bit,
                           CpuFeature feature) {
    if (state && BitSet(reg, bit))
      f.Add(feature);
  };
  add_if(sse_state, basic.ecx, 0, CpuFeature::kSse3);
  add_if(sse_state, basic.ecx, 1, CpuFeature::kPclmul);
  add_if(sse_state, basic.ecx, 9, CpuFeature::kSsse3);
  add_if(sse_state, basic.ecx, 19, CpuFeature::kSse41);
  add_if(sse_state, basic.ecx, 20, CpuFeature::kSse42);
  add_if(sse_state, basic.ecx, 25, CpuFeature::kAes);
  add_if(avx_state, basic.ecx, 12, CpuFeature::kFma);
  add_if(avx_state, basic.ecx, 28, CpuFeature::kAvx);
  add_if(avx_state, basic.ecx, 29, CpuFeature::kF16c);
  // LZCNT and BMI work on general registers: no state to save.
  add_if(true, Cpuid(0x80000001U, 0).ecx, 5, CpuFeature::kLzcnt);
  const CpuidRegs extended = Cpuid(7, 0);
  add_if(true, extended.ebx, 3, CpuFeature::kBmi);
  add_if(true, extended.ebx, 8, CpuFeature::kBmi2);
  add_if(avx_state, extended.ebx, 5, CpuFeature::kAvx2);
  add_if(avx512_state, extended.ebx, 16, CpuFeature::kAvx512F);
  add_if(avx512_state, extended.ebx, 17, CpuFeature::kAvx512Dq);
  add_if(avx512_state, extended.ebx, 30, CpuFeature::kAvx512Bw);
  add_if(avx512_state, extended.ebx, 31, CpuFeature::kAvx512Vl);
  add_if(avx512_state, extended.ecx, 1, CpuFeature::kAvx512Vbmi);
  add_if(avx512_state, extended.ecx, 6, CpuFeature::kAvx512Vbmi2);
  add_if(avx_state, extended.ecx, 9, CpuFeature::kVaes);
  add_if(avx_state, extended.ecx, 10, CpuFeature::kVpclmulqdq);
  add_if(avx512_state, extended.ecx, 11, CpuFeature::kAvx512Vnni);
  add_if(avx512_state, extended.ecx, 12, CpuFeature::kAvx512Bitalg);
  add_if(avx512_state, extended.ecx, 14, CpuFeature::kAvx512Vpopcntdq);
  return f;
}

#elif defined(__aarch64__)

CpuFeatures DetectCpuFeatures() {
  CpuFeatures f;
  const unsigned long hwcap = getauxval(AT_HWCAP);    // NOLINT(runtime/int)
  const unsigned long hwcap2 = getauxval(AT_HWCAP2);  // NOLINT(runtime/int)
  if ((hwcap & HWCAP_AES) != 0)
    f.Add(CpuFeature::kArmAes);
  if ((hwcap & HWCAP_SVE) != 0) {
    f.Add(CpuFeature::kSve);
    // The vector length this thread has, which threads it starts inherit.
    const int vl = prctl(PR_SVE_GET_VL);
    if (vl > 0)
      f.set_sve_vector_bytes(static_cast<unsigned>(vl) & PR_SVE_VL_LEN_MASK);
  }
  if ((hwcap2 & HWCAP2_SVE2) != 0)
    f.Add(CpuFeature::kSve2);
  if ((hwcap2 & HWCAP2_SVEAES) != 0)
    f.Add(CpuFeature::kSveAes);
  return f;
}

#else

CpuFeatures DetectCpuFeatures() { return CpuFeatures{}; }

#endif

}  // namespace subscount
