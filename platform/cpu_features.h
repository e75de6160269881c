// The instruction-set extensions that both the processor and the operating
// system offer this process: what the SIMD kernels may be chosen by.
#ifndef SUBSCOUNT_PLATFORM_CPU_FEATURES_H_
#define SUBSCOUNT_PLATFORM_CPU_FEATURES_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace subscount {

/// One extension. An x86-64 processor reports only the x86 ones, an ARM64
/// processor only the ARM ones.
enum class CpuFeature : unsigned {
  // x86-64. The AVX and AVX-512 ones count only when the operating system
  // also saves their registers.
  kSse3,
  kSsse3,
  kSse41,
  kSse42,
  kPclmul,
  kAes,
  kAvx,
  kAvx2,
  kF16c,
  kFma,
  kLzcnt,
  kBmi,
  kBmi2,
  kAvx512F,
  kAvx512Vl,
  kAvx512Dq,
  kAvx512Bw,
  kAvx512Vnni,
  kVpclmulqdq,
  kAvx512Vbmi,
  kAvx512Vbmi2,
  kVaes,
  kAvx512Vpopcntdq,
  kAvx512Bitalg,
  // ARM64.
  kArmAes,
  kSve,
  kSve2,
  kSveAes,
};

class CpuFeatures {
 public:
  CpuFeatures() = default;
  CpuFeatures(std::initializer_list<CpuFeature> features,
              std::size_t sve_vector_bytes = 0)
      : sve_vector_bytes_(sve_vector_bytes) {
    for (const CpuFeature f : features) Add(f);
  }

  void Add(CpuFeature f) { bits_ |= Bit(f); }
  bool Has(CpuFeature f) const { return (bits_ & Bit(f)) != 0; }
  bool HasAll(std::initializer_list<CpuFeature> features) const {
    for (const CpuFeature f : features) {
      if (!Has(f))
        return false;
    }
    return true;
  }

  /// The length of an SVE vector in bytes; 0 without SVE.
  std::size_t sve_vector_bytes() const { return sve_vector_bytes_; }
  void set_sve_vector_bytes(std::size_t bytes) { sve_vector_bytes_ = bytes; }

 private:
  static std::uint64_t Bit(CpuFeature f) {
    return std::uint64_t{1} << static_cast<unsigned>(f);
  }

  std::uint64_t bits_ = 0;
  std::size_t sve_vector_bytes_ = 0;
};

/// Asks the processor (CPUID and XGETBV on x86-64) or the kernel (the
/// auxiliary vector on ARM64). Cheap enough to call once per choice of
/// kernels; thread-safe.
CpuFeatures DetectCpuFeatures();

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_CPU_FEATURES_H_
