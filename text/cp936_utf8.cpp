// The UTF-8 -> 936 kernels: one Highway source compiled for every target
// (foreach_target.h re-includes this file once per target). The text is
// converted a 64-byte window at a time where it holds only ASCII and
// well-formed two- and three-byte characters, and one character at a time
// elsewhere.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/cp936.h"
#include "text/cp936_internal.h"
#include "text/utf8.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "text/cp936_utf8.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "text/simd_bits-inl.h"
#include "text/simd_targets.h"

#ifndef SUBSCOUNT_TEXT_CP936_UTF8_ONCE_
#define SUBSCOUNT_TEXT_CP936_UTF8_ONCE_
namespace subscount::cp936 {
namespace {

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

}  // namespace
}  // namespace subscount::cp936
#endif  // SUBSCOUNT_TEXT_CP936_UTF8_ONCE_

HWY_BEFORE_NAMESPACE();
namespace subscount::cp936::HWY_NAMESPACE {
namespace {
namespace hn = hwy::HWY_NAMESPACE;
using simd::HWY_NAMESPACE::MaskBits;
using simd::HWY_NAMESPACE::PopCount;
using simd::HWY_NAMESPACE::WordTag;

using Block16 = hn::CappedTag<std::uint8_t, 16>;

HWY_INLINE char* Put(std::uint16_t bytes, char* w) {
  if (bytes < 0x100) {
    *w++ = static_cast<char>(bytes);
  } else {
    *w++ = static_cast<char>(bytes >> 8);
    *w++ = static_cast<char>(bytes & 0xFF);
  }
  return w;
}

// Copies up to 16 ASCII bytes from |p| to |w| and returns how many were
// ASCII (16 when all were). Stores all 16 bytes: the caller has room for
// them and overwrites what was not ASCII. REQUIRES: 16 bytes readable at
// |p|.
HWY_INLINE std::size_t CopyAsciiBlock(const unsigned char* p, char* w) {
  const Block16 d;
  const hn::RebindToSigned<Block16> di;
  const std::size_t n = hn::Lanes(d);
  std::size_t done = 0;
  for (; done < 16; done += n) {
    const auto v = hn::LoadU(d, p + done);
    hn::StoreU(v, d, reinterpret_cast<std::uint8_t*>(w) + done);
    const intptr_t at =
        hn::FindFirstTrue(di, hn::Lt(hn::BitCast(di, v), hn::Zero(di)));
    if (at >= 0)
      return done + static_cast<std::size_t>(at);
  }
  return 16;
}

// One step of the general UTF-8 -> 936 loop: a block of ASCII, or one
// character beyond it. REQUIRES: p < end; 16 bytes of room at |w|.
HWY_INLINE char* EncodeStep(const std::uint16_t* encode,
                            const unsigned char*& p, const unsigned char* end,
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
      return Put(encode[c], w);
    }
  }
  char32_t c;
  p += utf8::DecodeOne(p, end, &c);
  return Put(c < 0x10000 ? encode[c] : static_cast<std::uint16_t>(kDefaultChar),
             w);
}

// A window is the next 64 bytes of the text. Converting one reads up to
// kWindowReach bytes from its start.
constexpr std::size_t kWindow = 64;
constexpr std::size_t kWindowReach = kWindow + 16;

// Copies |n| bytes from |p| to |w| sixteen at a time; up to 15 bytes after
// them are written too.
HWY_INLINE void CopyRunOf(char* w, const unsigned char* p, std::size_t n) {
  const Block16 d;
  const std::size_t step = hn::Lanes(d);
  auto* out = reinterpret_cast<std::uint8_t*>(w);
  std::size_t k = 0;
  do {
    hn::StoreU(hn::LoadU(d, p + k), d, out + k);
    k += step;
  } while (k < n || k < 16);
}

