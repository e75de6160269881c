#include "text/cp936.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/cpu_features.h"
#include "text/ascii.h"
#include "text/avx2.h"
#include "text/codepage.h"
#include "text/utf8.h"

namespace subscount::cp936 {
namespace {

constexpr unsigned kFirstLead = 0x81;
constexpr unsigned kFirstTrail = 0x40;
constexpr unsigned kTrailSpan = 0xFE - kFirstTrail + 1;

struct Cp936EncodeException {
  char16_t c;
  std::uint16_t bytes;
};

#include "text/cp936_table.inc"

constexpr std::size_t kPairCount =
    sizeof(kCp936DoubleByte) / sizeof(kCp936DoubleByte[0]);
static_assert(kPairCount == (0xFE - kFirstLead + 1) * kTrailSpan);

constexpr std::size_t PairIndex(unsigned lead, unsigned trail) {
  return (lead - kFirstLead) * kTrailSpan + (trail - kFirstTrail);
}

constexpr std::uint16_t PairBytes(std::size_t index) {
  return static_cast<std::uint16_t>((kFirstLead + index / kTrailSpan) << 8 |
                                    (kFirstTrail + index % kTrailSpan));
}

// The encode table: the bytes of every BMP code unit, '?' for no mapping.
struct EncodeTable {
  std::uint16_t bytes[0x10000];
};

constexpr EncodeTable BuildEncodeTable() {
  EncodeTable t{};
  for (auto& e : t.bytes) e = static_cast<std::uint16_t>(kDefaultChar);
  // The inverse of the decode tables; going backwards leaves the first byte
  // sequence (single bytes before pairs) that decodes to a character.
  for (std::size_t i = kPairCount; i-- > 0;) {
    if (kCp936DoubleByte[i] != kReplacementChar) {
      t.bytes[kCp936DoubleByte[i]] = PairBytes(i);
    }
  }
  for (std::size_t b = 256; b-- > 0;) {
    if (kCp936SingleByte[b] != kReplacementChar) {
      t.bytes[kCp936SingleByte[b]] = static_cast<std::uint16_t>(b);
    }
  }
  // Best-fit mappings, and characters that decode but do not encode back.
  for (const auto& e : kCp936EncodeExceptions) t.bytes[e.c] = e.bytes;
  // Surrogates never map on their own.
  for (std::size_t c = 0xD800; c <= 0xDFFF; ++c) {
    t.bytes[c] = static_cast<std::uint16_t>(kDefaultChar);
  }
  return t;
}

constexpr EncodeTable kEncode = BuildEncodeTable();

// The UTF-8 form of every pair, so that 936 -> UTF-8 stores four bytes at
// once: up to three bytes of UTF-8 and then their count.
struct Utf8Form {
  char bytes[3];
  unsigned char length;
};
struct Utf8Table {
  Utf8Form pairs[kPairCount];
};

constexpr Utf8Table BuildUtf8Table() {
  Utf8Table t{};
  for (std::size_t i = 0; i < kPairCount; ++i) {
    const unsigned c = kCp936DoubleByte[i];
    Utf8Form& f = t.pairs[i];
    if (c < 0x80) {
      f = {{static_cast<char>(c), 0, 0}, 1};
    } else if (c < 0x800) {
      f = {{static_cast<char>(0xC0 | c >> 6),
            static_cast<char>(0x80 | (c & 0x3F)), 0},
           2};
    } else {
      f = {{static_cast<char>(0xE0 | c >> 12),
            static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))},
           3};
    }
  }
  return t;
}

constexpr Utf8Table kUtf8 = BuildUtf8Table();
static_assert(sizeof(Utf8Form) == 4);

// With the current table every pair maps and encodes back to itself, so
// 936 -> 936 copies pairs without looking them up.
constexpr bool EveryPairRoundTrips() {
  for (std::size_t i = 0; i < kPairCount; ++i) {
    if (kFirstTrail + i % kTrailSpan == 0x7F)
      continue;  // not a trail byte
    if (kEncode.bytes[kCp936DoubleByte[i]] != PairBytes(i))
      return false;
  }
  return true;
}
constexpr bool kEveryPairRoundTrips = EveryPairRoundTrips();

