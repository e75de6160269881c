// The byte-run kernels of ascii.h, one Highway source compiled for every
// target (foreach_target.h re-includes this file once per target); each
// call goes to the best target the processor has.
#include "text/ascii.h"

#include <cstddef>
#include <cstdint>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "text/ascii.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "text/simd_bits-inl.h"

HWY_BEFORE_NAMESPACE();
namespace subscount::ascii::HWY_NAMESPACE {
namespace {
namespace hn = hwy::HWY_NAMESPACE;
using simd::HWY_NAMESPACE::MaskBits;
using simd::HWY_NAMESPACE::WordTag;

// The lanes a run is scanned in after the whole vectors: 16 bytes, so that
// a short run does not fall to the byte loop.
using ShortTag = hn::CappedTag<std::uint8_t, 16>;

// Copies (when |kStore|) and scans the bytes from |i| a vector of |d| at a
// time; returns where the first byte >= 0x80 is (with |found|), or where
// the whole vectors end.
template <bool kStore, class D>
HWY_INLINE std::size_t ScanHigh(D d, const std::uint8_t* HWY_RESTRICT src,
                                std::size_t n, std::size_t i,
                                std::uint8_t* HWY_RESTRICT dst, bool& found) {
  const hn::RebindToSigned<D> di;
  const std::size_t step = hn::Lanes(d);
  for (; i + step <= n; i += step) {
    const auto v = hn::LoadU(d, src + i);
    if constexpr (kStore)
      hn::StoreU(v, d, dst + i);
    const intptr_t at =
        hn::FindFirstTrue(di, hn::Lt(hn::BitCast(di, v), hn::Zero(di)));
    if (at >= 0) {
      found = true;
      return i + static_cast<std::size_t>(at);
    }
  }
  return i;
}

template <bool kStore>
HWY_INLINE std::size_t HighRun(const char* src, std::size_t n, char* dst) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(src);
  auto* d = reinterpret_cast<std::uint8_t*>(dst);
  bool found = false;
  std::size_t i =
      ScanHigh<kStore>(hn::ScalableTag<std::uint8_t>(), s, n, 0, d, found);
  if (found)
    return i;
  i = ScanHigh<kStore>(ShortTag(), s, n, i, d, found);
  if (found)
    return i;
  while (i < n && s[i] < 0x80) {
    if constexpr (kStore)
      d[i] = s[i];
    ++i;
  }
  return i;
}

template <class D16>
HWY_INLINE std::size_t WidenWith(D16 d16, const std::uint8_t* HWY_RESTRICT src,
                                 std::size_t n, std::size_t i,
                                 char16_t* HWY_RESTRICT dst, bool& found) {
  const hn::Rebind<std::uint8_t, D16> d8;
  const hn::Rebind<std::int8_t, D16> di8;
  const std::size_t step = hn::Lanes(d16);
  auto* out = reinterpret_cast<std::uint16_t*>(dst);
  for (; i + step <= n; i += step) {
    const auto v = hn::LoadU(d8, src + i);
    hn::StoreU(hn::PromoteTo(d16, v), d16, out + i);
    const intptr_t at =
        hn::FindFirstTrue(di8, hn::Lt(hn::BitCast(di8, v), hn::Zero(di8)));
    if (at >= 0) {
      found = true;
      return i + static_cast<std::size_t>(at);
    }
  }
  return i;
}

template <class D16>
HWY_INLINE std::size_t NarrowWith(D16 d16, const char16_t* HWY_RESTRICT src,
                                  std::size_t n, std::size_t i,
                                  std::uint8_t* HWY_RESTRICT dst, bool& found) {
  const hn::Rebind<std::uint8_t, D16> d8;
  const hn::RebindToSigned<D16> di16;
  const std::size_t step = hn::Lanes(d16);
  const auto* in = reinterpret_cast<const std::uint16_t*>(src);
  const auto not_ascii = hn::Set(d16, 0xFF80);
  for (; i + step <= n; i += step) {
    const auto v = hn::LoadU(d16, in + i);
    // Units above 0x7FFF saturate to 0, others to 0xFF: neither is kept.
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, v)), d8, dst + i);
    const intptr_t at =
        hn::FindFirstTrue(d16, hn::Ne(hn::And(v, not_ascii), hn::Zero(d16)));
    if (at >= 0) {
      found = true;
      return i + static_cast<std::size_t>(at);
    }
  }
  return i;
}

// Where the bytes equal to |byte| are: each offset is written to |out| when
// |kStore|, and counted in |count|.
template <bool kStore>
struct EqualSink {
  std::uint32_t* out;
  std::size_t count;

  HWY_INLINE void Bits(std::uint64_t bits, std::size_t base) {
    if constexpr (kStore) {
      for (; bits != 0; bits &= bits - 1) {
        *out++ = static_cast<std::uint32_t>(
            base + static_cast<std::size_t>(__builtin_ctzll(bits)));
      }
    } else {
      count += simd::HWY_NAMESPACE::PopCount(bits);
    }
  }
};

