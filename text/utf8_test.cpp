/*
 * Holds the UTF-8 and UTF-16 conversions to two standards: tables of expected results written by
 * hand, and ICU's converters run on the same input. Small wrappers give each appending function a
 * fresh string, so our result and ICU's can be compared directly. The tables pin down named edge
 * cases, while an exhaustive loop and seeded random strings look for disagreement beyond them. The
 * sanitizer is compared with ICU's decoding followed by ICU's encoding.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "text/testing/printable.h"

namespace subscount::utf8 {
namespace {

std::u16string Decoded(std::string_view bytes) {
  std::u16string out;
  DecodeToUtf16(bytes, out);
  return out;
}

std::string Encoded(std::u16string_view text) {
  std::string out;
  EncodeFromUtf16(text, out);
  return out;
}

// ICU's conversions with U+FFFD as the substitute, the reference here.
std::u16string IcuDecoded(std::string_view bytes) {
  // A byte gives at most one unit, so this size always fits; the extra unit leaves room for ICU's
  // terminator and keeps the buffer non-empty for empty input.
  std::vector<UChar> buffer(bytes.size() + 1);
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(
      buffer.data(), static_cast<int32_t>(buffer.size()), &length, bytes.data(),
      static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &error);
  EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
  // Built from the length, not up to a terminator, because the decoded text may itself contain
  // U+0000.
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()),
                        static_cast<size_t>(length));
}

std::string IcuEncoded(std::u16string_view text) {
  // The worst case is three bytes for one unit, as for U+FFFF or a replaced lone surrogate; a
  // surrogate pair needs only four for its two units.
  std::string buffer(3 * text.size() + 1, '\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8WithSub(buffer.data(), static_cast<int32_t>(buffer.size()),
                     &length, reinterpret_cast<const UChar*>(text.data()),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                     &error);
  EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

using testing::Printable;

// A view made from a plain literal ends at its first zero byte, so input containing 0x00 is left
// to the generated strings further down.
struct DecodeCase {
  std::string_view bytes;
  std::u16string_view text;
};

TEST(Utf8Decode, WellFormedAndIllFormedSequences) {
  // F0 9F E4 B8 AD shows the resynchronising: F0 9F is a valid start, E4 cannot continue it, so
  // two bytes become one U+FFFD and E4 starts U+4E2D. In E0 80 80 the second byte is already
  // outside A0..BF, so each byte is replaced on its own.
  const DecodeCase kCases[] = {
      {"", u""},
      {"A", u"A"},
      {"\xC3\xA9", u"\u00e9"},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4e2d\u6587"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\xED\x9F\xBF", u"\ud7ff"},
      {"\xEE\x80\x80", u"\ue000"},
      {"\xEF\xBF\xBD", u"\ufffd"},
      // The byte-order mark is an ordinary character to the decoder.
      {"\xEF\xBB\xBF\x41", u"\ufeffA"},
      // Lone continuation bytes and bytes that never occur.
      {"\x80", u"\ufffd"},
      {"\xBF\xBF", u"\ufffd\ufffd"},
      {"\xFE\xFF", u"\ufffd\ufffd"},
      {"\xF5\x80\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
      // Overlong forms.
      {"\xC0\x80", u"\ufffd\ufffd"},
      {"\xC1\xBF", u"\ufffd\ufffd"},
      {"\xE0\x80\x80", u"\ufffd\ufffd\ufffd"},
      {"\xE0\x9F\xBF", u"\ufffd\ufffd\ufffd"},
      {"\xF0\x80\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
      {"\xF0\x8F\xBF\xBF", u"\ufffd\ufffd\ufffd\ufffd"},
      // Surrogates and values above U+10FFFF.
      {"\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},
      {"\xED\xBF\xBF", u"\ufffd\ufffd\ufffd"},
      {"\xF4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
      // Truncated sequences: one U+FFFD for the part that was right.
      {"\xE4\xB8", u"\ufffd"},
      {"\xF0\x9F\x98", u"\ufffd"},
      {"\xE4\xB8\x41", u"\ufffdA"},
      {"\xF0\x9F\x98\x41", u"\ufffdA"},
      {"\xF0\x9F\xE4\xB8\xAD", u"\ufffd\u4e2d"},
      // A line break after a lead byte stays a line break.
      {"\xE4\n", u"\ufffd\n"},
      {"\xE4\xB8\r\n", u"\ufffd\r\n"},
      {"\xC3\t", u"\ufffd\t"},
      {"\xF0\x9F\x98\n", u"\ufffd\n"},
      // The example of maximal subparts in the Unicode core chapter 3.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       u"a\ufffd\ufffd\ufffdb\ufffdc\ufffd\ufffdd"},
      // Runs longer than the 16-byte blocks of the ASCII scan.
      {"0123456789abcdef0123456789abcdefXYZ\xE4\xB8\xADtail",
       u"0123456789abcdef0123456789abcdefXYZ\u4e2dtail"},
      {"0123456789abcde\xC3\xA9-123456789abcdef\x80",
       u"0123456789abcde\u00e9-123456789abcdef\ufffd"},
  };
  for (const DecodeCase& c : kCases) {
    SCOPED_TRACE(Printable(c.bytes));
    EXPECT_EQ(Decoded(c.bytes), c.text);
    // With the check above, this also confirms that the table agrees with ICU.
    EXPECT_EQ(Decoded(c.bytes), IcuDecoded(c.bytes));
  }
}

TEST(Utf8Decode, AppendsToWhatIsThere) {
  std::u16string out = u"x";
  // The second call must start right after the first result, with nothing cleared and no spare
  // units left between them.
  DecodeToUtf16("\xE4\xB8\xAD", out);
  DecodeToUtf16("y", out);
  EXPECT_EQ(out, u"x\u4e2dy");
}

TEST(Utf8Decode, MatchesIcuOnEveryTwoByteSequenceAndRandomInput) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char bytes[2] = {static_cast<char>(a), static_cast<char>(b)};
      // The explicit length keeps zero bytes in the input.
      const std::string_view s(bytes, 2);
      ASSERT_EQ(Decoded(s), IcuDecoded(s)) << Printable(s);
    }
  }
  // Bytes at the edges of the ranges each position allows.
  const unsigned char kAlphabet[] = {0x00, 0x0A, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                     0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                     0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
                                     0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  // The fixed seed repeats the same strings on each run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(936);
  // Both bounds are inclusive, hence the minus one; sizeof counts elements here because each is
  // one byte.
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    // The length is drawn once, in the initialiser; 0 gives an empty string, and 40 reaches past
    // two 16-byte blocks.
    for (int n = length(rng); n > 0; --n) {
      s.push_back(static_cast<char>(kAlphabet[pick(rng)]));
    }
    ASSERT_EQ(Decoded(s), IcuDecoded(s)) << Printable(s);
  }
}

struct EncodeCase {
  std::u16string text;
  std::string_view bytes;
};

TEST(Utf8Encode, ScalarValuesAndUnpairedSurrogates) {
  // In x D83D D83D DE00 the first D83D has no low surrogate after it and becomes EF BF BD. The
  // second pairs up: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  const EncodeCase kCases[] = {
      {u"", ""},
      {u"A", "A"},
      {u"\u00e9", "\xC3\xA9"},
      {u"\u07ff\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {u"\u4e2d\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
      {u"\uffff", "\xEF\xBF\xBF"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {{char16_t{0xD800}}, "\xEF\xBF\xBD"},
      {{char16_t{0xDC00}}, "\xEF\xBF\xBD"},
      {{char16_t{0xD83D}, u'A'}, "\xEF\xBF\xBD\x41"},
      {{char16_t{0xDE00}, char16_t{0xD83D}}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {{u'x', char16_t{0xD83D}, char16_t{0xD83D}, char16_t{0xDE00}},
       "x\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {u"0123456789abcdef0123456789abcdef\u00e9",
       "0123456789abcdef0123456789abcdef\xC3\xA9"},
      {u"0123456789abcd\u00ff-123456789abcdef",
       "0123456789abcd\xC3\xBF-123456789abcdef"},
      {u"0123456789abcd\u0100-123456789abcdef",
       "0123456789abcd\xC4\x80-123456789abcdef"},
  };
  for (const EncodeCase& c : kCases) {
    SCOPED_TRACE(Printable(c.bytes));
    EXPECT_EQ(Encoded(c.text), c.bytes);
    EXPECT_EQ(Encoded(c.text), IcuEncoded(c.text));
  }
}

TEST(Utf8Encode, MatchesIcuOnRandomUnits) {
  // Values on both sides of the one-, two- and three-byte limits, plus the ends of both surrogate
  // ranges, so pairs and lone halves both turn up by chance.
  const char16_t kUnits[] = {0x0000, 0x000A, 0x0041, 0x007F, 0x0080,
                             0x00FF, 0x0100, 0x07FF, 0x0800, 0x4E2D,
                             0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF,
                             0xE000, 0xFEFF, 0xFFFD, 0xFFFF};
  std::mt19937 rng(65001);
  // Elements are two bytes wide, so sizeof would give twice the count.
  std::uniform_int_distribution<size_t> pick(0, std::size(kUnits) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int i = 0; i < 20000; ++i) {
    std::u16string text;
    for (int n = length(rng); n > 0; --n) text.push_back(kUnits[pick(rng)]);
    const std::string ours = Encoded(text);
    ASSERT_EQ(ours, IcuEncoded(text)) << Printable(ours);
  }
}

TEST(Utf8Sanitize, SameAsEncodingTheDecodedText) {
  const std::string_view kInputs[] = {
      "",
      "plain ASCII, longer than sixteen bytes",
      "\xE4\xB8\xAD\t\xE6\x96\x87\n",
      "\xEF\xBF\xBD",
      "\xE4\n\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xF0\x9F\x98",
      "0123456789abcdef\xFF-123456789abcdef\xF0\x9F\x98\x80",
  };
  for (std::string_view in : kInputs) {
    SCOPED_TRACE(Printable(in));
    // Existing content must survive, since the function appends.
    std::string out = "prefix";
    Sanitize(in, out);
    // The fifth input, for example, must give eleven replacements around its line break: 1 for E4,
    // then 2, 3, 4 and 1 for the sequences after it.
    EXPECT_EQ(out, "prefix" + IcuEncoded(IcuDecoded(in)));
  }
}

}  // namespace
}  // namespace subscount::utf8