constexpr bool AsciiIsItself() {
  for (unsigned b = 0; b < 0x80; ++b) {
    if (kCp936SingleByte[b] != b || kEncode.bytes[b] != b)
      return false;
  }
  return true;
}
// The ASCII fast paths copy ASCII bytes as they are.
static_assert(AsciiIsItself());
// The output bounds below assume that a U+FFFD from ill-formed input
// encodes to one byte.
static_assert(kEncode.bytes[kReplacementChar] < 0x100);

// Decodes the character at |p| (a byte >= 0x80) and moves past it.
inline char16_t DecodeAt(const unsigned char*& p, const unsigned char* end) {
  const unsigned char b = *p;
  if (IsLeadByte(b)) {
    if (end - p >= 2 && IsTrailByte(p[1])) {
      const char16_t c = kCp936DoubleByte[PairIndex(b, p[1])];
      p += 2;
      return c;
    }
    ++p;
    return kReplacementChar;
  }
  ++p;
  return kCp936SingleByte[b];
}

inline char* Put(std::uint16_t bytes, char* w) {
  if (bytes < 0x100) {
    *w++ = static_cast<char>(bytes);
  } else {
    *w++ = static_cast<char>(bytes >> 8);
    *w++ = static_cast<char>(bytes & 0xFF);
  }
  return w;
}

inline bool PairAt(const unsigned char* p, const unsigned char* end) {
  return end - p >= 2 && IsLeadByte(p[0]) && IsTrailByte(p[1]);
}

}  // namespace

std::uint16_t EncodeChar(char16_t c) { return kEncode.bytes[c]; }

void DecodeToUtf16(std::string_view bytes, std::u16string& out) {
  // At most one unit per byte.
  ascii::WidenBytes<1>(
      bytes, out,
      [](const unsigned char*& p, const unsigned char* end, char16_t* w) {
        *w++ = DecodeAt(p, end);
        return w;
      });
}

void EncodeFromUtf16(std::u16string_view text, std::string& out) {
  // At most two bytes per unit.
  ascii::NarrowUnits<2>(text, out,
                        [](const char16_t*& p, const char16_t* end, char* w) {
                          const char16_t c = *p++;
                          // A surrogate pair stands for a supplementary
                          // character, and none of those has a mapping: the
                          // pair becomes one '?'.
                          if (c >= 0xD800 && c <= 0xDBFF && p < end &&
                              *p >= 0xDC00 && *p <= 0xDFFF) {
                            ++p;
                          }
                          return Put(kEncode.bytes[c], w);
                        });
}

void DecodeToUtf8(std::string_view bytes, std::string& out) {
  // At most three bytes per byte (0x80 is U+20AC, a lone lead byte U+FFFD);
  // a pair writes four bytes but takes two.
  ascii::ConvertBytes<3>(
      bytes, out,
      [](const unsigned char*& p, const unsigned char* end, char* w) {
        while (PairAt(p, end)) {
          const Utf8Form& f = kUtf8.pairs[PairIndex(p[0], p[1])];
          std::memcpy(w, &f, sizeof f);
          w += f.length;
          p += 2;
        }
        if (p < end && *p >= 0x80) {
          w = utf8::EncodeOne(DecodeAt(p, end), w);
        }
        return w;
      });
}

namespace {

// Copies up to 16 ASCII bytes from |p| to |w| and returns how many were
// ASCII (16 when all were). Stores all 16 bytes: the caller has room for
// them and overwrites what was not ASCII. REQUIRES: 16 bytes readable at
// |p|.
inline std::size_t CopyAsciiBlock(const unsigned char* p, char* w) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
  const auto mask = static_cast<unsigned>(_mm_movemask_epi8(v));
  return mask == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(mask));
#else
  std::size_t n = 0;
  while (n < 16 && p[n] < 0x80) {
    w[n] = static_cast<char>(p[n]);
    ++n;
  }
  return n;
#endif
}

