#include "text/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "text/cp936.h"
#include "text/testing/printable.h"
#include "text/testing/simd_targets.h"

namespace subscount {
namespace {

using testing::Printable;

std::string Lower(std::string_view s) {
  std::string lower(s);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z')
      ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}

std::u16string Decoded(const CodePage& page, std::string_view bytes) {
  std::u16string out;
  page.Decode(bytes, out);
  return out;
}

std::string Encoded(const CodePage& page, std::u16string_view text) {
  std::string out;
  page.Encode(text, out);
  return out;
}

const CodePage& Found(std::string_view name) {
  const CodePage* page = FindEncoding(name);
  if (page == nullptr) {
    ADD_FAILURE() << "no code page " << name;
    return Utf8CodePage();
  }
  return *page;
}

TEST(FindEncoding, BuiltInNamesInAnyCase) {
  struct Case {
    std::string_view name;
    const CodePage* page;
  };
  const Case kCases[] = {
      {"UTF-8", &Utf8CodePage()},   {"utf-8", &Utf8CodePage()},
      {"UTF8", &Utf8CodePage()},    {"uTf8", &Utf8CodePage()},
      {"GBK", &Cp936CodePage()},    {"gbk", &Cp936CodePage()},
      {"CP936", &Cp936CodePage()},  {"cp936", &Cp936CodePage()},
      {"GB2312", &Cp936CodePage()}, {"gb2312", &Cp936CodePage()},
      {"EUC-CN", &Cp936CodePage()}, {"euc-cn", &Cp936CodePage()},
      {"936", &Cp936CodePage()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindEncoding(c.name), c.page);
  }
  EXPECT_EQ(Utf8CodePage().name(), "UTF-8");
  EXPECT_EQ(Utf8CodePage().bom(), "\xEF\xBB\xBF");
  EXPECT_TRUE(Utf8CodePage().ascii_superset());
  EXPECT_EQ(Cp936CodePage().name(), "GBK");
  EXPECT_EQ(Cp936CodePage().bom(), "");
  EXPECT_TRUE(Cp936CodePage().ascii_superset());
}

TEST(FindEncoding, UnknownNamesGiveNull) {
  const std::string_view kNames[] = {"",
                                     "no-such-codeset",
                                     "UTF-9",
                                     "ISO-8859-1//TRANSLIT",
                                     "ASCII//IGNORE",
                                     std::string_view("ASCII\0X", 7)};
  for (std::string_view name : kNames) {
    SCOPED_TRACE(Printable(name));
    EXPECT_EQ(FindEncoding(name), nullptr);
  }
}

TEST(FindEncoding, IconvCodePagesByName) {
  struct Case {
    std::string_view name;
    bool ascii_superset;
  };
  const Case kCases[] = {
      {"ISO-8859-1", true},
      {"iso-8859-1", true},
      {"latin1", true},
      {"ISO-8859-15", true},
      {"KOI8-R", true},
      {"CP1252", true},
      {"BIG5", true},
      {"EUC-JP", true},
      {"EUC-KR", true},
      {"GB18030", true},
      {"ANSI_X3.4-1968", true},
      {"ASCII", true},
      {"ARMSCII-8", true},
      {"UTF-16LE", false},
      {"UTF-7", false},
      // Shift_JIS has the yen sign at 0x5C and the overline at 0x7E.
      {"SHIFT_JIS", false},
      {"IBM037", false},  // EBCDIC
      {"ISO-2022-JP", false},
      {"ISO-2022-KR", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CodePage& page = Found(c.name);
    EXPECT_EQ(Lower(page.name()), Lower(c.name));
    EXPECT_EQ(page.ascii_superset(), c.ascii_superset);
    EXPECT_EQ(page.bom(), "");
    EXPECT_EQ(FindEncoding(c.name), &page);
  }
  // Names that differ only in case find the same page.
  EXPECT_EQ(&Found("koi8-r"), &Found("KOI8-R"));
  EXPECT_NE(&Found("ISO-8859-15"), &Found("ISO-8859-1"));
}

TEST(IconvCodePage, Latin1RoundTripsEveryByte) {
  const CodePage& latin1 = Found("ISO-8859-1");
  std::string bytes;
  std::u16string text;
  for (int b = 0; b < 256; ++b) {
    bytes.push_back(static_cast<char>(b));
    text.push_back(static_cast<char16_t>(b));
  }
  EXPECT_EQ(Decoded(latin1, bytes), text);
  EXPECT_EQ(Encoded(latin1, text), bytes);
}

TEST(IconvCodePage, ConvertsWithoutFailing) {
  const CodePage& latin1 = Found("ISO-8859-1");
  struct EncodeCase {
    std::u16string text;
    std::string_view bytes;
  };
  const EncodeCase kEncode[] = {
      {u"a\u4e2db", "a?b"},
      {u"\ufffd", "?"},
      {{u'x', char16_t{0xD800}, u'y'}, "x?y"},
      {{char16_t{0xDC00}}, "?"},
      {{u'x', char16_t{0xD83D}}, "x?"},
      {u"\U0001F600\u00e9", "?\xE9"},
  };
  for (const EncodeCase& c : kEncode) {
    SCOPED_TRACE(Printable(c.bytes));
    EXPECT_EQ(Encoded(latin1, c.text), c.bytes);
  }
  // A stateful codeset gets its "?" in the right shift state.
  EXPECT_EQ(Encoded(Found("ISO-2022-JP"), u"\u4e2d\u00e9\u4e2d"),
            "\x1b$BCf\x1b(B?\x1b$BCf\x1b(B");

  struct DecodeCase {
    std::string_view name;
    std::string_view bytes;
    std::u16string_view text;
  };
  const DecodeCase kDecode[] = {
      {"KOI8-R", "\xC1\xC2", u"\u0430\u0431"},
      {"ASCII", "a\x80\x62", u"a\ufffdb"},
      {"BIG5", "\xA4\x40", u"\u4e00"},
      {"BIG5", "\xA4\n", u"\ufffd\n"},
      {"BIG5", "a\xA4", u"a\ufffd"},
      {"EUC-JP", "\xA4\xA2\r\n\xA4", u"\u3042\r\n\ufffd"},
      // glibc's CP1258 holds a letter back until it sees whether a
      // combining mark follows.
      {"CP1258", "A", u"A"},
      {"CP1258", "A\xCC\x42", u"\u00c0B"},
  };
  for (const DecodeCase& c : kDecode) {
    SCOPED_TRACE(std::string(c.name) + " " + Printable(c.bytes));
    EXPECT_EQ(Decoded(Found(c.name), c.bytes), c.text);
  }
}

TEST(IconvCodePage, UsableFromManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  std::vector<const CodePage*> found(kThreads, nullptr);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures, &found] {
      found[t] = FindEncoding("KOI8-R");
      const CodePage* latin1 = FindEncoding("ISO-8859-1");
      if (found[t] == nullptr || latin1 == nullptr) {
        ++failures[t];
        return;
      }
      std::u16string text;
      std::string bytes;
      for (int i = 0; i < 2000; ++i) {
        const char16_t c = static_cast<char16_t>(0x430 + (i + t) % 32);
        // A Latin-1 letter KOI8-R does not have.
        const char16_t letter = static_cast<char16_t>(0xE0 + i % 23);
        text.assign({u'<', c, u'\t', letter});
        bytes.clear();
        found[t]->Encode(text, bytes);
        std::u16string back;
        found[t]->Decode(bytes, back);
        if (back != text.substr(0, 3) + u"?")
          ++failures[t];
        bytes.clear();
        latin1->Encode(text, bytes);
        back.clear();
        latin1->Decode(bytes, back);
        if (back != u"<?\t" + text.substr(3))
          ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(found[t], found[0]);
  }
}

TEST(IsAscii, EveryPositionOfAHighByte) {
  EXPECT_TRUE(IsAscii(""));
  for (size_t length : {1, 15, 16, 17, 31, 32, 33, 70}) {
    std::string s(length, 'a');
    s[length / 2] = '\x7F';
    EXPECT_TRUE(IsAscii(s)) << length;
    for (size_t i = 0; i < length; ++i) {
      for (char high : {'\x80', '\xFF'}) {
        std::string t = s;
        t[i] = high;
        EXPECT_FALSE(IsAscii(t)) << length << " " << i;
      }
    }
  }
}

// Transcode must be the same as decoding and encoding through UTF-16.
std::string Reference(std::string_view src, const CodePage& from,
                      const CodePage& to) {
  std::u16string text;
  from.Decode(src, text);
  std::string out;
  to.Encode(text, out);
  return out;
}

std::string Transcoded(std::string_view src, const CodePage& from,
                       const CodePage& to) {
  // What is already in |out| stays; what is in |scratch| does not matter.
  std::string out = "<>";
  std::u16string scratch = u"junk";
  Transcode(src, from, to, out, scratch);
  EXPECT_EQ(out.substr(0, 2), "<>");
  return out.substr(2);
}

std::vector<const CodePage*> TranscodePages() {
  // BIG5 has ASCII trail bytes, CP1258 combines a letter with the mark
  // after it, ISO-2022-JP has shift states.
  return {&Utf8CodePage(), &Cp936CodePage(), &Found("ISO-8859-1"),
          &Found("BIG5"),  &Found("CP1258"), &Found("ISO-2022-JP")};
}

const std::string_view kFixedLines[] = {
    "",
    "A",
    "plain\tASCII\tfields\tlonger than sixteen bytes\r\n",
    "\xE4\xB8\xAD\xE6\x96\x87\t\xE2\x82\xAC\t\xF0\x9F\x98\x80\n",
    "\xD6\xD0\xCE\xC4\t\x80\t\xFF\t\xAA\xA1\n",
    "\xD6\n\xD6\r\n\xD6\t\xD6",
    "\xE4\n\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xF0\x9F\x98",
    "\xE0\x80\x80\xE0\x9F\xBF\xED\xBF\xBF\xEF\xBF\xBF",
    "0123456789abcdef0123456789abcdef\xC3\xA9\xA4\x40",
    "A\xCC\x42",
    "\x1b$BCf\x1b(B",
    "\xC2\xA5\xC2\xB7\xE2\x80\x8B\xEF\xBF\xBD",
    // U+24E00, U+120AC and U+10041: cut to sixteen bits, U+4E00, the euro
    // sign and "A", all of which 936 has.
    "\xF0\xA4\xB8\x80\t\xF0\x92\x82\xAC\t\xF0\x90\x81\x81",
};

TEST(Transcode, SameAsDecodeThenEncodeOnFixedLines) {
  for (const CodePage* from : TranscodePages()) {
    for (const CodePage* to : TranscodePages()) {
      for (std::string_view line : kFixedLines) {
        SCOPED_TRACE(std::string(from->name()) + " -> " +
                     std::string(to->name()) + ": " + Printable(line));
        EXPECT_EQ(Transcoded(line, *from, *to), Reference(line, *from, *to));
      }
    }
  }
}

// Records of tab-separated fields: ASCII words and runs of every length,
// UTF-8 and 936 characters, line breaks, stray and truncated sequences.
std::string RandomLine(std::mt19937& rng) {
  auto pick = [&rng](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
  };
  std::string line;
  const int pieces = pick(24);
  for (int i = 0; i < pieces; ++i) {
    switch (pick(10)) {
      case 0:
        line.append(static_cast<size_t>(pick(40)), 'x');
        break;
      case 1:
        line += "\t";
        break;
      case 2:
        line += pick(2) ? "\n" : "\r\n";
        break;
      case 3: {  // a UTF-8 character, BMP or not
        const int c = pick(4) == 0 ? 0x10000 + pick(0x100000)
                                   : 0x80 + pick(0xD800 - 0x80);
        if (c < 0x800) {
          line += static_cast<char>(0xC0 | c >> 6);
        } else if (c < 0x10000) {
          line += static_cast<char>(0xE0 | c >> 12);
          line += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        } else {
          line += static_cast<char>(0xF0 | c >> 18);
          line += static_cast<char>(0x80 | (c >> 12 & 0x3F));
          line += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        }
        line += static_cast<char>(0x80 | (c & 0x3F));
        break;
      }
      case 4:
      case 5: {  // a 936 pair
        line += static_cast<char>(0x81 + pick(0x7E));
        const int trail = 0x40 + pick(0xBE);
        line += static_cast<char>(trail == 0x7F ? 0x80 : trail);
        break;
      }
      case 6:  // any byte
        line += static_cast<char>(pick(256));
        break;
      case 7:  // a CJK character in UTF-8
        line += "\xE4\xB8\xAD";
        break;
      case 8:  // a truncated UTF-8 sequence
        line += pick(2) ? "\xE4\xB8" : "\xF0\x9F\x98";
        break;
      default:
        line += "ab";
        break;
    }
  }
  return line;
}

TEST(Transcode, SameAsDecodeThenEncodeOnRandomLines) {
  std::mt19937 rng(20240601);
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) lines.push_back(RandomLine(rng));
  for (const CodePage* from : TranscodePages()) {
    for (const CodePage* to : TranscodePages()) {
      SCOPED_TRACE(std::string(from->name()) + " -> " +
                   std::string(to->name()));
      for (const std::string& line : lines) {
        ASSERT_EQ(Transcoded(line, *from, *to), Reference(line, *from, *to))
            << Printable(line);
      }
    }
  }
}

// Chinese text in UTF-8 is mostly ideographs between ASCII digits, letters
// and TABs: lines of ASCII and three-byte characters, a third of them with
// two-byte characters among those, and now and then one that has no 936
// form, the euro sign (one byte in 936), an overlong form, a surrogate, a
// stray continuation byte, a four-byte character or a long ASCII run, at
// every offset and across 64-byte windows. Every kernel is checked.
TEST(Transcode, Utf8To936OnMostlyMultibyteText) {
  std::mt19937 rng(7);
  auto pick = [&rng](unsigned n) {
    return std::uniform_int_distribution<unsigned>(0, n - 1)(rng);
  };
  for (int round = 0; round < 8000; ++round) {
    std::string line;
    const unsigned length = pick(round % 2 == 0 ? 120 : 400);
    // Most lines keep to ASCII and three-byte characters; the rest have
    // other forms now and then, and some have two-byte characters often.
    const unsigned odd_forms = round % 3 == 0 ? 16 : 0;
    while (line.size() < length) {
      unsigned c;
      // A third of the lines also have two-byte characters among the rest.
      if (round % 3 == 1 && pick(5) == 0) {
        c = 0x80 + pick(0x800 - 0x80);
        line += static_cast<char>(0xC0 | c >> 6);
        line += static_cast<char>(0x80 | (c & 0x3F));
        continue;
      }
      const unsigned kind = pick(12 + odd_forms);
      if (kind >= 12) {
        switch (kind % 4) {
          case 0:
            // Two bytes, or an overlong two-byte form.
            line +=
                pick(4) == 0 ? (pick(2) ? "\xC0\x80" : "\xC1\xBF") : "\xC3\xA9";
            break;
          case 1:
            line += "\xF0\x9F\x98\x80";  // four bytes
            break;
          case 2:
            line += static_cast<char>(0x80 + pick(0x40));  // stray
            break;
          default:
            line.append(17 + pick(60), 'a');  // a long ASCII run
            break;
        }
        continue;
      }
      switch (kind) {
        case 0:
          c = 0x800 + pick(0x10000 - 0x800);  // any, surrogates included
          break;
        case 1:
          c = 0x20AC;
          break;
        case 2:
          line += "\xE0\x80\x80";  // overlong
          continue;
        case 3:
        case 4:
        case 5:
          line += static_cast<char>(pick(2) ? '0' + pick(10) : '\t');
          continue;
        default:
          c = 0x4E00 + pick(0x9FA6 - 0x4E00);
          break;
      }
      line += static_cast<char>(0xE0 | c >> 12);
      line += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      line += static_cast<char>(0x80 | (c & 0x3F));
    }
    // Sometimes cut inside the last character.
    if (pick(4) == 0 && !line.empty())
      line.pop_back();
    const std::string want = Reference(line, Utf8CodePage(), Cp936CodePage());
    ASSERT_EQ(Transcoded(line, Utf8CodePage(), Cp936CodePage()), want)
        << Printable(line);
    // Every kernel the processor has, not only the one in use.
    for (const cp936::Utf8To936Kernel& kernel :
         cp936::AvailableUtf8To936Kernels()) {
      std::string got = "kept";
      cp936::EncodeFromUtf8With(kernel.encode, line, got);
      ASSERT_EQ(got, "kept" + want) << kernel.name << " " << Printable(line);
      // Into exactly the room a kernel is promised, on the heap, where the
      // sanitizer sees a byte written past it.
      const auto room =
          std::make_unique<char[]>(line.size() + cp936::kUtf8To936Slack);
      const auto* p = reinterpret_cast<const unsigned char*>(line.data());
      const char* const end = kernel.encode(p, p + line.size(), room.get());
      ASSERT_EQ(std::string_view(room.get(),
                                 static_cast<std::size_t>(end - room.get())),
                want)
          << kernel.name << " " << Printable(line);
    }
  }
}

// The portable reference, then every Highway target the processor runs,
// the one EncodeFromUtf8 uses last.
TEST(CodePageTest, Utf8To936KernelsAreThePortableOneAndEveryTarget) {
  std::vector<std::string> names;
  for (const cp936::Utf8To936Kernel& kernel :
       cp936::AvailableUtf8To936Kernels())
    names.emplace_back(kernel.name);
  std::vector<std::string> want = testing::SimdTargetNames();
  want.emplace_back("portable");
  std::reverse(want.begin(), want.end());
  EXPECT_EQ(names, want);
}

// A character beyond the 16-bit range has no 936 form, even where its low
// sixteen bits are a character that has one. Every kernel is checked, at
// the places where each takes a different path.
TEST(Transcode, Utf8To936FourByteCharactersAreTheDefaultCharacter) {
  const std::string ascii(63, 'x');  // Fills a window but for one byte.
  std::string ideographs;
  std::string ideographs_936;
  for (int i = 0; i < 30; ++i) {
    ideographs += "\xE4\xB8\xAD";
    ideographs_936 += "\xD6\xD0";
  }
  struct Case {
    std::string utf8;
    std::string cp936;
  };
  const Case kCases[] = {
      {"\xF0\xA4\xB8\x80", "?"},  // U+24E00; U+4E00 is D2 BB
      {"\xE4\xB8\x80\xF0\xA4\xB8\x80", "\xD2\xBB?"},
      {"\xF0\x92\x82\xAC", "?"},  // U+120AC; the euro sign is 80
      {"\xF0\x90\x81\x81", "?"},  // U+10041; "A"
      {"0123456789abcdef\xF0\xA4\xB8\x80", "0123456789abcdef?"},
      {ideographs + "\xF0\xA4\xB8\x80" + ideographs,
       ideographs_936 + "?" + ideographs_936},
      {ascii + "\xF0\xA4\xB8\x80" + ascii, ascii + "?" + ascii},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Printable(c.utf8));
    EXPECT_EQ(Transcoded(c.utf8, Utf8CodePage(), Cp936CodePage()), c.cp936);
    for (const cp936::Utf8To936Kernel& kernel :
         cp936::AvailableUtf8To936Kernels()) {
      std::string got;
      cp936::EncodeFromUtf8With(kernel.encode, c.utf8, got);
      EXPECT_EQ(got, c.cp936) << kernel.name;
    }
  }
}

// ConvertsToItself may say true only where the conversion really gives the
// text back, and for valid 936 text it must say true (that is what lets the
// job skip the copy).
TEST(ConvertsToItself, TrueExactlyWhenTheConversionGivesTheTextBack) {
  std::mt19937 rng(7);
  std::vector<std::string> lines(std::begin(kFixedLines),
                                 std::end(kFixedLines));
  for (int i = 0; i < 3000; ++i) lines.push_back(RandomLine(rng));
  // Valid GBK text: every pair of the table, in runs with ASCII between.
  std::string all_pairs;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F)
        continue;
      all_pairs.push_back(static_cast<char>(lead));
      all_pairs.push_back(static_cast<char>(trail));
      if (trail % 7 == 0)
        all_pairs.append("1\t");
    }
  }
  lines.push_back(all_pairs + "\x80");
  for (const CodePage* from : TranscodePages()) {
    for (const CodePage* to : TranscodePages()) {
      SCOPED_TRACE(std::string(from->name()) + " -> " +
                   std::string(to->name()));
      for (const std::string& line : lines) {
        if (ConvertsToItself(line, *from, *to)) {
          ASSERT_EQ(Reference(line, *from, *to), line) << Printable(line);
        }
      }
    }
  }
  EXPECT_TRUE(ConvertsToItself(all_pairs, Cp936CodePage(), Cp936CodePage()));
  for (std::string_view bad : {"\xD6", "\xD6\n", "a\xD6\x30", "\xD6\x7F"}) {
    EXPECT_FALSE(ConvertsToItself(bad, Cp936CodePage(), Cp936CodePage()))
        << Printable(std::string(bad));
  }
}

