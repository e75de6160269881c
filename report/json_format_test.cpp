/*
 * Checks the JSON Lines output from the bottom up: first Base64 and IsUtf8 against tables, then
 * the format's calls. Some results are compared as exact text, which also fixes key order and
 * spacing; others go through OneLine, which checks that there is one whole line and parses it, so
 * that members are compared by value. Because the format appends, a reused string is cleared
 * before the next output is compared.
 */
#include "report/json_format.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "text/codepage.h"

namespace subscount {
namespace {

using nlohmann::json;

// FB FF BF splits into 62, 63, 62 and 63, which reaches the last two digits. Four zero bytes take
// the full-group loop once and then the tail, for "AAAA" and "AA==".
TEST(Base64Test, EncodesTheStandardAlphabetWithPadding) {
  // RFC 4648's test vectors, and bytes that use the last digits.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
      {"bad\xff\tname", "YmFk/wluYW1l"},
  };
  for (const auto& [bytes, encoded] : cases) {
    EXPECT_EQ(Base64(bytes), encoded) << bytes;
  }
}

TEST(IsUtf8Test, AcceptsWellFormedTextOnly) {
  // An ill-formed piece decodes to the same U+FFFD as the valid row EF BF BD, so these rows
  // together exercise the byte check in IsUtf8. The row with a NUL gives its length, or the string
  // would end there.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain.tsv", true},
      {"\xe6\x95\xb0\xe6\x8d\xae", true},  // Two CJK characters.
      {"\xef\xbf\xbd", true},              // U+FFFD itself.
      {"\xf0\x9f\x98\x80", true},          // Beyond the BMP.
      {std::string("a\0b", 3), true},
      {"bad\xff", false},
      {"\x80", false},
      {"\xc3", false},              // Cut short.
      {"\xc3(", false},             // A broken pair.
      {"\xe6\x95", false},          // Two of three bytes.
      {"\xf0\x9f\x98", false},      // Three of four bytes: one U+FFFD.
      {"\xc0\xaf", false},          // Overlong.
      {"\xed\xa0\x80", false},      // A surrogate.
      {"\xf4\x90\x80\x80", false},  // Beyond U+10FFFF.
      {"\xca\xfd\xbe\xdd", false},  // GBK bytes.
  };
  for (const auto& [bytes, valid] : cases) {
    EXPECT_EQ(IsUtf8(bytes), valid) << ::testing::PrintToString(bytes);
  }
}

// The one line a format call appended, parsed; fails unless it is exactly
// one line ending with LF.
json OneLine(const std::string& out) {
  // Needed beside the next check: on an empty string find gives npos and size() - 1 wraps around
  // to the same value, so that check alone would pass.
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  return json::parse(out);
}

TEST(JsonFormatTest, JobEventsCarryTaskPathAndCounts) {
  const JsonFormat format;
  // FF cannot occur in UTF-8, so the path must come out as Base64: its 8 bytes make two full
  // groups and two bytes over, hence one "=" at the end.
  const JobEvent job{7, "sub\xff.tsv"};
  std::string out;
  format.JobBegin(job, out);
  EXPECT_EQ(out,
            "{\"type\":\"begin\",\"task\":7,\"path\":{\"bytes\":"
            "\"c3Vi/y50c3Y=\"}}\n");

  out.clear();
  // The count is more than 32 bits hold, so narrowing it on the way would show.
  format.JobEnd({3, "a.tsv"}, 5000000000, out);
  EXPECT_EQ(out,
            "{\"type\":\"end\",\"task\":3,\"path\":{\"text\":\"a.tsv\"},"
            "\"records\":5000000000}\n");

  out.clear();
  format.JobFailure({2, "new\nline\t\"q\""}, u"Cannot open file \"x\". \u62d2",
                    out);
  const json failure = OneLine(out);
  EXPECT_EQ(failure["type"], "error");
  EXPECT_EQ(failure["task"], 2);
  EXPECT_EQ(failure["path"]["text"], "new\nline\t\"q\"");
  EXPECT_EQ(failure["message"]["text"], "Cannot open file \"x\". \xe6\x8b\x92");

  out.clear();
  // These bytes are not valid UTF-8, so the record goes out as Base64; the code page passed along
  // does not turn it into text.
  format.RecordFailure({4, "r"}, u"Bad record", "\xca\xfd\tx", Cp936CodePage(),
                       out);
  const json record = OneLine(out);
  EXPECT_EQ(record["type"], "error");
  EXPECT_EQ(record["message"]["text"], "Bad record");
  EXPECT_EQ(record["record"]["bytes"], Base64("\xca\xfd\tx"));
}