// One step of the general UTF-8 -> 936 loop: a block of ASCII, or one
// character beyond it. REQUIRES: p < end; 16 bytes of room at |w|.
inline char* EncodeStep(const unsigned char*& p, const unsigned char* end,
                        char* w) {
  if (end - p >= 16) {
    const std::size_t n = CopyAsciiBlock(p, w);
    p += n;
    w += n;
    if (n == 16)
      return w;
  } else if (*p < 0x80) {
    *w++ = static_cast<char>(*p++);
    return w;
  }
  // *p is 0x80 or above.
  if (end - p >= 3 && (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 &&
      (p[2] & 0xC0) == 0x80) {
    const unsigned c =
        (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    // Overlong forms and surrogates are left to the general decoder.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      p += 3;
      return Put(kEncode.bytes[c], w);
    }
  }
  char32_t c;
  p += utf8::DecodeOne(p, end, &c);
  return Put(
      c < 0x10000 ? kEncode.bytes[c] : static_cast<std::uint16_t>(kDefaultChar),
      w);
}

#if defined(__SSE2__)

// A window is the next 64 bytes of the text. Converting one reads up to
// kWindowReach bytes from its start.
constexpr std::size_t kWindow = 64;
constexpr std::size_t kWindowReach = kWindow + 16;

inline void Copy16(char* w, const unsigned char* p) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Copies |n| bytes from |p| to |w| sixteen at a time; up to 15 bytes after
// them are written too.
inline void CopyRunOf(char* w, const unsigned char* p, std::size_t n) {
  Copy16(w, p);
  for (std::size_t k = 16; k < n; k += 16) Copy16(w + k, p + k);
}

// Bits 0 to n - 1.
inline std::uint64_t LowBits(std::size_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// Of the first |limit| bytes of a window, how many end on a character
// boundary (a character that the limit cuts is left for the next window),
// with the leads past them cleared; 0 when those bytes hold anything but
// ASCII and the characters the leads start, each followed by its
// continuation bytes and only those. |long_leads| start three-byte
// characters, |short_leads| two-byte ones; |others| are the bytes beyond
// ASCII that neither lead nor continue. REQUIRES: 3 <= limit <= kWindow.
inline std::size_t WholeCharacters(std::size_t limit, std::uint64_t conts,
                                   std::uint64_t others,
                                   std::uint64_t& long_leads,
                                   std::uint64_t& short_leads) {
  std::size_t q = limit;
  const std::uint64_t cut = (long_leads & LowBits(q)) >> (q - 2);
  q -= (cut & 1) != 0 ? 2 : (cut >> 1) | (short_leads >> (q - 1) & 1);
  const std::uint64_t in = LowBits(q);
  long_leads &= in;
  short_leads &= in;
  const std::uint64_t expected =
      long_leads << 1 | long_leads << 2 | short_leads << 1;
  if ((others & in) != 0 || expected != (conts & in))
    return 0;
  return q;
}

// Converts the first |limit| bytes (at most a window) of the text at |p|
// when all they hold is ASCII and well-formed three-byte characters, or as
// many of them as end on a character boundary, and returns how many bytes
// were taken; returns 0, having written nothing that counts, for any other
// text. The characters' places come from bit masks of the window, so no
// step waits for the one before it to find where the next character
// starts. REQUIRES: kWindowReach bytes readable at |p|; 3 <= limit <=
// kWindow.
inline std::size_t EncodeWindow(const unsigned char* p, std::size_t limit,
                                char*& out) {
  const __m128i top4 = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i lead3 = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i top2 = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i cont = _mm_set1_epi8(static_cast<char>(0x80));
  std::uint64_t leads = 0;
  std::uint64_t conts = 0;
  std::uint64_t others = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i is_lead = _mm_cmpeq_epi8(_mm_and_si128(v, top4), lead3);
    const __m128i is_cont = _mm_cmpeq_epi8(_mm_and_si128(v, top2), cont);
    const auto shift = 16 * k;
    leads |= static_cast<std::uint64_t>(
                 static_cast<unsigned>(_mm_movemask_epi8(is_lead)))
             << shift;
    conts |= static_cast<std::uint64_t>(
                 static_cast<unsigned>(_mm_movemask_epi8(is_cont)))
             << shift;
    others |=
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
            _mm_andnot_si128(_mm_or_si128(is_lead, is_cont), v))))
        << shift;
  }
  std::uint64_t no_short_leads = 0;
  const std::size_t q =
      WholeCharacters(limit, conts, others, leads, no_short_leads);
  if (q == 0)
    return 0;

  char* w = out;
  std::size_t from = 0;  // The start of the ASCII run before the next lead.
  while (leads != 0) {
    const auto i = static_cast<std::size_t>(__builtin_ctzll(leads));
    leads &= leads - 1;
    CopyRunOf(w, p + from, i - from);
    w += i - from;
    const unsigned c =
        (p[i] & 0x0Fu) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu);
    // Overlong forms and surrogates are left to the general decoder.
    if (c < 0x800 || (c >> 11) == (0xD800 >> 11)) [[unlikely]]
      return 0;
    const std::uint16_t bytes = kEncode.bytes[c];
    // Nearly all three-byte characters that 936 has are pairs there; the
    // pair is the straight path through the loop.
    if (bytes >= 0x100) [[likely]] {
      const auto pair = static_cast<std::uint16_t>(bytes >> 8 | bytes << 8);
      std::memcpy(w, &pair, 2);
      w += 2;
    } else {
      *w++ = static_cast<char>(bytes);
    }
    from = i + 3;
  }
  CopyRunOf(w, p + from, q - from);
  out = w + (q - from);
  return q;
}

