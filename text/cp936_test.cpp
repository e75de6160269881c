#include "text/cp936.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "text/codepage.h"
#include "text/testing/printable.h"
#include "text/utf8.h"

namespace subscount::cp936 {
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

using testing::Printable;

// ICU's windows-936-2000 with fallback mappings on and its default callbacks
// (U+FFFD when decoding, the substitute "?" when encoding): the reference.
class Icu936 {
 public:
  Icu936() {
    UErrorCode error = U_ZERO_ERROR;
    converter_ = ucnv_open("windows-936-2000", &error);
    EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
    ucnv_setFallback(converter_, true);
  }
  ~Icu936() { ucnv_close(converter_); }
  Icu936(const Icu936&) = delete;
  Icu936& operator=(const Icu936&) = delete;

  std::u16string Decode(std::string_view bytes) {
    std::vector<UChar> buffer(2 * bytes.size() + 2);
    UErrorCode error = U_ZERO_ERROR;
    ucnv_reset(converter_);
    const int32_t n = ucnv_toUChars(
        converter_, buffer.data(), static_cast<int32_t>(buffer.size()),
        bytes.data(), static_cast<int32_t>(bytes.size()), &error);
    EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()),
                          static_cast<size_t>(n));
  }

  std::string Encode(std::u16string_view text) {
    std::string buffer(2 * text.size() + 2, '\0');
    UErrorCode error = U_ZERO_ERROR;
    ucnv_reset(converter_);
    const int32_t n = ucnv_fromUChars(
        converter_, buffer.data(), static_cast<int32_t>(buffer.size()),
        reinterpret_cast<const UChar*>(text.data()),
        static_cast<int32_t>(text.size()), &error);
    EXPECT_TRUE(U_SUCCESS(error)) << u_errorName(error);
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }

 private:
  UConverter* converter_ = nullptr;
};

struct Example {
  std::u16string_view text;
  std::string_view bytes;
};

TEST(Cp936, ExamplesBothWays) {
  const Example kExamples[] = {
      {u"A", "A"},
      {u"\u4e2d\u6587", "\xD6\xD0\xCE\xC4"},
      {u"\u20ac", "\x80"},
      {u"\u00b7", "\xA1\xA4"},
      {u"\u4e02", "\x81\x40"},
      // The user-defined areas are private use.
      {u"\ue000", "\xAA\xA1"},
      {u"a\tb\r\n\u4e2d\t", "a\tb\r\n\xD6\xD0\t"},
  };
  for (const Example& e : kExamples) {
    SCOPED_TRACE(Printable(e.bytes));
    EXPECT_EQ(Encoded(e.text), e.bytes);
    EXPECT_EQ(Decoded(e.bytes), e.text);
  }
}

TEST(Cp936, DecodesLeadBytesWithoutATrailByteOnTheirOwn) {
  struct Case {
    std::string_view bytes;
    std::u16string_view text;
  };
  const Case kCases[] = {
      {"\xD6", u"\ufffd"},
      {"\xD6\n", u"\ufffd\n"},
      {"\xD6\r\n", u"\ufffd\r\n"},
      {"\xD6\t\xD0", u"\ufffd\t\ufffd"},
      {"\xD6\x30", u"\ufffd0"},
      {"\xD6\x7F", u"\ufffd\x7f"},
      {"\xD6\xD0\xD6", u"\u4e2d\ufffd"},
      {"a\xFE", u"a\ufffd"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Printable(c.bytes));
    EXPECT_EQ(Decoded(c.bytes), c.text);
  }
}

TEST(Cp936, EncodesWhatHasNoMappingAsQuestionMark) {
  struct Case {
    std::u16string text;
    std::string_view bytes;
  };
  const Case kCases[] = {
      {u"\ufffd", "?"},
      {u"\u0080", "?"},
      {u"\U0001F600", "?"},
      {{char16_t{0xD800}}, "?"},
      {{char16_t{0xDC00}, u'A'}, "?A"},
      {{char16_t{0xD83D}, char16_t{0xD83D}, char16_t{0xDE00}}, "??"},
      // Best fit: the yen sign becomes the full-width one.
      {u"\u00a5", "\xA3\xA4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Printable(c.bytes));
    EXPECT_EQ(Encoded(c.text), c.bytes);
  }
}

// A record kept in UTF-8 has the lines of its 936 form, and its fields but
// where U+FFEE stands, only if no character beyond ASCII encodes to a CR or
// LF and U+FFEE alone to a TAB (ICU's fallback): a pair's trail is 0x40 or
// above, and the few that best fit turns into one ASCII byte (U+00AD into
// "-") take none of those bytes.
TEST(Cp936, OnlyUFFEEEncodesToATabAndNothingToABreak) {
  EXPECT_EQ(Encoded(u"\uffee"), "\t");
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c == 0xFFEE)
      continue;
    const std::string bytes = Encoded(std::u16string(1, char16_t(c)));
    SCOPED_TRACE(::testing::Message() << std::hex << static_cast<unsigned>(c)
                                      << " gives " << Printable(bytes));
    ASSERT_TRUE(bytes.size() == 1 || bytes.size() == 2);
    if (bytes.size() == 2) {
      ASSERT_GE(static_cast<unsigned char>(bytes[1]), 0x40);
    } else {
      ASSERT_EQ(bytes.find_first_of("\t\r\n"), std::string::npos);
    }
  }
}

