// Differential target: code page conversions.
//
// For the UTF-8 and 936 code pages, in each direction:
//  - Transcode(src, from, to) appends exactly to.Encode(from.Decode(src)),
//    also with a dirty scratch buffer, and Decode appends to what |out|
//    held;
//  - decoding never merges a TAB, CR or LF byte into a character: the text
//    of the whole equals the texts of the pieces between those bytes joined
//    by them, and no piece decodes to one; encoding keeps the number of CR
//    and LF characters, and of TABs but for U+FFEE, which 936 encodes as a
//    TAB; and Transcode of the whole is that of the pieces joined by those
//    bytes, none of which Transcode gives a CR or LF, nor a TAB but for
//    U+FFEE: a record kept in UTF-8 has the lines of its 936 conversion,
//    and its fields but where U+FFEE stands;
//  - every UTF-8 -> 936 kernel the processor has gives those same bytes,
//    written into exactly the room a kernel is promised;
//  - ASCII bytes decode to themselves;
//  - UTF-8 decodes anything to well-formed UTF-16 that survives a round
//    trip (bytes that are not UTF-8 become U+FFFD);
//  - against a reference UTF-8 codec: well-formed UTF-8 decodes to its
//    code points and encodes back to the same bytes, and well-formed UTF-16
//    encodes to the reference bytes.
// Any input, well-formed or not, must also not crash either code page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/simd_targets.h"
#include "text/codepage.h"
#include "text/cp936.h"

namespace {

using subscount::CodePage;
using subscount::fuzz::Show;

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF),
// decoded to UTF-16; nothing when |bytes| is not well formed.
std::optional<std::u16string> RefDecodeUtf8(std::string_view bytes) {
  std::u16string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    std::size_t len;
    char32_t cp;
    char32_t min;
    if (c < 0x80) {
      len = 1, cp = c, min = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + len > bytes.size())
      return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char t = static_cast<unsigned char>(bytes[i + k]);
      if ((t & 0xC0) != 0x80)
        return std::nullopt;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return std::nullopt;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// UTF-16 to UTF-8; nothing when |text| has an unpaired surrogate.
std::optional<std::string> RefEncodeUtf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xDC00 && c <= 0xDFFF)
      return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size())
        return std::nullopt;
      char32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF)
        return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The bytes no conversion makes or takes in: a record's field and line
// ends.
bool IsCut(char c) { return c == '\t' || c == '\r' || c == '\n'; }

// The TABs that encoding |text| in |cp| makes of other characters: 936
// encodes U+FFEE (and nothing else) as a TAB.
std::size_t TabsMadeOf(const CodePage& cp, std::u16string_view text) {
  if (&cp != &subscount::Cp936CodePage())
    return 0;
  return static_cast<std::size_t>(
      std::count(text.begin(), text.end(), u'\uffee'));
}

std::u16string Decode(const CodePage& cp, std::string_view bytes) {
  std::u16string out;
  cp.Decode(bytes, out);
  return out;
}

std::string Encode(const CodePage& cp, std::u16string_view text) {
  std::string out;
  cp.Encode(text, out);
  return out;
}

template <typename S>
std::size_t CountOf(const S& s, typename S::value_type c) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

void CheckDecode(const CodePage& cp, std::string_view src) {
  const std::string where =
      " decoding " + Show(src) + " from " + std::string(cp.name());
  std::u16string whole = Decode(cp, src);

  std::u16string appended = u"pre";
  cp.Decode(src, appended);
  FUZZ_CHECK("decode-append", appended == u"pre" + whole,
             "Decode did not append" + where);

  // Piece by piece between TAB, CR and LF bytes.
  std::u16string joined;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= src.size(); ++i) {
    if (i < src.size() && !IsCut(src[i]))
      continue;
    std::u16string piece = Decode(cp, src.substr(start, i - start));
    FUZZ_CHECK("decode-makes-break",
               piece.find_first_of(u"\t\r\n") == std::u16string::npos,
               "bytes without TAB/CR/LF decode to a TAB, CR or LF: " +
                   Show(src.substr(start, i - start)) + " -> " + Show(piece) +
                   where);
    joined += piece;
    if (i < src.size())
      joined.push_back(static_cast<char16_t>(src[i]));
    start = i + 1;
  }
  FUZZ_CHECK("decode-merges-break", joined == whole,
             "a TAB, CR or LF was merged into a character: " + Show(whole) +
                 " vs " + Show(joined) + where);

  if (subscount::IsAscii(src)) {
    std::u16string widened(src.begin(), src.end());
    FUZZ_CHECK("ascii-decode", whole == widened,
               "ASCII did not decode to itself" + where);
  }
}

void CheckEncode(const CodePage& cp, std::u16string_view text) {
  std::string bytes = Encode(cp, text);
  const std::u16string wide(text);
  FUZZ_CHECK(
      "encode-break-count",
      CountOf(bytes, '\n') == CountOf(wide, u'\n') &&
          CountOf(bytes, '\r') == CountOf(wide, u'\r') &&
          CountOf(bytes, '\t') == CountOf(wide, u'\t') + TabsMadeOf(cp, text),
      "encoding changed the TAB/CR/LF count: " + Show(text) + " -> " +
          Show(bytes) + " in " + std::string(cp.name()));
}

}  // namespace

