/*
 * Checks the bytes ConsoleFormat appends to its callers' strings: job lines, warnings, failures
 * and the lines around a run. Each test puts a ConsoleWriter over a CapturingOutput, makes a
 * format from it and compares strings; the writer only encodes here, so the lines are not written
 * to the stream. Expected lines are either built from the message constants and encoded by Whole,
 * or spelled out byte by byte.
 */
#include "report/console_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/fakes.h"
#include "report/messages.h"
#include "text/codepage.h"
#include "text/testing/printable.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

using testing::CapturingOutput;
using testing::Printable;

// |line| encoded whole in |code_page|, with CR LF.
std::string Whole(const CodePage& code_page, std::u16string_view line) {
  std::string bytes;
  code_page.Encode(line, bytes);
  return bytes + "\r\n";
}

// The start and finish lines are put together from pieces in the built-in
// code pages (an ASCII path as it is) and encoded whole in others: the
// bytes must be the same, for paths in the system code page and in ASCII,
// control characters included.
TEST(ConsoleFormatTest, JobLinesAreTheWholeLinesEncoded) {
  const CodePage* big5 = FindEncoding("BIG5");  // Through iconv.
  ASSERT_NE(big5, nullptr);
  // The format compares addresses: the first two pages take the path of ready-made pieces, BIG5
  // the one that encodes whole lines.
  const std::vector<const CodePage*> pages = {&Utf8CodePage(), &Cp936CodePage(),
                                              big5};
  // The system page decodes the name's bytes and is independent of the console's page; the first
  // two rows spell the same name in different bytes.
  const struct {
    const CodePage* system;
    std::string name;
  } names[] = {
      {&Utf8CodePage(), "\xe6\x95\xb0\xe6\x8d\xae 1.tsv"},
      {&Cp936CodePage(), "\xca\xfd\xbe\xdd 1.tsv"},
      {&Utf8CodePage(), "part-00001.tsv"},
      {&Cp936CodePage(), "sub/part-00001.tsv"},
      {&Utf8CodePage(), "a\tb\x01\x7f.tsv"},
  };
  for (const CodePage* page : pages) {
    for (const auto& [system, name] : names) {
      SCOPED_TRACE(std::string(page->name()) + " " + Printable(name));
      CapturingOutput out;
      ConsoleWriter console(out, *page);
      const ConsoleFormat format(console, *system, false);
      // The largest 32-bit task and 64-bit record count, the latter 19 digits long, exercise the
      // number buffer as well as single digits.
      for (const std::uint32_t task : {1u, 10u, 4294967295u}) {
        for (const std::int64_t records : {0ll, 7ll, 9223372036854775807ll}) {
          // Text already in the string shows that JobBegin appends and does not replace.
          std::string bytes = "kept";
          format.JobBegin({task, name}, bytes);
          std::u16string line = u"#";
          AppendDecimal(line, task);
          line.append(messages::kJobStart);
          line.append(ToWide(name, *system));
          line.append(messages::kJobStartEnd);
          EXPECT_EQ(Printable(bytes), Printable("kept" + Whole(*page, line)));

          bytes.clear();
          format.JobEnd({task, name}, records, bytes);
          line = u"#";
          AppendDecimal(line, task);
          line.append(messages::kJobDone);
          AppendDecimal(line, records);
          line.append(messages::kJobValid);
          // JobEnd takes no bad or ignored count, so both numbers are a fixed 0.
          line.append(u"0");
          line.append(messages::kJobErrors);
          line.append(u"0");
          line.append(messages::kJobIgnored);
          EXPECT_EQ(Printable(bytes), Printable(Whole(*page, line)));
        }
      }
    }
  }
}