TEST(Cp936, DecodesEverySingleByteAndPairLikeIcu) {
  Icu936 icu;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const std::string_view s(&byte, 1);
    ASSERT_EQ(Decoded(s), icu.Decode(s)) << Printable(s);
  }
  for (int lead = 0; lead < 256; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::string_view s(bytes, 2);
      ASSERT_EQ(Decoded(s), icu.Decode(s)) << Printable(s);
    }
  }
}

TEST(Cp936, DecodesRandomInputLikeIcu) {
  // Lead bytes, trail bytes, bytes that are neither, line breaks.
  const unsigned char kAlphabet[] = {0x00, 0x0A, 0x0D, 0x30, 0x40, 0x41,
                                     0x7E, 0x7F, 0x80, 0x81, 0xA0, 0xA1,
                                     0xAA, 0xD6, 0xD0, 0xFE, 0xFF};
  Icu936 icu;
  std::mt19937 rng(936);
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    for (int n = length(rng); n > 0; --n) {
      s.push_back(static_cast<char>(kAlphabet[pick(rng)]));
    }
    ASSERT_EQ(Decoded(s), icu.Decode(s)) << Printable(s);
  }
}

// ICU writes nothing for a default-ignorable code point that has no mapping
// (U+200B, U+FE0F, U+E0001, ...); we write "?" as for any other character
// without one, so that the loss shows. That is the one difference.
bool IsIgnoredByIcu(UChar32 c, const std::string& icu_bytes,
                    const std::string& ours) {
  return icu_bytes.empty() && ours == "?" &&
         u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Windows of 64 bytes full of three-byte characters (21 of them and one
// ASCII byte), the fast form of every vector kernel, with one character at
// each place changed to a form that form must hand back: one that is a
// single byte in 936, the table's last entry, one without a mapping, an
// overlong form, a surrogate, a two-byte character. Each text is also
// shifted by up to two bytes of ASCII and cut at every length near its
// end, where the last window is short. Every kernel gives the portable
// one's bytes; texts of characters alone also give EncodeFromUtf16's.
TEST(Cp936, EveryKernelConvertsWindowsOfThreeByteCharacters) {
  const std::span<const Utf8To936Kernel> kernels = AvailableUtf8To936Kernels();
  auto three_bytes = [](char32_t c) {
    return std::string{static_cast<char>(0xE0 | c >> 12),
                       static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                       static_cast<char>(0x80 | (c & 0x3F))};
  };
  struct Odd {
    std::string_view utf8;
    std::u16string_view utf16;  // Empty for a form that is not valid.
  };
  const Odd odd_ones[] = {
      {"\xE2\x82\xAC", u"\u20ac"},  // one byte in 936
      {"\xEF\xBF\xBF", u"\uffff"},  // the last entry, no mapping
      {"\xE0\xA0\x80", u"\u0800"},  // no mapping
      {"\xEE\x80\x80", u"\ue000"},  // a pair in the user-defined area
      {"\xE0\x80\x80", u""},        // overlong
      {"\xED\xA0\x80", u""},        // surrogate
      {"\xC2\xB7", u"\u00b7"},      // two bytes
  };
  for (std::size_t shift = 0; shift <= 2; ++shift) {
    for (const Odd& odd : odd_ones) {
      for (std::size_t at = 0; at <= 21; ++at) {
        std::string text(shift, '0');
        std::u16string text16(shift, u'0');
        for (std::size_t k = 0; k < 42; ++k) {
          const auto c = static_cast<char32_t>(0x4E00 + 0x123 * k);
          if (k == at) {
            text += odd.utf8;
            text16 += odd.utf16;
          } else {
            text += three_bytes(c);
            text16 += static_cast<char16_t>(c);
          }
          if (k % 21 == 20) {
            text += '\t';
            text16 += u'\t';
          }
        }
        for (std::size_t cut = text.size() - 70; cut <= text.size(); ++cut) {
          const std::string_view in(text.data(), cut);
          std::string want;
          EncodeFromUtf8With(kernels[0].encode, in, want);
          if (!odd.utf16.empty() && cut == text.size()) {
            ASSERT_EQ(want, Encoded(text16)) << Printable(text);
          }
          for (const Utf8To936Kernel& kernel : kernels) {
            std::string got;
            EncodeFromUtf8With(kernel.encode, in, got);
            ASSERT_EQ(got, want) << kernel.name << " " << Printable(in);
          }
        }
      }
    }
  }
}

TEST(Cp936, EncodesEveryCodePointLikeIcuWithFallbacks) {
  Icu936 icu;
  int ignored_by_icu = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    std::u16string text;
    if (c < 0x10000) {
      // Surrogates included, each on its own.
      text.push_back(static_cast<char16_t>(c));
    } else {
      text.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
    const std::string ours = Encoded(text);
    const std::string theirs = icu.Encode(text);
    if (ours != theirs) {
      ASSERT_TRUE(IsIgnoredByIcu(c, theirs, ours))
          << "U+" << std::hex << c << ": " << Printable(ours) << "vs "
          << Printable(theirs);
      ++ignored_by_icu;
    }
    if (c < 0x10000) {
      ASSERT_EQ(EncodeChar(static_cast<char16_t>(c)) < 0x100, ours.size() == 1);
    }
  }
  EXPECT_GT(ignored_by_icu, 0);
  EXPECT_EQ(Encoded(u"\u200b"), "?");
}

// A text and its 936 form, built a character at a time with a TAB after
// every 20 characters.
struct Expected {
  std::string utf8;
  std::string cp936;
  int count = 0;

  void Add(char32_t c, const std::string& bytes) {
    char form[4];
    utf8.append(form, utf8::EncodeOne(c, form));
    cp936 += bytes;
    if (++count % 20 == 0) {
      utf8 += '\t';
      cp936 += '\t';
    }
  }
};

// Every kernel against ICU. The text: every code point of the BMP but the
// surrogates in order, so that runs of ideographs, of other characters and
// the mixes at the ends of each range fill windows; then those of its
// characters of three bytes that are pairs in 936 alone, so that each of
// them meets the vector form's pair loop, where a window of the first part
// holding one without a pair would be converted another way; then the
// code points past the BMP. The BMP's parts are also shifted by one and two
// bytes of ASCII, so that each character meets other places in a window.
TEST(Cp936, EveryKernelEncodesEveryCodePointLikeIcu) {
  Icu936 icu;
  Expected all;
  Expected pairs;
  Expected beyond;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    std::u16string text16;
    if (c < 0x10000) {
      text16.push_back(static_cast<char16_t>(c));
    } else {
      text16.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      text16.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
    const std::string theirs = icu.Encode(text16);
    // Where ICU drops a default-ignorable character, "?" stands for it.
    const bool ignored =
        theirs.empty() &&
        u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    const std::string bytes = ignored ? std::string("?") : theirs;
    (c < 0x10000 ? all : beyond).Add(static_cast<char32_t>(c), bytes);
    if (c >= 0x800 && c < 0x10000 && bytes.size() == 2)
      pairs.Add(static_cast<char32_t>(c), bytes);
  }
  EXPECT_GT(pairs.count, 20000);
  for (std::size_t shift = 0; shift <= 2; ++shift) {
    const std::string ascii(shift, '0');
    std::string in = ascii + all.utf8 + pairs.utf8;
    std::string want = ascii + all.cp936 + pairs.cp936;
    if (shift == 0) {
      in += beyond.utf8;
      want += beyond.cp936;
    }
    for (const Utf8To936Kernel& kernel : AvailableUtf8To936Kernels()) {
      std::string got;
      EncodeFromUtf8With(kernel.encode, in, got);
      ASSERT_EQ(got.size(), want.size()) << kernel.name << " " << shift;
      // The first difference, rather than megabytes of both texts.
      const auto differ = std::mismatch(got.begin(), got.end(), want.begin());
      EXPECT_TRUE(differ.first == got.end())
          << kernel.name << " shift " << shift << " at byte "
          << (differ.first - got.begin());
    }
  }
}

}  // namespace
}  // namespace subscount::cp936