// Converts the text [p, end) to |w| a window at a time with |window|, where
// the window's text allows, and one character at a time elsewhere. Returns
// the end of what was written.
template <typename Window>
__attribute__((always_inline)) inline char* EncodeByWindows(
    const unsigned char* p, const unsigned char* const end, char* w,
    Window window) {
  const auto convert_windows = [&](
      const unsigned char*& at, const unsigned char* stop,
      const unsigned char* readable_end) __attribute__((always_inline)) {
    while (readable_end - at >= static_cast<std::ptrdiff_t>(kWindowReach) &&
           stop - at >= 3) {
      const std::size_t limit =
          std::min<std::size_t>(kWindow, static_cast<std::size_t>(stop - at));
      const std::size_t taken = window(at, limit, w);
      if (taken != 0) {
        at += taken;
        continue;
      }
      const unsigned char* const until = at + limit;
      while (at < until) w = EncodeStep(at, stop, w);
    }
  };
  convert_windows(p, end, end);
  // The last bytes, copied where a whole window may be read past them.
  if (p < end) {
    alignas(32) unsigned char tail[2 * kWindowReach] = {};
    const auto left = static_cast<std::size_t>(end - p);
    std::memcpy(tail, p, left);
    const unsigned char* t = tail;
    convert_windows(t, tail + left, tail + sizeof tail);
    p += t - tail;
  }
  while (p < end) w = EncodeStep(p, end, w);
  return w;
}

char* EncodeWithSse2(const unsigned char* p, const unsigned char* end,
                     char* w) {
  return EncodeByWindows(p, end, w, EncodeWindow);
}

#endif  // __SSE2__

// The AVX2 windows share the SSE2 windows' driver.
#if defined(__x86_64__) && defined(__SSE2__)

// For each set of bytes to drop from eight (bit i for byte i), the order
// of the bytes kept, for a byte shuffle.
struct KeepOrder {
  std::uint8_t order[256][8];
};
constexpr KeepOrder MakeKeepOrder() {
  KeepOrder t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((m >> i & 1) == 0)
        t.order[m][n++] = static_cast<std::uint8_t>(i);
    }
    while (n < 8) t.order[m][n++] = 0x80;
  }
  return t;
}
alignas(64) constexpr KeepOrder kKeepOrder = MakeKeepOrder();

using avx2::Mask64;

// Writes the first |q| bytes of the window at |p| to |w|, each character
// (at the bits of |leads|; three bytes long where |long_leads| has its bit,
// two otherwise) as what its code point in |code_at| encodes to, and
// returns the end of what was written. For windows where some character is
// not a pair in 936.
__attribute__((noinline)) char* PlaceEachCharacter(
    const unsigned char* p, std::size_t q, std::uint64_t leads,
    std::uint64_t long_leads, const std::uint16_t* code_at, char* w) {
  std::size_t from = 0;  // The start of the ASCII run before the next lead.
  for (; leads != 0; leads &= leads - 1) {
    const auto i = static_cast<std::size_t>(__builtin_ctzll(leads));
    CopyRunOf(w, p + from, i - from);
    w += i - from;
    w = Put(kEncode.bytes[code_at[i]], w);
    from = i + 2 + (long_leads >> i & 1);
  }
  CopyRunOf(w, p + from, q - from);
  return w + (q - from);
}