// Finds the bytes equal to |byte| in [i, n) a vector of |d| at a time;
// returns where the whole vectors end.
template <class D, class Sink>
HWY_INLINE std::size_t FindEqual(D d, const std::uint8_t* HWY_RESTRICT p,
                                 std::size_t n, std::size_t i,
                                 std::uint8_t byte, Sink& sink) {
  const std::size_t step = hn::Lanes(d);
  const auto b = hn::Set(d, byte);
  for (; i + step <= n; i += step)
    sink.Bits(MaskBits(d, hn::Eq(hn::LoadU(d, p + i), b)), i);
  return i;
}

template <class Sink>
HWY_INLINE void FindAllEqual(const char* data, std::size_t n, char byte,
                             Sink& sink) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(data);
  const auto b = static_cast<std::uint8_t>(byte);
  std::size_t i = FindEqual(WordTag(), p, n, 0, b, sink);
  const ShortTag d16;
  i = FindEqual(d16, p, n, i, b, sink);
  if (i < n && n >= 16) {
    // The last bytes: the final 16 loaded again, overlapping what was done,
    // keeping only the new positions.
    sink.Bits(
        MaskBits(d16, hn::Eq(hn::LoadU(d16, p + n - 16), hn::Set(d16, b))) >>
            (16 - (n - i)),
        i);
    return;
  }
  for (; i < n; ++i) {
    if (p[i] == b)
      sink.Bits(1, i);
  }
}

}  // namespace

std::size_t PrefixLengthImpl(const char* p, std::size_t n) {
  return HighRun<false>(p, n, nullptr);
}

std::size_t CopyRunImpl(const char* src, std::size_t n, char* dst) {
  return HighRun<true>(src, n, dst);
}

std::size_t WidenRunImpl(const char* src, std::size_t n, char16_t* dst) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(src);
  bool found = false;
  std::size_t i =
      WidenWith(hn::ScalableTag<std::uint16_t>(), s, n, 0, dst, found);
  if (found)
    return i;
  i = WidenWith(hn::CappedTag<std::uint16_t, 8>(), s, n, i, dst, found);
  if (found)
    return i;
  while (i < n && s[i] < 0x80) {
    dst[i] = static_cast<char16_t>(s[i]);
    ++i;
  }
  return i;
}

std::size_t NarrowRunImpl(const char16_t* src, std::size_t n, char* dst) {
  auto* d = reinterpret_cast<std::uint8_t*>(dst);
  bool found = false;
  std::size_t i =
      NarrowWith(hn::ScalableTag<std::uint16_t>(), src, n, 0, d, found);
  if (found)
    return i;
  i = NarrowWith(hn::CappedTag<std::uint16_t, 8>(), src, n, i, d, found);
  if (found)
    return i;
  while (i < n && src[i] < 0x80) {
    dst[i] = static_cast<char>(src[i]);
    ++i;
  }
  return i;
}

std::size_t CountByteImpl(const char* data, std::size_t n, char byte) {
  EqualSink<false> sink{nullptr, 0};
  FindAllEqual(data, n, byte, sink);
  return sink.count;
}

std::size_t ByteOffsetsImpl(const char* data, std::size_t n, char byte,
                            std::uint32_t* out) {
  EqualSink<true> sink{out, 0};
  FindAllEqual(data, n, byte, sink);
  return static_cast<std::size_t>(sink.out - out);
}

}  // namespace subscount::ascii::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace subscount::ascii {

HWY_EXPORT(PrefixLengthImpl);
HWY_EXPORT(CopyRunImpl);
HWY_EXPORT(WidenRunImpl);
HWY_EXPORT(NarrowRunImpl);
HWY_EXPORT(CountByteImpl);
HWY_EXPORT(ByteOffsetsImpl);

std::size_t PrefixLength(const char* p, std::size_t n) {
  return HWY_DYNAMIC_DISPATCH(PrefixLengthImpl)(p, n);
}
std::size_t CopyRun(const char* src, std::size_t n, char* dst) {
  return HWY_DYNAMIC_DISPATCH(CopyRunImpl)(src, n, dst);
}
std::size_t WidenRun(const char* src, std::size_t n, char16_t* dst) {
  return HWY_DYNAMIC_DISPATCH(WidenRunImpl)(src, n, dst);
}
std::size_t NarrowRun(const char16_t* src, std::size_t n, char* dst) {
  return HWY_DYNAMIC_DISPATCH(NarrowRunImpl)(src, n, dst);
}
std::size_t CountByte(std::string_view text, char byte) {
  return HWY_DYNAMIC_DISPATCH(CountByteImpl)(text.data(), text.size(), byte);
}
std::size_t ByteOffsets(std::string_view text, char byte, std::uint32_t* out) {
  return HWY_DYNAMIC_DISPATCH(ByteOffsetsImpl)(text.data(), text.size(), byte,
                                               out);
}

}  // namespace subscount::ascii
#endif  // HWY_ONCE
