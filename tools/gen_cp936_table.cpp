// Writes text/cp936_table.inc: the decode tables of Windows code page 936 and
// the encodings that are not simply the inverse of those tables, all read
// from ICU's windows-936-2000 converter with fallback mappings switched on.
//
// Usage: gen_cp936_table [OUTPUT_FILE]   (standard output when omitted)
//
// The decoder in text/cp936.cpp hard-codes the byte structure of the code
// page (lead bytes 0x81-0xFE, trail bytes 0x40-0x7E and 0x80-0xFE, a lead
// byte before any other byte decodes to U+FFFD on its own). This program
// checks that ICU agrees with that structure and fails loudly if it does not.
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr int kFirstLead = 0x81;
constexpr int kLastLead = 0xFE;
constexpr int kFirstTrail = 0x40;
constexpr int kLastTrail = 0xFE;
constexpr int kTrailSpan = kLastTrail - kFirstTrail + 1;
constexpr int kLeadSpan = kLastLead - kFirstLead + 1;

bool IsLead(int b) { return b >= kFirstLead && b <= kLastLead; }
bool IsTrail(int b) { return b >= kFirstTrail && b <= kLastTrail && b != 0x7F; }

[[noreturn]] void Fail(const std::string& what) {
  std::cerr << "gen_cp936_table: " << what << "\n";
  std::exit(1);
}

std::string Hex(unsigned v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", width, v);
  return buf;
}

// Records that ICU found nothing to map a character to, and writes nothing.
void FlagUnmappable(const void* context, UConverterFromUnicodeArgs* /*args*/,
                    const UChar* /*units*/, int32_t /*length*/,
                    UChar32 /*code_point*/, UConverterCallbackReason reason,
                    UErrorCode* error) {
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL ||
      reason == UCNV_IRREGULAR) {
    *const_cast<bool*>(static_cast<const bool*>(context)) = true;
    *error = U_ZERO_ERROR;
  }
}

class Icu936 {
 public:
  Icu936() {
    UErrorCode error = U_ZERO_ERROR;
    decoder_ = ucnv_open("windows-936-2000", &error);
    encoder_ = ucnv_open("windows-936-2000", &error);
    if (U_FAILURE(error))
      Fail(std::string("ucnv_open: ") + u_errorName(error));
    ucnv_setFallback(decoder_, true);
    ucnv_setFallback(encoder_, true);
    ucnv_setFromUCallBack(encoder_, FlagUnmappable, &unmappable_, nullptr,
                          nullptr, &error);
    if (U_FAILURE(error))
      Fail("ucnv_setFromUCallBack failed");
  }
  ~Icu936() {
    ucnv_close(decoder_);
    ucnv_close(encoder_);
  }
  Icu936(const Icu936&) = delete;
  Icu936& operator=(const Icu936&) = delete;

  std::u16string Decode(const std::string& bytes) {
    UChar out[16];
    UErrorCode error = U_ZERO_ERROR;
    ucnv_resetToUnicode(decoder_);
    int32_t n = ucnv_toUChars(decoder_, out, 16, bytes.data(),
                              static_cast<int32_t>(bytes.size()), &error);
    if (U_FAILURE(error))
      Fail("ucnv_toUChars failed");
    return std::u16string(reinterpret_cast<const char16_t*>(out),
                          static_cast<size_t>(n));
  }

  // Returns false when ICU has no mapping (round-trip or best-fit).
  bool Encode(UChar32 c, std::string* bytes) {
    UChar units[2];
    int32_t length = 0;
    if (c < 0x10000) {
      units[length++] = static_cast<UChar>(c);
    } else {
      units[length++] = static_cast<UChar>(0xD7C0 + (c >> 10));
      units[length++] = static_cast<UChar>(0xDC00 | (c & 0x3FF));
    }
    char out[16];
    UErrorCode error = U_ZERO_ERROR;
    unmappable_ = false;
    ucnv_resetFromUnicode(encoder_);
    int32_t n = ucnv_fromUChars(encoder_, out, 16, units, length, &error);
    if (U_FAILURE(error))
      Fail("ucnv_fromUChars failed");
    bytes->assign(out, static_cast<size_t>(n));
    return !unmappable_;
  }

