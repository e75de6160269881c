// Per-target helpers of the Highway kernels: the bytes of a 64-byte word
// as bit masks, bit i for byte i. Included by a kernel source inside its
// per-target section, once per target (the guard toggles with
// HWY_TARGET_TOGGLE, as Highway's own -inl.h headers do).
#if defined(SUBSCOUNT_TEXT_SIMD_BITS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SUBSCOUNT_TEXT_SIMD_BITS_INL_H_
#undef SUBSCOUNT_TEXT_SIMD_BITS_INL_H_
#else
#define SUBSCOUNT_TEXT_SIMD_BITS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace subscount::simd::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

/// The byte lanes one 64-byte word is read in: a whole vector, at most 64
/// bytes (a power of two, so a word is a whole number of them).
using WordTag = hn::CappedTag<std::uint8_t, 64>;

/// The low |lanes| bits.
constexpr std::uint64_t LaneBits(std::size_t lanes) {
  return lanes >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << lanes) - 1;
}

/// The lanes of |m| as the low bits of a word, lane i at bit i, and no bit
/// above them.
template <class D>
HWY_INLINE std::uint64_t MaskBits(D d, hn::Mask<D> m) {
  constexpr std::uint64_t kLanes = LaneBits(hn::MaxLanes(D()));
  (void)d;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  // AVX-512 masks are already bit masks. GCC 12 has been seen to keep a
  // 16-lane mask in a stack slot with a 16-bit store and to reload it 64
  // bits wide, dropping the AND it took for redundant; hiding the value
  // from the optimizer keeps the AND.
  std::uint64_t bits = static_cast<std::uint64_t>(m.raw);
  if constexpr (kLanes != ~std::uint64_t{0})
    __asm__("" : "+r"(bits));
  return bits & kLanes;
#elif HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
  return hn::detail::BitsFromMask(m);
#elif HWY_TARGET == HWY_NEON
  // The bits above the lanes repeat the low ones here.
  return hn::detail::BitsFromMask(m) & kLanes;
#else
  std::uint8_t bytes[8] = {};
  hn::StoreMaskBits(d, m, bytes);
  std::uint64_t bits;
  std::memcpy(&bits, bytes, sizeof bits);
  return bits & kLanes;
#endif
}

/// The number of set bits of |x|.
HWY_INLINE std::size_t PopCount(std::uint64_t x) {
  return static_cast<std::size_t>(hwy::PopCount(x));
}

}  // namespace subscount::simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // SUBSCOUNT_TEXT_SIMD_BITS_INL_H_
