#include "text/cp936.h"

#include <cstddef>

#include "text/ascii.h"
#include "text/utf8.h"

namespace subscount::cp936 {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr unsigned kFirstLead = 0x81;
constexpr unsigned kFirstTrail = 0x40;
constexpr unsigned kTrailSpan = 0xFE - kFirstTrail + 1;

struct Cp936EncodeException {
  char16_t c;
  std::uint16_t bytes;
};

#include "text/cp936_table.inc"

static_assert(sizeof(kCp936DoubleByte) / sizeof(kCp936DoubleByte[0]) ==
              (0xFE - kFirstLead + 1) * kTrailSpan);

// The encode table: the bytes of every BMP code unit, '?' for no mapping.
struct EncodeTable {
  std::uint16_t bytes[0x10000];
};

constexpr EncodeTable BuildEncodeTable() {
  EncodeTable t{};
  for (auto& e : t.bytes) e = static_cast<std::uint16_t>(kDefaultChar);
  // The inverse of the decode tables; going backwards leaves the first byte
  // sequence (single bytes before pairs) that decodes to a character.
  constexpr std::size_t kPairs =
      sizeof(kCp936DoubleByte) / sizeof(kCp936DoubleByte[0]);
  for (std::size_t i = kPairs; i-- > 0;) {
    if (kCp936DoubleByte[i] == kReplacement)
      continue;
    t.bytes[kCp936DoubleByte[i]] = static_cast<std::uint16_t>(
        (kFirstLead + i / kTrailSpan) << 8 | (kFirstTrail + i % kTrailSpan));
  }
  for (std::size_t b = 256; b-- > 0;) {
    if (kCp936SingleByte[b] == kReplacement)
      continue;
    t.bytes[kCp936SingleByte[b]] = static_cast<std::uint16_t>(b);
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
static_assert(kEncode.bytes[kReplacement] < 0x100);

inline char16_t DecodeAt(const unsigned char*& p, const unsigned char* end) {
  const unsigned b = *p;
  if (IsLeadByte(static_cast<unsigned char>(b))) {
    if (end - p >= 2 && IsTrailByte(p[1])) {
      const char16_t c = kCp936DoubleByte[(b - kFirstLead) * kTrailSpan +
                                          (p[1] - kFirstTrail)];
      p += 2;
      return c;
    }
    ++p;
    return kReplacement;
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

}  // namespace

char16_t DecodeByte(unsigned char b) { return kCp936SingleByte[b]; }

char16_t DecodePair(unsigned char lead, unsigned char trail) {
  if (!IsLeadByte(lead) || !IsTrailByte(trail))
    return kReplacement;
  return kCp936DoubleByte[(lead - kFirstLead) * kTrailSpan +
                          (trail - kFirstTrail)];
}

std::uint16_t EncodeChar(char16_t c) { return kEncode.bytes[c]; }

void DecodeToUtf16(std::string_view bytes, std::u16string& out) {
  // At most one unit per byte.
  const std::size_t start = out.size();
  out.resize(start + bytes.size());
  char16_t* w = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      const std::size_t n =
          ascii::WidenRun(reinterpret_cast<const char*>(p),
                          static_cast<std::size_t>(end - p), w);
      p += n;
      w += n;
      continue;
    }
    *w++ = DecodeAt(p, end);
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

void EncodeFromUtf16(std::u16string_view text, std::string& out) {
  // At most two bytes per unit.
  const std::size_t start = out.size();
  out.resize(start + 2 * text.size());
  char* w = out.data() + start;
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      const std::size_t n =
          ascii::NarrowRun(p, static_cast<std::size_t>(end - p), w);
      p += n;
      w += n;
      continue;
    }
    const char16_t c = *p++;
    // A surrogate pair stands for a supplementary character, and none of
    // those has a mapping: the pair becomes one '?'.
    if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
      ++p;
    }
    w = Put(kEncode.bytes[c], w);
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

void DecodeToUtf8(std::string_view bytes, std::string& out) {
  // At most three bytes per byte (0x80 is U+20AC, a lone lead byte is
  // U+FFFD).
  const std::size_t start = out.size();
  out.resize(start + 3 * bytes.size());
  char* w = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      const std::size_t n =
          ascii::CopyRun(reinterpret_cast<const char*>(p),
                         static_cast<std::size_t>(end - p), w);
      p += n;
      w += n;
      continue;
    }
    w = utf8::EncodeOne(DecodeAt(p, end), w);
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

void EncodeFromUtf8(std::string_view bytes, std::string& out) {
  // At most one byte per byte: two- and three-byte characters give at most
  // two, four-byte ones and ill-formed bytes give one.
  const std::size_t start = out.size();
  out.resize(start + bytes.size());
  char* w = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      const std::size_t n =
          ascii::CopyRun(reinterpret_cast<const char*>(p),
                         static_cast<std::size_t>(end - p), w);
      p += n;
      w += n;
      continue;
    }
    char32_t c;
    p += utf8::DecodeOne(p, end, &c);
    w = Put(c < 0x10000 ? kEncode.bytes[c]
                        : static_cast<std::uint16_t>(kDefaultChar),
            w);
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

void Recode(std::string_view bytes, std::string& out) {
  // At most two bytes per byte.
  const std::size_t start = out.size();
  out.resize(start + 2 * bytes.size());
  char* w = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      const std::size_t n =
          ascii::CopyRun(reinterpret_cast<const char*>(p),
                         static_cast<std::size_t>(end - p), w);
      p += n;
      w += n;
      continue;
    }
    w = Put(kEncode.bytes[DecodeAt(p, end)], w);
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

}  // namespace subscount::cp936
