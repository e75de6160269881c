// Scanning and copying runs of ASCII bytes, 16 bytes at a time.
#ifndef SUBSCOUNT_TEXT_ASCII_H_
#define SUBSCOUNT_TEXT_ASCII_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace subscount::ascii {

inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

/// The number of leading bytes of |p|[0, n) that are below 0x80.
inline std::size_t PrefixLength(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    int mask = _mm_movemask_epi8(v);
    if (mask != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#else
  for (; i + 16 <= n; i += 16) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + i + 8, 8);
    if (((a | b) & kHighBits) != 0)
      break;
  }
#endif
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

/// Copies the ASCII run at the start of |src|[0, n) to |dst| and returns its
/// length. |dst| must have room for n bytes: whole 16-byte blocks are stored
/// before they are checked, so bytes after the run may be written too (the
/// caller overwrites or drops them).
inline std::size_t CopyRun(const char* src, std::size_t n, char* dst) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
    int mask = _mm_movemask_epi8(v);
    if (mask != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#else
  for (; i + 16 <= n; i += 16) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, src + i, 8);
    std::memcpy(&b, src + i + 8, 8);
    std::memcpy(dst + i, &a, 8);
    std::memcpy(dst + i + 8, &b, 8);
    if (((a | b) & kHighBits) != 0)
      break;
  }
#endif
  while (i < n && static_cast<unsigned char>(src[i]) < 0x80) {
    dst[i] = src[i];
    ++i;
  }
  return i;
}

/// Widens the ASCII run at the start of |src|[0, n) into |dst| and returns
/// its length; |dst| must have room for n units (as for CopyRun, units after
/// the run may be written).
inline std::size_t WidenRun(const char* src, std::size_t n, char16_t* dst) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8),
                     _mm_unpackhi_epi8(v, zero));
    int mask = _mm_movemask_epi8(v);
    if (mask != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < n && static_cast<unsigned char>(src[i]) < 0x80) {
    dst[i] = static_cast<char16_t>(src[i]);
    ++i;
  }
  return i;
}

/// Narrows the run of UTF-16 units below 0x80 at the start of |src|[0, n)
/// into |dst| and returns its length; |dst| must have room for n bytes (as
/// for CopyRun, bytes after the run may be written).
inline std::size_t NarrowRun(const char16_t* src, std::size_t n, char* dst) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_packus_epi16(lo, hi));
    // One byte per unit, 0xFF where the unit is ASCII.
    __m128i ascii =
        _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(lo, not_ascii), zero),
                        _mm_cmpeq_epi16(_mm_and_si128(hi, not_ascii), zero));
    int mask = ~_mm_movemask_epi8(ascii) & 0xFFFF;
    if (mask != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < n && src[i] < 0x80) {
    dst[i] = static_cast<char>(src[i]);
    ++i;
  }
  return i;
}

/// The loop of every conversion below: appends to |out| the conversion of
/// the |n| elements at |in|, in which runs of elements below 0x80 go through
/// |run(p, count, w)|, which returns the run's length, and |convert(p, end,
/// w)| handles what starts at an element >= 0x80, moving |p| past what it
/// read and returning the new write position. Every element may give at
/// most kMaxOut elements out, so that |out| (grown by that much) has room for
/// them and for what the run functions store past a run.
template <std::size_t kMaxOut, typename In, typename Out, typename Run,
          typename Convert>
inline void ConvertRuns(const In* in, std::size_t n,
                        std::basic_string<Out>& out, Run run, Convert convert) {
  const std::size_t start = out.size();
  out.resize(start + kMaxOut * n);
  Out* w = out.data() + start;
  const In* p = in;
  const In* const end = in + n;
  while (p < end) {
    if (*p < 0x80) {
      const std::size_t count = run(p, static_cast<std::size_t>(end - p), w);
      p += count;
      w += count;
    } else {
      w = convert(p, end, w);
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

/// The byte-to-byte conversions: ASCII runs are copied as they are, and
/// |convert| sees const unsigned char pointers. An ASCII prefix is appended
/// without making room for the worst case first.
template <std::size_t kMaxGrowth, typename Convert>
inline void ConvertBytes(std::string_view bytes, std::string& out,
                         Convert convert) {
  const std::size_t prefix = PrefixLength(bytes.data(), bytes.size());
  out.append(bytes.data(), prefix);
  if (prefix == bytes.size())
    return;
  bytes.remove_prefix(prefix);
  ConvertRuns<kMaxGrowth>(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out,
      [](const unsigned char* p, std::size_t count, char* w) {
        return CopyRun(reinterpret_cast<const char*>(p), count, w);
      },
      convert);
}

/// Bytes decoded into UTF-16: ASCII runs are widened.
template <std::size_t kMaxUnits, typename Convert>
inline void WidenBytes(std::string_view bytes, std::u16string& out,
                       Convert convert) {
  ConvertRuns<kMaxUnits>(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out,
      [](const unsigned char* p, std::size_t count, char16_t* w) {
        return WidenRun(reinterpret_cast<const char*>(p), count, w);
      },
      convert);
}

/// UTF-16 encoded into bytes: runs of units below 0x80 are narrowed.
template <std::size_t kMaxBytes, typename Convert>
inline void NarrowUnits(std::u16string_view text, std::string& out,
                        Convert convert) {
  ConvertRuns<kMaxBytes>(text.data(), text.size(), out, NarrowRun, convert);
}

}  // namespace subscount::ascii

#endif  // SUBSCOUNT_TEXT_ASCII_H_