// Bits 0 to n - 1.
HWY_INLINE std::uint64_t LowBits(std::size_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// Of the first |limit| bytes of a window, how many end on a character
// boundary (a character that the limit cuts is left for the next window),
// with the leads past them cleared; 0 when those bytes hold anything but
// ASCII and the characters the leads start, each followed by its
// continuation bytes and only those. |long_leads| start three-byte
// characters, |short_leads| two-byte ones; |others| are the bytes beyond
// ASCII that neither lead nor continue. REQUIRES: 3 <= limit <= kWindow.
HWY_INLINE std::size_t WholeCharacters(std::size_t limit, std::uint64_t conts,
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

// Writes the first |q| bytes of the window at |p| to |w|, each character
// (at the bits of |leads|; three bytes long where |long_leads| has its bit,
// two otherwise) as what its code point in |code_at| encodes to, and
// returns the end of what was written. For windows where some character is
// not a pair in 936.
HWY_NOINLINE char* PlaceEachCharacter(const std::uint16_t* encode,
                                      const unsigned char* p, std::size_t q,
                                      std::uint64_t leads,
                                      std::uint64_t long_leads,
                                      const std::uint16_t* code_at, char* w) {
  std::size_t from = 0;  // The start of the ASCII run before the next lead.
  for (; leads != 0; leads &= leads - 1) {
    const auto i = static_cast<std::size_t>(__builtin_ctzll(leads));
    CopyRunOf(w, p + from, i - from);
    w += i - from;
    w = Put(encode[code_at[i]], w);
    from = i + 2 + (long_leads >> i & 1);
  }
  CopyRunOf(w, p + from, q - from);
  return w + (q - from);
}

// Writes the bytes of the first 64 at |p| whose bit in |drop| is clear to
// |o|, in order, and returns the end of them. Up to eight bytes past the
// end may be written.
HWY_INLINE char* CompactWindow(const unsigned char* p, std::uint64_t drop,
                               char* o) {
#if HWY_TARGET == HWY_AVX3_DL
  // VBMI2 compresses the whole window in one step; a masked store writes
  // only the bytes kept.
  const WordTag d;
  if constexpr (hn::MaxLanes(d) == 64) {
    const std::uint64_t keep = ~drop;
    std::uint8_t keep_bytes[8];
    std::memcpy(keep_bytes, &keep, sizeof keep);
    const auto mask = hn::LoadMaskBits(d, keep_bytes);
    const std::size_t count = PopCount(keep);
    hn::BlendedStore(hn::Compress(hn::LoadU(d, p), mask), hn::FirstN(d, count),
                     d, reinterpret_cast<std::uint8_t*>(o));
    return o + count;
  }
#endif
#if HWY_TARGET == HWY_SCALAR
  for (std::size_t i = 0; i < kWindow; ++i) {
    if ((drop >> i & 1) == 0)
      *o++ = static_cast<char>(p[i]);
  }
  return o;
#else
  const hn::FixedTag<std::uint8_t, 8> d8;
  for (std::size_t g = 0; g < kWindow; g += 8) {
    const auto m = static_cast<std::uint8_t>(drop >> g);
    const auto order = hn::LoadU(d8, kKeepOrder.order[m]);
    hn::StoreU(hn::TableLookupBytesOr0(hn::LoadU(d8, p + g), order), d8,
               reinterpret_cast<std::uint8_t*>(o));
    o += 8 - PopCount(m);
  }
  return o;
#endif
}

// Converts the first |limit| bytes (at most a window) of the text at |p|
// when all they hold is ASCII and well-formed three-byte characters (and
// with |kTwoByte| two-byte ones too: a window of Chinese text seldom has
// them, and looking for them costs every window), or as many of them as end
// on a character boundary, and returns how many bytes were taken; returns
// 0, having written nothing that counts, for any other text. A few vector
// steps find the characters, reject overlong forms and surrogates and work
// out the code point at every byte of the window; each character then
// takes only its table lookup and the store of its pair. REQUIRES:
// kWindowReach bytes readable at |p|; 3 <= limit <= kWindow.
template <bool kTwoByte>
HWY_INLINE std::size_t EncodeWindow(const std::uint16_t* encode,
                                    const unsigned char* p, std::size_t limit,
                                    char*& out) {
  const hn::RebindToSigned<WordTag> d;
  const std::size_t n = hn::Lanes(d);
  const auto* bytes = reinterpret_cast<const std::int8_t*>(p);
  const auto top4 = hn::Set(d, static_cast<std::int8_t>(0xF0));
  const auto lead3 = hn::Set(d, static_cast<std::int8_t>(0xE0));
  const auto top2 = hn::Set(d, static_cast<std::int8_t>(0xC0));
  const auto cont = hn::Set(d, static_cast<std::int8_t>(0x80));
  // Signed, the leads of two-byte characters that are not overlong,
  // C2..DF, lie above C1 and below E0.
  const auto c1 = hn::Set(d, static_cast<std::int8_t>(0xC1));
  const auto zero = hn::Zero(d);
  std::uint64_t long_leads = 0;
  std::uint64_t conts = 0;
  std::uint64_t high = 0;
  std::uint64_t short_leads = 0;
  for (std::size_t k = 0; k < kWindow; k += n) {
    const auto v = hn::LoadU(d, bytes + k);
    long_leads |= MaskBits(d, hn::Eq(hn::And(v, top4), lead3)) << k;
    conts |= MaskBits(d, hn::Eq(hn::And(v, top2), cont)) << k;
    high |= MaskBits(d, hn::Lt(v, zero)) << k;
    if constexpr (kTwoByte)
      short_leads |= MaskBits(d, hn::And(hn::Gt(v, c1), hn::Lt(v, lead3))) << k;
  }
  std::uint64_t others = high & ~(long_leads | conts);
  if constexpr (kTwoByte) {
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
  const auto ed = hn::Set(d, static_cast<std::int8_t>(0xED));
  const auto a0 = hn::Set(d, static_cast<std::int8_t>(0xA0));
  std::uint64_t bad = 0;
  for (std::size_t k = 0; k < kWindow; k += n) {
    const auto v = hn::LoadU(d, bytes + k);
    const auto low = hn::Lt(hn::LoadU(d, bytes + k + 1), a0);
    bad |= MaskBits(d, hn::Or(hn::And(low, hn::Eq(v, lead3)),
                              hn::AndNot(low, hn::Eq(v, ed))))
           << k;
  }
  if ((bad & long_leads) != 0)
    return 0;
  // The code point of a character that would start at each byte.
  const hn::CappedTag<std::uint16_t, kWindow> d16;
  const hn::Rebind<std::uint8_t, decltype(d16)> d8;
  const std::size_t n16 = hn::Lanes(d16);
  HWY_ALIGN std::uint16_t code_at[kWindow];
  const auto low6 = hn::Set(d16, 0x3F);
  for (std::size_t g = 0; g < kWindow; g += n16) {
    const auto widen = [&](std::size_t k) HWY_ATTR {
      return hn::PromoteTo(d16, hn::LoadU(d8, p + g + k));
    };
    const auto b0 = widen(0);
    const auto b1 = hn::And(widen(1), low6);
    // Shifted by 12 in 16 bits, the lead keeps only its low four bits.
    auto c = hn::Or(hn::ShiftLeft<12>(b0),
                    hn::Or(hn::ShiftLeft<6>(b1), hn::And(widen(2), low6)));
    if constexpr (kTwoByte) {
      // Where a two-byte character starts, its code point instead: a lead
      // C2..DF keeps its low five bits under the same mask.
      const auto is_short = hn::And(hn::Gt(b0, hn::Set(d16, 0xC1)),
                                    hn::Lt(b0, hn::Set(d16, 0xE0)));
      const auto c2 = hn::Or(hn::ShiftLeft<6>(hn::And(b0, low6)), b1);
      c = hn::IfThenElse(is_short, c2, c);
    }
    hn::Store(c, d16, code_at + g);
  }
  // The window less the last byte of every three-byte character, so that
  // each character has two bytes where its pair goes and the ASCII between
  // them is in place. The stores write at most eight bytes past the end of
  // what they keep, inside the room's slack.
  char* const o = CompactWindow(p, ~(LowBits(q) & ~(long_leads << 2)), w);
  // Then each pair in its place: a character moves back by one byte for
  // each three-byte character before it.
  std::size_t k = 0;
  for (std::uint64_t each = leads; each != 0; each &= each - 1) {
    const auto i = static_cast<std::size_t>(__builtin_ctzll(each));
    const std::uint16_t pair_bytes = encode[code_at[i]];
    // Nearly all such characters that 936 has are pairs there.
    if (pair_bytes < 0x100) [[unlikely]] {
      out = PlaceEachCharacter(encode, p, q, leads, long_leads, code_at, w);
      return q;
    }
    const auto pair =
        static_cast<std::uint16_t>(pair_bytes >> 8 | pair_bytes << 8);
    std::memcpy(w + i - k, &pair, 2);
    k += kTwoByte ? (long_leads >> i & 1) : 1;
  }
  out = o;
  return q;
}

// What converting a window took from the text and where its output ends.
struct WindowDone {
  std::size_t taken;
  char* end;
};

// A window with two-byte characters, out of the main loop: such windows
// are rare in Chinese text. Returns its result rather than moving a
// pointer of the caller's, which would keep that pointer in memory.
HWY_NOINLINE WindowDone EncodeMixedWindow(const std::uint16_t* encode,
                                          const unsigned char* p,
                                          std::size_t limit, char* w) {
  const std::size_t taken = EncodeWindow<true>(encode, p, limit, w);
  return {taken, w};
}

HWY_INLINE std::size_t EncodeAnyWindow(const std::uint16_t* encode,
                                       const unsigned char* p,
                                       std::size_t limit, char*& out) {
  const std::size_t taken = EncodeWindow<false>(encode, p, limit, out);
  if (taken != 0)
    return taken;
  const WindowDone mixed = EncodeMixedWindow(encode, p, limit, out);
  out = mixed.end;
  return mixed.taken;
}

}  // namespace

// Converts the text [p, end) to |w| a window at a time where the window's
// text allows, and one character at a time elsewhere. Returns the end of
// what was written.
char* EncodeByWindows(const unsigned char* p, const unsigned char* const end,
                      char* w) {
  const std::uint16_t* const encode = internal::EncodeTable();
  // The pointers are locals of the loop, kept in registers.
  const auto convert_windows = [&](const unsigned char*& from,
                                   const unsigned char* stop,
                                   const unsigned char* readable_end) HWY_ATTR {
    const unsigned char* at = from;
    char* o = w;
    // A copy of the table's address too: a byte stored through |o| might
    // otherwise have changed the captured one.
    const std::uint16_t* const table = encode;
    while (readable_end - at >= static_cast<std::ptrdiff_t>(kWindowReach) &&
           stop - at >= 3) {
      const std::size_t limit =
          std::min<std::size_t>(kWindow, static_cast<std::size_t>(stop - at));
      const std::size_t taken = EncodeAnyWindow(table, at, limit, o);
      if (taken != 0) {
        at += taken;
        continue;
      }
      const unsigned char* const until = at + limit;
      while (at < until) o = EncodeStep(table, at, stop, o);
    }
    from = at;
    w = o;
  };
  convert_windows(p, end, end);
  // The last bytes, copied where a whole window may be read past them.
  if (p < end) {
    alignas(64) unsigned char tail[2 * kWindowReach] = {};
    const auto left = static_cast<std::size_t>(end - p);
    std::memcpy(tail, p, left);
    const unsigned char* t = tail;
    convert_windows(t, tail + left, tail + sizeof tail);
    p += t - tail;
  }
  while (p < end) w = EncodeStep(encode, p, end, w);
  return w;
}

}  // namespace subscount::cp936::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace subscount::cp936 {
HWY_EXPORT(EncodeByWindows);

namespace internal {

char* EncodeWithBestTarget(const unsigned char* p, const unsigned char* end,
                           char* w) {
  return HWY_DYNAMIC_DISPATCH(EncodeByWindows)(p, end, w);
}

void AppendUtf8To936Kernels(std::vector<Utf8To936Kernel>& kernels) {
  simd::AppendTargets(HWY_DISPATCH_TABLE(EncodeByWindows), kernels);
}

}  // namespace internal
}  // namespace subscount::cp936
#endif  // HWY_ONCE