namespace {

int CheckInput(const std::uint8_t* data, std::size_t size) {
  const CodePage& utf8 = subscount::Utf8CodePage();
  const CodePage& gbk = subscount::Cp936CodePage();
  subscount::fuzz::FuzzInput in(data, size);
  std::size_t flags = in.InRange(0, 3);
  const CodePage& from = (flags & 1) != 0 ? utf8 : gbk;
  const CodePage& to = (flags & 2) != 0 ? utf8 : gbk;
  std::string src = in.Rest();

  // Transcode is Encode after Decode, appended, whatever the scratch holds.
  std::string want = "pre" + Encode(to, Decode(from, src));
  std::string out = "pre";
  std::u16string scratch = u"junk left by an earlier call";
  subscount::Transcode(src, from, to, out, scratch);
  FUZZ_CHECK("transcode-differs", out == want,
             "Transcode " + std::string(from.name()) + " -> " +
                 std::string(to.name()) + " of " + Show(src) + " gave " +
                 Show(out) + ", expected " + Show(want));
  out = "pre";
  subscount::Transcode(src, from, to, out, scratch);
  FUZZ_CHECK("transcode-scratch", out == want,
             "Transcode changed with a used scratch buffer");

  if (&from == &utf8 && &to == &gbk) {
    for (const subscount::cp936::Utf8To936Kernel& kernel :
         subscount::cp936::AvailableUtf8To936Kernels()) {
      const auto room = std::make_unique<char[]>(
          src.size() + subscount::cp936::kUtf8To936Slack);
      const auto* p = reinterpret_cast<const unsigned char*>(src.data());
      const char* const end = kernel.encode(p, p + src.size(), room.get());
      const std::string got(room.get(),
                            static_cast<std::size_t>(end - room.get()));
      FUZZ_CHECK("utf8-936-kernel", "pre" + got == want,
                 std::string("UTF-8 -> 936 kernel ") + kernel.name + " of " +
                     Show(src) + " gave " + Show(got));
    }
  }

  // Converting text with TABs and breaks in it gives the conversions of the
  // pieces between them, joined by the same bytes, and no piece converts to
  // one of those: a line's fields are those of its conversion.
  std::string joined;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= src.size(); ++i) {
    if (i < src.size() && !IsCut(src[i]))
      continue;
    std::string piece;
    subscount::Transcode(std::string_view(src).substr(start, i - start), from,
                         to, piece, scratch);
    FUZZ_CHECK(
        "transcode-makes-cut",
        piece.find_first_of("\r\n") == std::string::npos &&
            CountOf(piece, '\t') ==
                TabsMadeOf(to, Decode(from, src.substr(start, i - start))),
        "Transcode " + std::string(from.name()) + " -> " +
            std::string(to.name()) + " of " +
            Show(src.substr(start, i - start)) +
            " gave a CR or LF, or a TAB not of U+FFEE: " + Show(piece));
    joined += piece;
    if (i < src.size())
      joined.push_back(src[i]);
    start = i + 1;
  }
  FUZZ_CHECK("transcode-merges-break", "pre" + joined == want,
             "Transcode " + std::string(from.name()) + " -> " +
                 std::string(to.name()) + " of " + Show(src) +
                 " is not that of its fields and lines: " + Show(joined));

  CheckDecode(utf8, src);
  CheckDecode(gbk, src);

  // Bytes that are not UTF-8 become U+FFFD, so what UTF-8 decodes to is
  // well-formed UTF-16, which decodes the same after a round trip.
  std::u16string decoded = Decode(utf8, src);
  bool well_formed = RefEncodeUtf8(decoded).has_value();
  FUZZ_CHECK("utf8-decode-well-formed", well_formed,
             Show(src) + " decoded to ill-formed UTF-16 " + Show(decoded));
  if (well_formed) {
    FUZZ_CHECK("utf8-decode-stable",
               Decode(utf8, Encode(utf8, decoded)) == decoded,
               Show(src) + " decoded to " + Show(decoded) +
                   ", which does not survive encoding and decoding");
  }

  std::optional<std::u16string> ref = RefDecodeUtf8(src);
  if (ref) {
    std::u16string got = Decode(utf8, src);
    FUZZ_CHECK("utf8-reference", got == *ref,
               "well-formed UTF-8 " + Show(src) + " decoded to " + Show(got) +
                   ", expected " + Show(*ref));
    FUZZ_CHECK("utf8-round-trip", Encode(utf8, got) == src,
               "UTF-8 did not round-trip: " + Show(src));
  }

  // The same bytes read as UTF-16LE text, well formed or not.
  std::u16string text;
  for (std::size_t i = 0; i + 1 < src.size(); i += 2) {
    text.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(src[i]) |
                              (static_cast<unsigned char>(src[i + 1]) << 8)));
  }
  CheckEncode(utf8, text);
  CheckEncode(gbk, text);
  std::optional<std::string> ref_bytes = RefEncodeUtf8(text);
  if (ref_bytes) {
    std::string got = Encode(utf8, text);
    FUZZ_CHECK("utf16-reference", got == *ref_bytes,
               "UTF-16 " + Show(text) + " encoded to " + Show(got) +
                   ", expected " + Show(*ref_bytes));
    FUZZ_CHECK("utf16-round-trip", Decode(utf8, got) == text,
               "UTF-16 did not round-trip: " + Show(text));
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  return subscount::fuzz::ForEachSimdTarget(
      [&] { return CheckInput(data, size); });
}