TEST(JsonFormatTest, AppendsToWhatIsThere) {
  const JsonFormat format;
  std::string out = "held\n";
  format.JobEnd({1, "a"}, 2, out);
  EXPECT_EQ(out.substr(0, 5), "held\n");
  EXPECT_EQ(json::parse(out.substr(5))["records"], 2);
}

TEST(JsonFormatTest, ConsoleOnlyEventsAndQuietJobEventsWriteNothing) {
  std::string out;
  const JsonFormat loud;
  loud.RunBegin({2026, 12, 21, 10, 0, 0, 0}, out);
  loud.Total(13, out);
  EXPECT_EQ(out, "");
  const JsonFormat quiet(true);
  quiet.JobBegin({1, "a"}, out);
  quiet.JobEnd({1, "a"}, 3, out);
  EXPECT_EQ(out, "");
  // Quiet does not hold back failures: the error line is still written, and is the first thing in
  // out.
  quiet.JobFailure({1, "a"}, u"why", out);
  EXPECT_EQ(OneLine(out)["type"], "error");
  out.clear();
  std::string error_out;
  loud.Warning(u"no file matched; 2 files left out by '\u00e4'", out,
               error_out);
  EXPECT_EQ(out,
            "{\"type\":\"warning\",\"message\":{\"text\":\"no file matched; 2 "
            "files left out by '\xc3\xa4'\"}}\n");
  EXPECT_EQ(error_out, "");
  out.clear();
  quiet.Warning(u"no file matched", out, error_out);
  EXPECT_EQ(out + error_out, "");
  quiet.DirectoryFailure("a/b", u"Cannot open directory", out);
  EXPECT_EQ(out,
            "{\"type\":\"error\",\"path\":{\"text\":\"a/b\"},"
            "\"message\":{\"text\":\"Cannot open directory\"}}\n");
}

TEST(JsonFormatTest, SummaryHasAMessageOnlyForARunOfItsOwnFailure) {
  const JsonFormat format;
  RunOutcome ok;
  ok.ok = true;
  ok.files = 3;
  ok.records = 13;
  ok.elapsed_ms = 1234;
  // Filled in although the run succeeded: the exact comparison below shows that no message is
  // written.
  ok.failure = u"ignored";
  std::string out;
  format.RunEnd(ok, out);
  EXPECT_EQ(out,
            "{\"type\":\"summary\",\"ok\":true,\"files\":3,\"failed\":0,"
            "\"records\":13,\"seconds\":1.234}\n");

  // ok stays at its default, which the summary shows as false, so failed_for_files alone keeps the
  // filled-in failure out.
  RunOutcome files_failed;
  files_failed.files = 3;
  files_failed.failed = 1;
  files_failed.records = 4;
  files_failed.failure = u"\u5904\u7406";
  files_failed.failed_for_files = true;
  out.clear();
  format.RunEnd(files_failed, out);
  json summary = OneLine(out);
  EXPECT_EQ(summary["ok"], false);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["records"], 4);
  EXPECT_FALSE(summary.contains("message"));

  RunOutcome own;
  own.failure = u"Cannot open directory \"/in\". No such file or directory";
  out.clear();
  format.RunEnd(own, out);
  summary = OneLine(out);
  EXPECT_EQ(summary["ok"], false);
  EXPECT_EQ(summary["seconds"], 0.0);
  EXPECT_EQ(summary["message"]["text"],
            "Cannot open directory \"/in\". No such file or directory");
}

TEST(JsonFormatTest, SummaryNamesTheFileItWroteAsEveryPath) {
  const JsonFormat format;
  const struct {
    const char* path;  // nullptr: none written.
    const char* value;
  } kFiles[] = {
      {nullptr, nullptr},
      {"/w/Parse.Cfg", "{\"text\":\"/w/Parse.Cfg\"}"},
      {"/\xff/Parse.Cfg", "{\"bytes\":\"L/8vUGFyc2UuQ2Zn\"}"},
  };
  for (const auto& c : kFiles) {
    SCOPED_TRACE(c.value == nullptr ? "none" : c.value);
    RunOutcome ok;
    ok.ok = true;
    // Left alone, the field is empty, which RunEnd takes as no file written.
    if (c.path != nullptr)
      ok.summary_file = c.path;
    std::string out;
    format.RunEnd(ok, out);
    const json summary = OneLine(out);
    if (c.value == nullptr) {
      EXPECT_FALSE(summary.contains("summary_file"));
    } else {
      // Comparing the whole object also rules out a second key beside "text" or "bytes". In the
      // last case the leading 2F FF 2F encodes as "L/8v".
      EXPECT_EQ(summary["summary_file"], json::parse(c.value));
    }
  }
}

}  // namespace
}  // namespace subscount
