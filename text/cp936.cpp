#include "text/cp936.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "text/ascii.h"
#include "text/codepage.h"
#include "text/cp936_internal.h"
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

namespace internal {

const std::uint16_t* EncodeTable() { return kEncode.bytes; }

}  // namespace internal

namespace {

// One step of the portable UTF-8 -> 936 loop, the reference for the
// vector kernels: one character. REQUIRES: p < end.
inline char* EncodeStep(const unsigned char*& p, const unsigned char* end,
                        char* w) {
  if (*p < 0x80) {
    *w++ = static_cast<char>(*p++);
    return w;
  }
  char32_t c;
  p += utf8::DecodeOne(p, end, &c);
  return Put(
      c < 0x10000 ? kEncode.bytes[c] : static_cast<std::uint16_t>(kDefaultChar),
      w);
}

char* EncodeOneByOne(const unsigned char* p, const unsigned char* end,
                     char* w) {
  while (p < end) w = EncodeStep(p, end, w);
  return w;
}

std::vector<Utf8To936Kernel> DetectUtf8To936Kernels() {
  std::vector<Utf8To936Kernel> kernels{{"portable", &EncodeOneByOne}};
  internal::AppendUtf8To936Kernels(kernels);
  return kernels;
}

const std::vector<Utf8To936Kernel>& Utf8To936Kernels() {
  static const std::vector<Utf8To936Kernel> kernels = DetectUtf8To936Kernels();
  return kernels;
}

Utf8To936Kernel::Fn BestUtf8To936Kernel() {
  return &internal::EncodeWithBestTarget;
}

}  // namespace

std::span<const Utf8To936Kernel> AvailableUtf8To936Kernels() {
  return Utf8To936Kernels();
}

void EncodeFromUtf8(std::string_view bytes, std::string& out) {
  EncodeFromUtf8With(BestUtf8To936Kernel(), bytes, out);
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
  // At most two bytes out per byte in (a lone byte may become a pair); an
  // ASCII run may be stored whole past where it ends.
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
    if (*p < 0x80) {
      // At most as many bytes are stored as are left, and no more have
      // been written than twice those read.
      const std::size_t n =
          ascii::CopyRun(reinterpret_cast<const char*>(p),
                         static_cast<std::size_t>(end - p), w);
      p += n;
      w += n;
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
    if (*p < 0x80) {
      p += ascii::PrefixLength(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(end - p));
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