 private:
  UConverter* decoder_ = nullptr;
  UConverter* encoder_ = nullptr;
  bool unmappable_ = false;
};

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  Icu936 icu;

  // Single bytes.
  std::vector<char16_t> single(256);
  for (int b = 0; b < 256; ++b) {
    std::u16string u = icu.Decode(Bytes({b}));
    if (u.size() != 1)
      Fail("byte " + Hex(b, 2) + " does not decode to one unit");
    single[b] = u[0];
    if (u[0] >= 0xD800 && u[0] <= 0xDFFF)
      Fail("byte decodes to a surrogate");
    if (b < 0x80 && u[0] != b)
      Fail("byte " + Hex(b, 2) + " is not ASCII");
    if (IsLead(b) != (u[0] == kReplacement)) {
      Fail("byte " + Hex(b, 2) + " alone does not decode as expected");
    }
  }

  // Double bytes, and the structure the decoder relies on.
  std::vector<char16_t> pairs(kLeadSpan * kTrailSpan, kReplacement);
  for (int lead = 0; lead < 256; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      std::u16string u = icu.Decode(Bytes({lead, trail}));
      std::string where = Hex(lead, 2) + " " + Hex(trail, 2);
      if (IsLead(lead) && IsTrail(trail)) {
        if (u.size() != 1)
          Fail(where + " is not one character");
        if (u[0] >= 0xD800 && u[0] <= 0xDFFF)
          Fail(where + " is a surrogate");
        pairs[(lead - kFirstLead) * kTrailSpan + (trail - kFirstTrail)] = u[0];
      } else {
        std::u16string expected = {single[lead], single[trail]};
        if (u != expected)
          Fail(where + " is not two single characters");
      }
    }
  }

  // Encoding: what ICU gives for every code point.
  std::vector<std::uint16_t> encode(0x10000, 0x3F);
  std::vector<bool> mapped(0x10000, false);
  std::string bytes;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    bool ok = icu.Encode(c, &bytes);
    if (!ok) {
      if (!bytes.empty())
        Fail("partial output for an unmappable character");
      continue;
    }
    if (c >= 0x10000)
      Fail("supplementary code point " + Hex(c, 6) + " maps");
    auto b0 = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1 && !IsLead(b0)) {
      encode[c] = b0;
    } else if (bytes.size() == 2 && IsLead(b0) &&
               IsTrail(static_cast<unsigned char>(bytes[1]))) {
      encode[c] = static_cast<std::uint16_t>(
          b0 << 8 | static_cast<unsigned char>(bytes[1]));
    } else {
      Fail("odd encoding of " + Hex(c, 4));
    }
    mapped[c] = true;
  }

  // The encoder starts from the inverse of the decode tables (the first byte
  // sequence that decodes to a character, single bytes before pairs) and then
  // applies these exceptions: best-fit mappings, and decode-only mappings that
  // ICU does not use when encoding.
  std::vector<std::uint16_t> inverse(0x10000, 0x3F);
  for (int i = kLeadSpan * kTrailSpan - 1; i >= 0; --i) {
    if (pairs[i] == kReplacement)
      continue;
    int lead = kFirstLead + i / kTrailSpan;
    int trail = kFirstTrail + i % kTrailSpan;
    inverse[pairs[i]] = static_cast<std::uint16_t>(lead << 8 | trail);
  }
  for (int b = 255; b >= 0; --b) {
    if (single[b] != kReplacement)
      inverse[single[b]] = static_cast<std::uint16_t>(b);
  }
  std::vector<std::pair<unsigned, unsigned>> exceptions;
  int round_trip = 0;
  for (unsigned c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    if (inverse[c] != encode[c])
      exceptions.emplace_back(c, encode[c]);
    if (mapped[c] && inverse[c] == encode[c])
      ++round_trip;
  }

  std::ostringstream o;
  o << "// Generated by tools/gen_cp936_table.cpp from ICU's windows-936-2000 "
       "converter. Do not edit.\n";
  o << "// ICU " << U_ICU_VERSION << ": " << round_trip
    << " characters decode and encode back, " << exceptions.size()
    << " encode otherwise.\n\n";
  o << "// Bytes 0x00-0xFF on their own. A lead byte (0x81-0xFE) here is one\n"
       "// that is not followed by a trail byte.\n";
  o << "inline constexpr char16_t kCp936SingleByte[256] = {\n";
  for (int b = 0; b < 256; ++b) {
    o << (b % 8 == 0 ? "    " : " ") << Hex(single[b], 4) << ",";
    if (b % 8 == 7 || b == 255)
      o << "\n";
  }
  o << "};\n\n";
  o << "// Lead byte 0x81-0xFE by trail byte 0x40-0xFE; column 0x7F is "
       "unused.\n";
  o << "inline constexpr char16_t kCp936DoubleByte[" << kLeadSpan << " * "
    << kTrailSpan << "] = {\n";
  for (int lead = 0; lead < kLeadSpan; ++lead) {
    o << "    // " << Hex(kFirstLead + lead, 2) << "\n";
    for (int t = 0; t < kTrailSpan; ++t) {
      o << (t % 8 == 0 ? "    " : " ") << Hex(pairs[lead * kTrailSpan + t], 4)
        << ",";
      if (t % 8 == 7 || t == kTrailSpan - 1)
        o << "\n";
    }
  }
  o << "};\n\n";
  o << "// {character, bytes}: bytes below 0x100 are one byte, 0x3F (\"?\") "
       "means\n// the character has no mapping.\n";
  o << "inline constexpr Cp936EncodeException kCp936EncodeExceptions[] = {\n";
  for (size_t i = 0; i < exceptions.size(); ++i) {
    o << (i % 4 == 0 ? "    " : " ") << "{" << Hex(exceptions[i].first, 4)
      << ", " << Hex(exceptions[i].second, 4) << "},";
    if (i % 4 == 3 || i + 1 == exceptions.size())
      o << "\n";
  }
  o << "};\n";

  if (argc > 1) {
    std::ofstream file(argv[1], std::ios::binary);
    file << o.str();
    if (!file)
      Fail(std::string("cannot write ") + argv[1]);
  } else {
    std::cout << o.str();
  }
  return 0;
}
