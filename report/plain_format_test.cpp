/*
 * Drives the two plain formats and compares two separate channels: the string each call appends
 * to, and the bytes a DiagnosticWriter sends to a CapturingOutput. A table of cases sends one
 * fixed run of events to either format, quiet or not. The other tests cover the end of a run,
 * where both channels must stay empty, and a standard error whose code page is not UTF-8.
 */
#include "report/plain_format.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/fakes.h"
#include "report/diagnostic_writer.h"
#include "text/codepage.h"

namespace subscount {
namespace {

using testing::CapturingOutput;

// Which format, quiet or not; what each event then gives on stdout and on
// stderr.
struct Case {
  const char* name;
  bool tsv;  // TsvFormat, else TotalFormat.
  bool quiet;
  // What each step adds to an emptied string; begin covers RunBegin and JobBegin together.
  std::string begin, end, failure, record_failure, total;
  std::string failure_stderr, record_stderr;
};

TEST(PlainFormatTest, TableOfEvents) {
  // The path's LF and its stray 0xFF byte come out escaped, while U+62D2 in the reason becomes its
  // three UTF-8 bytes.
  const std::string failure_line =
      "subscount: new\\nline\\xFF: Cannot open file \"/in/new\". "
      "\xe6\x8b\x92\n";
  const std::string record_line = "subscount: r\\\\s: Bad record\n";
  // Quiet drops the record and total lines but keeps the "-" line of a failed file, and it changes
  // nothing on standard error.
  const Case cases[] = {
      {"tsv", true, false, "", "5000000000\tsub/a\\tb.tsv\n",
       "-\tnew\\nline\\xFF\n", "", "13\t\n", failure_line, record_line},
      {"tsv quiet", true, true, "", "", "-\tnew\\nline\\xFF\n", "", "",
       failure_line, record_line},
      {"total", false, false, "", "", "", "", "13\n", failure_line,
       record_line},
      {"total quiet", false, true, "", "", "", "", "", failure_line,
       record_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturingOutput err;
    DiagnosticWriter errors(err);
    const TsvFormat tsv(errors, Utf8CodePage(), c.quiet);
    const TotalFormat total(errors, Utf8CodePage(), c.quiet);
    // The two formats are siblings with no conversion between them, so one branch is cast to the
    // base to give the conditional a common type.
    const ReportFormat& format =
        c.tsv ? static_cast<const ReportFormat&>(tsv) : total;
    std::string out;
    format.RunBegin({2026, 12, 21, 10, 0, 0, 0}, out);
    format.JobBegin({1, "sub/a\tb.tsv"}, out);
    EXPECT_EQ(out, c.begin);
    EXPECT_EQ(err.bytes(), "");

    out.clear();
    // The count is past the 32-bit range, so a narrowed value would show.
    format.JobEnd({1, "sub/a\tb.tsv"}, 5000000000, out);
    EXPECT_EQ(out, c.end);
    EXPECT_EQ(err.bytes(), "");

    out.clear();
    format.JobFailure({2, "new\nline\xff"},
                      u"Cannot open file \"/in/new\". \u62d2", out);
    EXPECT_EQ(out, c.failure);
    EXPECT_EQ(err.bytes(), c.failure_stderr);

    out.clear();
    // Neither these record bytes nor their code page shows up in the expected line: only the job's
    // path and the reason do.
    format.RecordFailure({3, "r\\s"}, u"Bad record", "\xca\xfd\tx",
                         Cp936CodePage(), out);
    EXPECT_EQ(out, c.record_failure);
    // The captured bytes are not cleared between steps as the string is, so the earlier failure
    // line is still in front.
    EXPECT_EQ(err.bytes(), c.failure_stderr + c.record_stderr);

    out.clear();
    format.Total(13, out);
    EXPECT_EQ(out, c.total);
  }
}

// A run's end is on standard error only when the run failed for a reason
// of its own: after a file's failure each file has said why.
// The run's failure, of its own or of its files, is the driver's line to
// tell: the plain formats add nothing at the end.
TEST(PlainFormatTest, RunEndLeavesTheRunsFailureToTheDriver) {
  RunOutcome ok;
  ok.ok = true;
  ok.files = 3;
  ok.records = 13;
  RunOutcome files_failed;
  files_failed.files = 3;
  files_failed.failed = 1;
  files_failed.failure = u"\u5904\u7406";
  files_failed.failed_for_files = true;
  // Only a reason is set here, with no failed files: a failure of the run itself.
  RunOutcome own;
  own.failure = u"Cannot create file \"/w/Parse.Cfg\". No space left";
  const struct {
    const RunOutcome& outcome;
    std::string stderr_text;
  } cases[] = {
      {ok, ""},
      {files_failed, ""},
      {own, ""},
  };
  for (bool quiet : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.stderr_text));
      CapturingOutput err;
      DiagnosticWriter errors(err);
      const TsvFormat tsv(errors, Utf8CodePage(), quiet);
      const TotalFormat total(errors, Utf8CodePage(), quiet);
      std::string out;
      tsv.RunEnd(c.outcome, out);
      total.RunEnd(c.outcome, out);
      EXPECT_EQ(out, "");
      // Both formats write to the same capture, so one format's text is expected twice.
      EXPECT_EQ(err.bytes(), c.stderr_text + c.stderr_text);
    }
  }
}

TEST(PlainFormatTest, ReasonsAreInTheSystemCodePage) {
  CapturingOutput err;
  DiagnosticWriter errors(err);
  const TsvFormat format(errors, Cp936CodePage(), false);
  std::string out = "held\n";
  // The path bytes CA FD form a valid character in code page 936 and are escaped all the same;
  // only the reason is encoded, U+62D2 to BE DC and U+7EDD to BE F8. The text already in the
  // string must stay in front of the new line.
  format.JobFailure({1, "\xca\xfd"}, u"\u62d2\u7edd", out);
  EXPECT_EQ(out, "held\n-\t\\xCA\\xFD\n");
  EXPECT_EQ(err.bytes(), "subscount: \\xCA\\xFD: \xbe\xdc\xbe\xf8\n");
}

}  // namespace
}  // namespace subscount