TEST(Transcode, Examples) {
  struct Case {
    std::string_view utf8;
    std::string_view cp936;
  };
  const Case kCases[] = {
      {"A", "A"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
      {"\xE2\x82\xAC", "\x80"},
      {"a\tb\r\n", "a\tb\r\n"},
  };
  const CodePage& utf8 = Utf8CodePage();
  const CodePage& cp936 = Cp936CodePage();
  for (const Case& c : kCases) {
    SCOPED_TRACE(Printable(c.utf8));
    EXPECT_EQ(Transcoded(c.utf8, utf8, cp936), c.cp936);
    EXPECT_EQ(Transcoded(c.cp936, cp936, utf8), c.utf8);
    EXPECT_EQ(Transcoded(c.utf8, utf8, utf8), c.utf8);
    EXPECT_EQ(Transcoded(c.cp936, cp936, cp936), c.cp936);
  }
  // Invalid input on the way.
  EXPECT_EQ(Transcoded("\xD6\n", cp936, utf8), "\xEF\xBF\xBD\n");
  EXPECT_EQ(Transcoded("\xD6\n", cp936, cp936), "?\n");
  EXPECT_EQ(Transcoded("\xE4\xB8\n", utf8, cp936), "?\n");
  EXPECT_EQ(Transcoded("\xC0\xAF", utf8, utf8), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Transcode, KeepsItsBuffersOnceTheyAreLargeEnough) {
  const std::string line =
      "\xE4\xB8\xAD\t\xD6\xD0\tplain text\t\x80\xFF\xC3\xA9\n";
  for (const CodePage* from : TranscodePages()) {
    for (const CodePage* to : TranscodePages()) {
      SCOPED_TRACE(std::string(from->name()) + " -> " +
                   std::string(to->name()));
      std::string out;
      std::u16string scratch;
      Transcode(line, *from, *to, out, scratch);
      const std::string first = out;
      const char* data = out.data();
      const char16_t* scratch_data = scratch.data();
      for (int i = 0; i < 3; ++i) {
        out.clear();
        Transcode(line, *from, *to, out, scratch);
        EXPECT_EQ(out, first);
        EXPECT_EQ(out.data(), data);
        EXPECT_EQ(scratch.data(), scratch_data);
      }
    }
  }
}

}  // namespace
}  // namespace subscount
