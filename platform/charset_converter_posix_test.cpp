#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/charset_converter.h"

namespace subscount {
namespace {

using Status = CharsetConverter::Status;

CharsetConverter MustOpen(std::string_view to, std::string_view from) {
  std::optional<CharsetConverter> converter = CharsetConverter::Open(to, from);
  EXPECT_TRUE(converter.has_value()) << from << " -> " << to;
  if (!converter)
    return std::move(*CharsetConverter::Open("UTF-8", "UTF-8"));
  return std::move(*converter);
}

// Converts all of |input| through |converter| into a buffer of |room|
// bytes; returns what was written and how the conversion stopped, and
// leaves |*consumed| at the number of bytes read.
std::string ConvertInto(CharsetConverter& converter, std::string_view input,
                        std::size_t room, Status* status,
                        std::size_t* consumed) {
  std::string out(room, '\0');
  const char* in = input.data();
  std::size_t in_left = input.size();
  char* o = out.data();
  std::size_t o_left = out.size();
  *status = converter.Convert(&in, &in_left, &o, &o_left);
  *consumed = input.size() - in_left;
  out.resize(out.size() - o_left);
  return out;
}

TEST(CharsetConverterTest, UnknownNamesDoNotOpen) {
  EXPECT_FALSE(CharsetConverter::Open("UTF-8", "no-such-codeset"));
  EXPECT_FALSE(CharsetConverter::Open("no-such-codeset", "UTF-8"));
  EXPECT_TRUE(CharsetConverter::Open("UTF-16LE", "ISO-8859-1"));
}

TEST(CharsetConverterTest, StopsWhereTheOutputOrTheInputEnds) {
  CharsetConverter latin1 = MustOpen("UTF-8", "ISO-8859-1");
  Status status;
  std::size_t consumed;
  // "a" and e-acute: one byte, then two, which do not fit in two.
  EXPECT_EQ(ConvertInto(latin1, "a\xE9", 2, &status, &consumed), "a");
  EXPECT_EQ(status, Status::kOutputFull);
  EXPECT_EQ(consumed, 1u);
  EXPECT_EQ(ConvertInto(latin1, "a\xE9", 8, &status, &consumed), "a\xC3\xA9");
  EXPECT_EQ(status, Status::kDone);
  EXPECT_EQ(consumed, 2u);

  CharsetConverter ascii = MustOpen("UTF-8", "ASCII");
  EXPECT_EQ(ConvertInto(ascii, "ab\x80z", 8, &status, &consumed), "ab");
  EXPECT_EQ(status, Status::kBadInput);
  EXPECT_EQ(consumed, 2u);  // Stopped at the byte it rejects.

  CharsetConverter utf8 = MustOpen("UTF-16LE", "UTF-8");
  EXPECT_EQ(ConvertInto(utf8, "a\xE4\xB8", 8, &status, &consumed),
            std::string("a\0", 2));
  EXPECT_EQ(status, Status::kBadInput);  // Cut short by the end.
  EXPECT_EQ(consumed, 1u);
}

TEST(CharsetConverterTest, FlushAndResetEndTheShiftState) {
  CharsetConverter jis = MustOpen("ISO-2022-JP", "UTF-8");
  Status status;
  std::size_t consumed;
  // A kanji switches to JIS X 0208 and stays there until flushed.
  EXPECT_EQ(ConvertInto(jis, "\xE4\xB8\xAD", 16, &status, &consumed),
            "\x1b$BCf");
  std::string tail(16, '\0');
  char* o = tail.data();
  std::size_t o_left = tail.size();
  EXPECT_EQ(jis.Convert(nullptr, nullptr, &o, &o_left), Status::kDone);
  tail.resize(tail.size() - o_left);
  EXPECT_EQ(tail, "\x1b(B");

  // After a reset, what was written before no longer counts: the kanji
  // switches again.
  ConvertInto(jis, "\xE4\xB8\xAD", 16, &status, &consumed);
  jis.Reset();
  EXPECT_EQ(ConvertInto(jis, "\xE4\xB8\xAD", 16, &status, &consumed),
            "\x1b$BCf");
}

TEST(CharsetConverterTest, MovedConvertersKeepWorking) {
  CharsetConverter first = MustOpen("UTF-8", "ISO-8859-1");
  CharsetConverter second = std::move(first);
  first = MustOpen("UTF-8", "KOI8-R");
  Status status;
  std::size_t consumed;
  EXPECT_EQ(ConvertInto(second, "\xE9", 4, &status, &consumed), "\xC3\xA9");
  EXPECT_EQ(ConvertInto(first, "\xC1", 4, &status, &consumed), "\xD0\xB0");
  second = std::move(first);
  EXPECT_EQ(ConvertInto(second, "\xC1", 4, &status, &consumed), "\xD0\xB0");
}

}  // namespace
}  // namespace subscount