// EncodeWindow with AVX2, for windows of ASCII and well-formed three-byte
// characters, and with |kTwoByte| of two-byte characters too (a window of
// Chinese text seldom has them, and looking for them costs every window).
// A few vector steps find the characters, reject overlong forms and
// surrogates and work out the code point at every byte of the window; each
// character then takes only its table lookup and the store of its pair.
// Same contract as EncodeWindow.
template <bool kTwoByte>
SUBSCOUNT_AVX2 __attribute__((always_inline)) inline std::size_t
EncodeWindowAvx2(const unsigned char* p, std::size_t limit, char*& out) {
  const auto load = [p](std::size_t at) SUBSCOUNT_AVX2 {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
  };
  const __m256i a = load(0);
  const __m256i b = load(32);
  const __m256i top4 = _mm256_set1_epi8(static_cast<char>(0xF0));
  const __m256i lead3 = _mm256_set1_epi8(static_cast<char>(0xE0));
  const __m256i top2 = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i cont = _mm256_set1_epi8(static_cast<char>(0x80));
  // Signed, the leads of two-byte characters that are not overlong,
  // C2..DF, lie above C1 and below E0.
  const __m256i c1 = _mm256_set1_epi8(static_cast<char>(0xC1));
  const auto two = [&](__m256i v) SUBSCOUNT_AVX2 {
    return _mm256_and_si256(_mm256_cmpgt_epi8(v, c1),
                            _mm256_cmpgt_epi8(lead3, v));
  };
  const __m256i long_a = _mm256_cmpeq_epi8(_mm256_and_si256(a, top4), lead3);
  const __m256i long_b = _mm256_cmpeq_epi8(_mm256_and_si256(b, top4), lead3);
  const __m256i cont_a = _mm256_cmpeq_epi8(_mm256_and_si256(a, top2), cont);
  const __m256i cont_b = _mm256_cmpeq_epi8(_mm256_and_si256(b, top2), cont);
  std::uint64_t long_leads = Mask64(long_a, long_b);
  const std::uint64_t conts = Mask64(cont_a, cont_b);
  std::uint64_t others =
      Mask64(_mm256_andnot_si256(_mm256_or_si256(long_a, cont_a), a),
             _mm256_andnot_si256(_mm256_or_si256(long_b, cont_b), b));
  __m256i short_a = _mm256_setzero_si256();
  __m256i short_b = _mm256_setzero_si256();
  std::uint64_t short_leads = 0;
  if constexpr (kTwoByte) {
    short_a = two(a);
    short_b = two(b);
    short_leads = Mask64(short_a, short_b);
    // Without any, the window failed the three-byte form for other reasons.
    if (short_leads == 0)
      return 0;
    others &= ~short_leads;
  }
  const std::size_t q =
      WholeCharacters(limit, conts, others, long_leads, short_leads);
  if (q == 0)
    return 0;

  char* w = out;
  const std::uint64_t leads = long_leads | short_leads;
  if (leads == 0) {
    CopyRunOf(w, p, q);
    out = w + q;
    return q;
  }
  // Overlong forms (E0 80..9F) and surrogates (ED A0..BF) are left to the
  // general decoder. Signed, 80..9F is below A0.
  const __m256i ed = _mm256_set1_epi8(static_cast<char>(0xED));
  const __m256i a0 = _mm256_set1_epi8(static_cast<char>(0xA0));
  const auto bad = [&](__m256i v, __m256i next) SUBSCOUNT_AVX2 {
    const __m256i low = _mm256_cmpgt_epi8(a0, next);
    return _mm256_or_si256(_mm256_and_si256(low, _mm256_cmpeq_epi8(v, lead3)),
                           _mm256_andnot_si256(low, _mm256_cmpeq_epi8(v, ed)));
  };
  if ((Mask64(bad(a, load(1)), bad(b, load(33))) & long_leads) != 0)
    return 0;
  // The code point of a character that would start at each byte.
  alignas(32) std::uint16_t code_at[kWindow];
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  for (std::size_t g = 0; g < kWindow; g += 16) {
    const auto widen = [p, g](std::size_t k) SUBSCOUNT_AVX2 {
      return _mm256_cvtepu8_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + g + k)));
    };
    const __m256i b0 = widen(0);
    const __m256i b1 = _mm256_and_si256(widen(1), low6);
    // Shifted by 12 in 16 bits, the lead keeps only its low four bits.
    __m256i c =
        _mm256_or_si256(_mm256_slli_epi16(b0, 12),
                        _mm256_or_si256(_mm256_slli_epi16(b1, 6),
                                        _mm256_and_si256(widen(2), low6)));
    if constexpr (kTwoByte) {
      // Where a two-byte character starts, its code point instead.
      const __m256i half = g < 32 ? short_a : short_b;
      const __m128i is_short = (g & 16) == 0
                                   ? _mm256_castsi256_si128(half)
                                   : _mm256_extracti128_si256(half, 1);
      // A lead C2..DF keeps its low five bits under the same mask.
      const __m256i c2 =
          _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b0, low6), 6), b1);
      c = _mm256_blendv_epi8(c, c2, _mm256_cvtepi8_epi16(is_short));
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(code_at + g), c);
  }
  // The window less the last byte of every three-byte character, so that
  // each character has two bytes where its pair goes and the ASCII between
  // them is in place. Each store writes eight bytes at most eight past the
  // end of what it keeps, inside the room's slack.
  const std::uint64_t drop = ~(LowBits(q) & ~(long_leads << 2));
  char* o = w;
  for (std::size_t g = 0; g < kWindow; g += 8) {
    const auto m = static_cast<std::uint8_t>(drop >> g);
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + g));
    const __m128i order =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kKeepOrder.order[m]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(v, order));
    o += 8 - _mm_popcnt_u32(m);
  }
  // Then each pair in its place: a character moves back by one byte for
  // each three-byte character before it.
  std::size_t k = 0;
  for (std::uint64_t each = leads; each != 0; each = _blsr_u64(each)) {
    const auto i = static_cast<std::size_t>(_tzcnt_u64(each));
    const std::uint16_t bytes = kEncode.bytes[code_at[i]];
    // Nearly all such characters that 936 has are pairs there.
    if (bytes < 0x100) [[unlikely]] {
      out = PlaceEachCharacter(p, q, leads, long_leads, code_at, w);
      return q;
    }
    const auto pair = static_cast<std::uint16_t>(bytes >> 8 | bytes << 8);
    std::memcpy(w + i - k, &pair, 2);
    k += kTwoByte ? (long_leads >> i & 1) : 1;
  }
  out = o;
  return q;
}