TEST(ConsoleFormatTest, AWarningGoesToStandardErrorInTheSystemCodePage) {
  CapturingOutput out;
  ConsoleWriter console(out, Utf8CodePage());
  // The two pages differ so that the bytes tell which one was used: U+4E2D is D6 D0 in CP936 but
  // E4 B8 AD in UTF-8.
  const ConsoleFormat format(console, Cp936CodePage(), false);
  std::string bytes;
  std::string error_out;
  format.Warning(u"no file matched; 1 files left out by '\u4e2d'", bytes,
                 error_out);
  EXPECT_EQ(bytes, "");
  // A warning ends with LF alone, unlike the console's CR LF.
  EXPECT_EQ(error_out,
            "subscount: warning: no file matched; 1 files left out by "
            "'\xd6\xd0'\n");
}

TEST(ConsoleFormatTest, QuietKeepsTheFailureLinesOnly) {
  CapturingOutput out;
  ConsoleWriter console(out, Utf8CodePage());
  const ConsoleFormat quiet(console, Utf8CodePage(), true);
  std::string bytes;
  quiet.RunBegin({2026, 12, 21, 10, 0, 0, 0}, bytes);
  quiet.JobBegin({1, "a"}, bytes);
  quiet.JobEnd({1, "a"}, 3, bytes);
  quiet.Total(3, bytes);
  RunOutcome ok;
  ok.ok = true;
  ok.elapsed_ms = 5;
  quiet.RunEnd(ok, bytes);
  EXPECT_EQ(bytes, "");

  std::string error_out;
  quiet.Warning(u"no file matched", bytes, error_out);
  // Still empty from the checks above, bytes would also show a warning sent to the wrong string.
  EXPECT_EQ(bytes + error_out, "");
  quiet.DirectoryFailure("a/b", u"Cannot open directory", bytes);
  quiet.JobFailure({2, "b"}, u"Cannot open file", bytes);
  quiet.RecordFailure({3, "c"}, u"Bad record", "x\ty", Utf8CodePage(), bytes);
  // Only the failure text is set: the test relies on a new RunOutcome having ok false.
  RunOutcome failed;
  failed.failure = u"why";
  quiet.RunEnd(failed, bytes);
  EXPECT_EQ(bytes,
            "Cannot open directory\r\n#2:Cannot open file\r\n"
            "#3:Bad record:x\ty\r\nwhy\r\n");
}

TEST(ConsoleFormatTest, RunLinesOfASuccessWithTheRegionalSeparators) {
  CapturingOutput out;
  ConsoleWriter console(out, Utf8CodePage());
  // The first separator goes between the parts of a time, the second before the decimals of a
  // duration.
  const ConsoleFormat format(console, Utf8CodePage(), false, {u'.', u','});
  std::string bytes;
  format.RunBegin({2026, 12, 21, 9, 8, 7, 6}, bytes);
  EXPECT_EQ(Printable(bytes),
            Printable("2026-12-21 09.08.07.006\r\n" +
                      Whole(Utf8CodePage(), messages::kBanner)));
  bytes.clear();
  format.Total(13, bytes);
  RunOutcome ok;
  ok.ok = true;
  // 1235 ms is 1.235 s, rounded to two decimals as 1,24; cutting it off would give 1,23.
  ok.elapsed_ms = 1235;
  ok.end_time = {2026, 12, 21, 10, 0, 1, 20};
  // RunEnd reads the failure text only when ok is false, so this must not appear below.
  ok.failure = u"not shown";
  format.RunEnd(ok, bytes);
  EXPECT_EQ(
      Printable(bytes),
      Printable(
          Whole(Utf8CodePage(), std::u16string(messages::kTotalPrefix) + u"13" +
                                    std::u16string(messages::kTotalSuffix)) +
          Whole(Utf8CodePage(), messages::kSuccess) +
          Whole(Utf8CodePage(), std::u16string(messages::kDurationPrefix) +
                                    u"1,24" +
                                    std::u16string(messages::kDurationSuffix)) +
          "2026-12-21 10.00.01.020\r\n"));
}

}  // namespace
}  // namespace subscount