// A window with two-byte characters, out of the main loop: such windows
// are rare in Chinese text.
SUBSCOUNT_AVX2 __attribute__((noinline)) std::size_t EncodeMixedWindowAvx2(
    const unsigned char* p, std::size_t limit, char*& out) {
  return EncodeWindowAvx2<true>(p, limit, out);
}

SUBSCOUNT_AVX2 char* EncodeWithAvx2(const unsigned char* p,
                                    const unsigned char* end, char* w) {
  return EncodeByWindows(
      p, end, w,
      [](const unsigned char* at, std::size_t limit, char*& out)
          SUBSCOUNT_AVX2 {
            const std::size_t taken = EncodeWindowAvx2<false>(at, limit, out);
            return taken != 0 ? taken : EncodeMixedWindowAvx2(at, limit, out);
          });
}

#endif  // __x86_64__ && __SSE2__

char* EncodeOneByOne(const unsigned char* p, const unsigned char* end,
                     char* w) {
  while (p < end) w = EncodeStep(p, end, w);
  return w;
}

std::vector<Utf8To936Kernel> DetectUtf8To936Kernels() {
  std::vector<Utf8To936Kernel> kernels{{"portable", &EncodeOneByOne}};
#if defined(__SSE2__)
  kernels.push_back({"sse2", &EncodeWithSse2});
#endif
#if defined(__x86_64__) && defined(__SSE2__)
  if (CpuHasAvx2Kernels())
    kernels.push_back({"avx2", &EncodeWithAvx2});
#endif
  return kernels;
}

const std::vector<Utf8To936Kernel>& Utf8To936Kernels() {
  static const std::vector<Utf8To936Kernel> kernels = DetectUtf8To936Kernels();
  return kernels;
}

Utf8To936Kernel::Fn BestUtf8To936Kernel() {
  static const Utf8To936Kernel::Fn best = Utf8To936Kernels().back().encode;
  return best;
}

}  // namespace

std::span<const Utf8To936Kernel> AvailableUtf8To936Kernels() {
  return Utf8To936Kernels();
}

void EncodeFromUtf8(std::string_view bytes, std::string& out) {
  EncodeFromUtf8With(BestUtf8To936Kernel(), bytes, out);
}

char* EncodeFromUtf8To(std::string_view bytes, char* w) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return BestUtf8To936Kernel()(p, p + bytes.size(), w);
}

void EncodeFromUtf8With(Utf8To936Kernel::Fn kernel, std::string_view bytes,
                        std::string& out) {
  // At most one byte out per byte in: two- and three-byte characters give
  // at most two, four-byte ones and ill-formed bytes give one; the slack
  // lets the kernels store sixteen bytes at a time.
  // An all-ASCII text is appended as it is, without making room first.
  const std::size_t prefix = ascii::PrefixLength(bytes.data(), bytes.size());
  if (prefix == bytes.size()) {
    out.append(bytes);
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + bytes.size() + kUtf8To936Slack);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  char* const w = kernel(p, p + bytes.size(), out.data() + start);
  out.resize(static_cast<std::size_t>(w - out.data()));
}

void Recode(std::string_view bytes, std::string& out) {
  // At most two bytes out per byte in (a lone byte may become a pair), and
  // 16 bytes of slack for the ASCII blocks.
  // An all-ASCII text is appended as it is, without making room first.
  const std::size_t prefix = ascii::PrefixLength(bytes.data(), bytes.size());
  if (prefix == bytes.size()) {
    out.append(bytes);
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + 2 * bytes.size() + 16);
  char* w = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    if (end - p >= 16) {
      const std::size_t n = CopyAsciiBlock(p, w);
      p += n;
      w += n;
      if (n == 16)
        continue;
    } else if (*p < 0x80) {
      *w++ = static_cast<char>(*p++);
      continue;
    }
    if constexpr (kEveryPairRoundTrips) {
      if (PairAt(p, end)) {
        w[0] = static_cast<char>(p[0]);
        w[1] = static_cast<char>(p[1]);
        w += 2;
        p += 2;
        continue;
      }
    }
    w = Put(kEncode.bytes[DecodeAt(p, end)], w);
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

namespace {

// For each byte on its own: whether it encodes back to itself (ASCII, and
// the single bytes of the table that round-trip, 0x80 among them).
constexpr std::array<bool, 256> MakeSingleRoundTrips() {
  std::array<bool, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    t[b] = !IsLeadByte(static_cast<unsigned char>(b)) &&
           kEncode.bytes[kCp936SingleByte[b]] == b;
  }
  return t;
}
constexpr std::array<bool, 256> kSingleRoundTrips = MakeSingleRoundTrips();

}  // namespace

constexpr bool EverySingleRoundTrips() {
  for (unsigned b = 0; b < 256; ++b) {
    if (!IsLeadByte(static_cast<unsigned char>(b)) && !kSingleRoundTrips[b])
      return false;
  }
  return true;
}

bool WellFormedRecodesToItself() {
  return kEveryPairRoundTrips && EverySingleRoundTrips();
}

bool RecodesToItself(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    if (end - p >= 16) {
      const std::size_t n =
          ascii::PrefixLength(reinterpret_cast<const char*>(p), 16);
      p += n;
      if (n == 16)
        continue;
    } else if (*p < 0x80) {
      ++p;
      continue;
    }
    if (IsLeadByte(*p)) {
      if (end - p < 2 || !IsTrailByte(p[1]))
        return false;
      if constexpr (!kEveryPairRoundTrips) {
        const std::size_t i = PairIndex(p[0], p[1]);
        if (kEncode.bytes[kCp936DoubleByte[i]] != PairBytes(i))
          return false;
      }
      p += 2;
    } else {
      if (!kSingleRoundTrips[*p])
        return false;
      ++p;
    }
  }
  return true;
}

}  // namespace subscount::cp936
