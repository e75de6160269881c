/*
 * Drives DriveRun, ListRun and SplitFileList against a fake file system, clock and output streams,
 * and judges each run by its exit code, the bytes captured on both streams and the content of
 * Parse.Cfg. A test puts files in place, sets the options it needs and only then calls Run, which
 * packs them into the platform structs that DriveRun takes. The jobs run on a real task pool, so
 * lines of different files may come in different orders, and tests with several files sort, group
 * or count them. The table tests make a fresh set of fakes for each row, so that an injected
 * failure or a written total cannot reach the next one.
 */
#include "app/run_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <nlohmann/json.hpp>

#include "parsing/job_environment.h"
#include "platform/testing/fakes.h"
#include "report/errors.h"
#include "report/json_format.h"
#include "report/messages.h"
#include "report/testing/console_lines.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

using testing::CapturingOutput;
using testing::FakeFileSystem;
using testing::ManualClock;

using testing::Text;

// The expected texts come from the message constants themselves, so these tests check the layout
// around a message and not its wording.
const std::string kBanner = Text(messages::kBanner);
const std::string kDurationPrefix = Text(messages::kDurationPrefix);
const std::string kSeconds = Text(messages::kDurationSuffix);

// The fixture serves tests that make one set of fakes and adjust it step by step; its nested
// Harness serves tables, where each row needs untouched fakes. Harness is public because the plain
// TEST cases below use it without deriving from the fixture.
class DriverTest : public ::testing::Test {
 public:
  // One run's fakes, for the tables below that make a fresh set per case.
  struct Harness {
    // Only /in and /w exist. Rows that name /missing or /nowhere rely on those directories not
    // being added here.
    Harness() {
      fs.AddDirectory("/in");
      fs.AddDirectory("/w");
    }
    // A null |run_format| makes DriveRun fall back to its console lines.
    int Run(std::vector<std::string> parameters, bool quiet_run,
            const ReportFormat* run_format) {
      AnalysisPlatform analysis{fs, pool, console, environment};
      analysis.quiet = quiet_run;
      analysis.format = run_format;
      // The braces stop before process_ends, which stays false, so DriveRun frees the coordinator.
      // With true it would release it unfreed, a leak in a process that goes on to other tests.
      // The final {} passes default regional settings.
      return DriveRun(parameters, {analysis, clock, err, Utf8CodePage()}, {});
    }
    FakeFileSystem fs;
    TaskPool pool{2};
    RunEnvironment environment;
    CapturingOutput out;
    CapturingOutput err;
    // The console writes to |out|, so it must be declared after it: members are built in
    // declaration order and destroyed in reverse.
    ConsoleWriter console{out, Utf8CodePage()};
    ManualClock clock;
  };

 protected:
  DriverTest() {
    fs.AddDirectory("/in");
    fs.AddDirectory("/w");
    // DriveRun takes the first reading for the start line and the second for the end time, which
    // it reads only when the run has succeeded.
    clock.SetWallReadings(
        {{2026, 12, 20, 9, 8, 7, 6}, {2026, 12, 20, 9, 8, 9, 1}});
    // The driver rounds to milliseconds: (1234400000 + 500000) / 1000000 = 1234. The console then
    // shows 1.23 and the JSON summary 1.234.
    clock.SetMonotonicStep(1234400000);  // 1.2344 s between the readings.
  }

  // The option members are copied into a new AnalysisPlatform here, so a test must set them before
  // the call. The file system and the captured output are shared by every call in a test, and
  // output adds up.
  int Run(std::vector<std::string> parameters) {
    AnalysisPlatform analysis{fs, pool, console, environment};
    analysis.record_step = record_step;
    analysis.quiet = quiet;
    analysis.format = format;
    return DriveRun(parameters, {analysis, clock, err, Utf8CodePage()},
                    settings);
  }

  FakeFileSystem fs;
  TaskPool pool{2};
  RunEnvironment environment;
  CapturingOutput out;
  CapturingOutput err;
  ConsoleWriter console{out, Utf8CodePage()};
  ManualClock clock;
  RegionalSettings settings;
  bool quiet = false;
  // Not owned: a test that sets it keeps its format object alive until Run returns. Null means the
  // console lines.
  const ReportFormat* format = nullptr;
  RecordStep record_step = nullptr;
};

// The console's lines, without their CR LF, sorted.
std::vector<std::string> SortedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  // Each step continues after the CR LF just found, so |begin| ends up right behind the last
  // complete line.
  for (std::size_t end; (end = bytes.find("\r\n", begin)) != std::string::npos;
       begin = end + 2) {
    lines.push_back(bytes.substr(begin, end - begin));
  }
  // Leftover bytes mean that the output stopped in the middle of a line. Empty output passes, with
  // both sides 0.
  EXPECT_EQ(begin, bytes.size()) << "a line without CR LF";
  // Jobs on different workers may print in either order; sorting makes the result comparable.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Fails on the record "bad"; leaves every other one unsplit.
void FailOnBad(const MultiByteView& record, const SeparatorIndex* /*tabs*/,
               MultiByteList& /*fields*/) {
  // The exception fails this one record, not its file: the record still counts and the run can
  // still succeed, as the quiet tests below show.
  if (record.bytes == "bad")
    throw Error(u"Bad record");
}

TEST_F(DriverTest, SuccessfulRunReportsStartDurationAndEnd) {
  fs.AddFile("/in/a.txt", "1\n2\n");
  // DriveRun reads parameters 0 and 1 only, so the third must change nothing.
  EXPECT_EQ(Run({"/in", "/w", "ignored"}), 0);
  const std::string& all = out.bytes();
  // 25 is the 23 characters of the timestamp and its CR LF; the last 2 are the CR LF after the
  // banner.
  EXPECT_EQ(all.substr(0, 25 + kBanner.size() + 2),
            "2026-12-20 09:08:07.006\r\n" + kBanner + "\r\n");
  std::string tail =
      kDurationPrefix + "1.23" + kSeconds + "\r\n2026-12-20 09:08:09.001\r\n";
  ASSERT_GE(all.size(), tail.size());
  // Only the two ends of the output are compared, since the file's own lines stand between them.
  EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=2\r\n");
  EXPECT_EQ(err.bytes(), "");
}

TEST_F(DriverTest, DurationIgnoresAWallClockSetBack) {
  // The end reading lies more than an hour before the start. A duration taken from these two would
  // be negative, while the monotonic step gives 4 ms, shown as 0.00; the end timestamp is still
  // printed as read.
  clock.SetWallReadings(
      {{2026, 12, 20, 9, 8, 7, 6}, {2026, 12, 20, 8, 0, 0, 0}});
  clock.SetMonotonicStep(4000000);  // 4 ms.
  EXPECT_EQ(Run({"/in", "/w"}), 0);
  EXPECT_NE(out.bytes().find(kDurationPrefix + "0.00" + kSeconds),
            std::string::npos);
  EXPECT_NE(out.bytes().find("2026-12-20 08:00:00.000\r\n"), std::string::npos);
}

TEST_F(DriverTest, RegionalSeparatorsAreUsed) {
  // The first character replaces the colons of the time, the second is the decimal separator of
  // the duration. The dot before the milliseconds follows neither.
  settings = {u'.', u','};
  EXPECT_EQ(Run({"/in", "/w"}), 0);
  EXPECT_EQ(out.bytes().substr(0, 23), "2026-12-20 09.08.07.006");
  EXPECT_NE(out.bytes().find(kDurationPrefix + "1,23" + kSeconds),
            std::string::npos);
}

TEST_F(DriverTest, ParametersGetTheDelimiterAndMissingOnesAreTheRoot) {
  fs.AddDirectory("/");
  fs.AddFile("/x", "a\n");
  // Both missing parameters read as empty and become "/", so the root is input and work directory
  // at once. The total is 1 because /x has one record and the directories /in and /w are not
  // entered without the recursive option.
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(fs.Content("/Parse.Cfg"), "subs=1\r\n");
}

TEST_F(DriverTest, FailureIsTheLastLineAndExitsOne) {
  EXPECT_EQ(Run({"/missing", "/w"}), 1);
  // The message names the directory without the trailing delimiter that the driver appended to it.
  std::string last =
      "Cannot open directory \"/missing\". No such file or "
      "directory\r\n";
  const std::string& all = out.bytes();
  ASSERT_GE(all.size(), last.size());
  EXPECT_EQ(all.substr(all.size() - last.size()), last);
  // A failed run prints no duration, as its failure line takes that place.
  EXPECT_EQ(all.find(kDurationPrefix), std::string::npos);
  EXPECT_FALSE(fs.Exists("/w/Parse.Cfg"));
}

TEST_F(DriverTest, QuietSuccessfulRunPrintsNothing) {
  quiet = true;
  fs.AddFile("/in/a", "1\n2\n");
  fs.AddFile("/in/b", std::string(200000, 'x') + "\n");  // Not held back.
  EXPECT_EQ(Run({"/in", "/w"}), 0);
  EXPECT_EQ(out.bytes(), "");
  EXPECT_EQ(err.bytes(), "");
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=3\r\n");
}

TEST_F(DriverTest, QuietFailedRunKeepsEveryFailureLineAndOnlyThose) {
  quiet = true;
  record_step = FailOnBad;
  fs.AddFile("/in/a", "1\n2\n");
  fs.AddFile("/in/b", "x\nbad\ny\n");
  fs.AddFile("/in/c", "z\n");
  fs.FailOpen("/in/c", EACCES);
  // A total from an earlier run. The failed run must leave it as it is, which the last check
  // confirms.
  fs.AddFile("/w/Parse.Cfg", "subs=1\r\n");
  EXPECT_EQ(Run({"/in", "/w"}), 1);
  const std::string last = Text(messages::kProcessingError) + "\r\n";
  const std::string& all = out.bytes();
  ASSERT_GE(all.size(), last.size());
  EXPECT_EQ(all.substr(all.size() - last.size()), last);
  // The job numbers follow the order in which the jobs began, so only the
  // lines' texts after them are compared.
  std::vector<std::string> tails;
  // Keeps the text from the first colon on, so "#2:Bad record:bad" becomes ":Bad record:bad"
  // whatever number the job got. The run's closing line has no "#" and is kept whole.
  for (const std::string& line : SortedLines(all)) {
    std::size_t colon = line.find(':');
    tails.push_back(line[0] == '#' && colon != std::string::npos
                        ? line.substr(colon)
                        : line);
  }
  std::sort(tails.begin(), tails.end());
  std::vector<std::string> expected = {
      ":Bad record:bad", ":Cannot open file \"/in/c\". Permission denied",
      last.substr(0, last.size() - 2)};
  // Sorted the same way as |tails|, so the place of the closing line does not depend on how its
  // message is worded.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tails, expected);
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=1\r\n");
}

TEST_F(DriverTest, WithoutQuietTheSameFailedRunHasItsInfoLines) {
  // The counterpart of the quiet run above: here the start, finish and
  // banner lines are there, so the quiet test's absence of them means
  // something.
  record_step = FailOnBad;
  fs.AddFile("/in/a", "1\n2\n");
  fs.AddFile("/in/b", "x\nbad\ny\n");
  fs.AddFile("/in/c", "z\n");
  fs.FailOpen("/in/c", EACCES);
  EXPECT_EQ(Run({"/in", "/w"}), 1);
  const std::string start = Text(messages::kJobStart);
  std::size_t starts = 0;
  // Moving on by one after each hit is enough to find the next occurrence and to end the loop.
  for (std::size_t at = 0;
       (at = out.bytes().find(start, at)) != std::string::npos; ++at) {
    ++starts;
  }
  // One start line a file, also for /in/c, which then cannot be opened.
  EXPECT_EQ(starts, 3u);
  EXPECT_NE(out.bytes().find(kBanner), std::string::npos);
}

TEST_F(DriverTest, QuietRunKeepsARecordsFailureLineAndSucceeds) {
  quiet = true;
  record_step = FailOnBad;
  fs.AddFile("/in/b", "x\nbad\ny\n");
  // A bad record does not fail the run: the exit code is 0 and the total of 3 includes it. With a
  // single file the job number is certain to be 1, so the whole output can be compared.
  EXPECT_EQ(Run({"/in", "/w"}), 0);
  EXPECT_EQ(out.bytes(), "#1:Bad record:bad\r\n");
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=3\r\n");
}

// Fails on the records that start "bad".
void FailOnBadStart(const MultiByteView& record, const SeparatorIndex*,
                    MultiByteList&) {
  // A prefix test, because the record in the next test goes on after "bad" and its whole text is
  // what the failure line must show.
  if (record.bytes.starts_with("bad"))
    throw Error(u"Bad record");
}

TEST_F(DriverTest, AUtf8RecordsFailureLineShowsIts936Text) {
  // The emoji has no 936 form and the byte FF is not UTF-8: each is "?" in
  // the record's 936 text, between ideographs and TABs kept as they are.
  quiet = true;
  record_step = FailOnBadStart;
  // After the TAB come the ideograph E4 B8 AD, a four-byte emoji, a TAB, the stray byte FF and the
  // ideograph E6 96 87. The emoji's four bytes become one "?", not four.
  fs.AddFile("/in/b",
             "x\nbad\t\xe4\xb8\xad\xf0\x9f\x98\x80\t\xff\xe6\x96\x87\ny\n");
  EXPECT_EQ(Run({"/in", "/w"}), 0);
  EXPECT_EQ(out.bytes(), "#1:Bad record:bad\t\xe4\xb8\xad?\t?\xe6\x96\x87\r\n");
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=3\r\n");
}

TEST_F(DriverTest, AQuietRunsFailureStillEndsTheOutput) {
  quiet = true;
  EXPECT_EQ(Run({"/missing", "/w"}), 1);
  // Comparing the whole output also proves that the quiet run printed no start line before the
  // failure.
  EXPECT_EQ(out.bytes(),
            "Cannot open directory \"/missing\". No such file or "
            "directory\r\n");
}

TEST_F(DriverTest, ABoundedPoolCountsEveryFile) {
  // The second argument bounds the workers whatever the first allows. The fixture's Run always
  // uses its own pool, so this test fills in the platform by hand.
  TaskPool one(64, 1);
  ASSERT_EQ(one.max_workers(), 1u);
  for (int i = 0; i < 12; ++i)
    fs.AddFile("/in/f" + std::to_string(i), "a\nb\nc\n");
  AnalysisPlatform analysis{fs, one, console, environment};
  EXPECT_EQ(
      DriveRun({"/in", "/w"}, {analysis, clock, err, Utf8CodePage()}, settings),
      0);
  // 12 files of 3 records each.
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=36\r\n");
  // Checked after the run: the pool stayed at one worker although twelve files were waiting.
  EXPECT_EQ(one.worker_count(), 1u);
}

// The lines of a --json run, parsed; each must be whole and end with LF.
std::vector<nlohmann::json> JsonLines(const std::string& bytes) {
  std::vector<nlohmann::json> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = bytes.find('\n', begin)) != std::string::npos;
       begin = end + 1) {
    // parse throws on malformed JSON, which fails the calling test, so each returned element was a
    // valid line.
    lines.push_back(nlohmann::json::parse(bytes.substr(begin, end - begin)));
  }
  EXPECT_EQ(begin, bytes.size()) << "a line without LF";
  return lines;
}

TEST_F(DriverTest, JsonRunHasEventsAndASummaryInPlaceOfTheConsoleLines) {
  const JsonFormat json;
  format = &json;
  record_step = FailOnBad;
  fs.AddFile("/in/a", "1\n2\n");
  fs.AddFile("/in/b", "x\nbad\ny");
  EXPECT_EQ(Run({"/in", "/w"}), 0);
  EXPECT_EQ(out.bytes().find(kBanner), std::string::npos);
  const std::vector<nlohmann::json> lines = JsonLines(out.bytes());
  // Two events for "a", three for "b" with its bad record, and the summary.
  ASSERT_EQ(lines.size(), 6u);
  std::map<std::string, std::vector<std::string>> types_by_path;
  // Stops before the last line: the summary has no "path", and operator[] on a const JSON object
  // requires the key to exist. Events are grouped by path because two jobs may interleave, while
  // the order within one file is fixed.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    types_by_path[lines[i]["path"]["text"]].push_back(lines[i]["type"]);
  }
  using Types = std::vector<std::string>;
  EXPECT_EQ(types_by_path["a"], (Types{"begin", "end"}));
  EXPECT_EQ(types_by_path["b"], (Types{"begin", "error", "end"}));
  // The 5 records are 2 of "a" and 3 of "b": the bad one counts, and so does the final "y" without
  // a line end.
  EXPECT_EQ(lines.back(),
            nlohmann::json::parse("{\"type\":\"summary\",\"ok\":true,"
                                  "\"files\":2,\"failed\":0,\"records\":5,"
                                  "\"seconds\":1.234,\"summary_file\":"
                                  "{\"text\":\"/w/Parse.Cfg\"}}"));
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=5\r\n");
}

TEST_F(DriverTest, JsonSummaryOfAFailedRun) {
  const JsonFormat json;
  format = &json;
  fs.AddFile("/in/a", "1\n2\n");
  fs.AddFile("/in/c", "z\n");
  fs.FailOpen("/in/c", EACCES);
  EXPECT_EQ(Run({"/in", "/w"}), 1);
  const std::vector<nlohmann::json> lines = JsonLines(out.bytes());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["ok"], false);
  // The file that failed is among the 2, and the records of the good one are reported although no
  // total is saved.
  EXPECT_EQ(lines.back()["files"], 2);
  EXPECT_EQ(lines.back()["failed"], 1);
  EXPECT_EQ(lines.back()["records"], 2);
  // The failed count already explains this run, so there is no message; a failure of the run's own
  // has one, as the next test shows.
  EXPECT_FALSE(lines.back().contains("message"));
  EXPECT_FALSE(lines.back().contains("summary_file"));
}

TEST_F(DriverTest, JsonSummaryOfARunThatCannotSaveItsTotal) {
  // A failure of the run's own: the summary has its message.
  const JsonFormat json;
  format = &json;
  fs.AddFile("/in/a", "1\n2\n");
  fs.AddFile("/in/c", "z\n");
  // Both files are counted in full before creating Parse.Cfg fails, hence 3 records and 0 failed
  // files.
  EXPECT_EQ(Run({"/in", "/nowhere"}), 1);
  const std::vector<nlohmann::json> lines = JsonLines(out.bytes());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["failed"], 0);
  EXPECT_EQ(lines.back()["records"], 3);
  EXPECT_EQ(lines.back()["message"]["text"],
            "Cannot create file \"/nowhere/Parse.Cfg\". No such file or "
            "directory");
  // The summary event reached standard output and told the failure, so standard error does not
  // repeat it.
  EXPECT_EQ(err.bytes(), "");
}

// How a run ends when its output fails, by format, the failure and when
// it comes: a reader that closed the pipe ends the output quietly and the
// count stands; any other failure is said on standard error, first, and
// leaves Parse.Cfg as it was; a failure of the run's own follows it.
TEST(DriverOutputTest, FailingOutputByFormatAndFailure) {
  // The expected texts are built from parts because a run can fail twice: the write error then
  // comes first and the run's own reason after it.
  const std::string kFull = "subscount: write error: No space left on device\n";
  const std::string kNotWritten = "; Parse.Cfg was not written\n";
  const std::string kMissing =
      "subscount: Cannot open directory \"/missing\". No such file or "
      "directory" +
      kNotWritten;
  // In the row "full, and the run fails", quiet matters: nothing is printed before the failure
  // line, so the full disk is met only when that line is written, and both reasons are reported. A
  // write error that itself ends the run, as in "full at once", gives only the first line.
  const struct {
    const char* name;
    bool json;
    bool quiet;
    int error;
    std::size_t after;  // Bytes that get out before the failure.
    const char* in;
    int exit_code;
    std::string err;
    const char* parse_cfg;  // nullptr: not there.
  } kCases[] = {
      {"closed pipe at once", false, false, EPIPE, 0, "/in", 0, "",
       "subs=1\r\n"},
      {"closed pipe at the end", false, false, EPIPE, 200, "/in", 0, "",
       "subs=1\r\n"},
      {"json closed pipe", true, false, EPIPE, 0, "/in", 0, "", "subs=1\r\n"},
      {"full at once", false, false, ENOSPC, 0, "/in", 1, kFull, nullptr},
      {"json full", true, false, ENOSPC, 0, "/in", 1, kFull, nullptr},
      {"closed descriptor", false, false, EBADF, 0, "/in", 1,
       "subscount: write error: Bad file descriptor\n", nullptr},
      {"full, and the run fails", false, true, ENOSPC, 0, "/missing", 1,
       kFull + kMissing, nullptr},
      {"json full, and the run fails", true, false, ENOSPC, 0, "/missing", 1,
       kFull + kMissing, nullptr},
      {"closed pipe, and the run fails", false, false, EPIPE, 0, "/missing", 1,
       kMissing, nullptr},
      // The summary event could not tell it, so standard error does.
      {"json closed pipe, and the run fails", true, false, EPIPE, 0, "/missing",
       1, kMissing, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // New fakes for each row, since the injected write failure and any Parse.Cfg would otherwise
    // carry over.
    DriverTest::Harness h;
    h.fs.AddFile("/in/a", "x\n");
    // Must come before Run, because with |after| 0 the first write already has to fail.
    h.out.FailAfter(c.after, c.error);
    const JsonFormat json(c.quiet);
    EXPECT_EQ(h.Run({c.in, "/w"}, c.quiet, c.json ? &json : nullptr),
              c.exit_code);
    EXPECT_EQ(h.err.bytes(), c.err);
    if (c.parse_cfg == nullptr) {
      EXPECT_FALSE(h.fs.Exists("/w/Parse.Cfg"));
    } else {
      EXPECT_EQ(h.fs.Content("/w/Parse.Cfg"), c.parse_cfg);
    }
  }
}

// A failed run says so on standard error beside its lines on standard
// output, quiet or not; JSON Lines say it in the summary event instead.
TEST(DriverOutputTest, AFailedRunSaysSoOnStandardError) {
  // The 3 is every file of the run, failed ones included, plus directories that could not be
  // listed, of which there are none here.
  const std::string kFilesFailed =
      "subscount: 2 of 3 files failed; Parse.Cfg was not written\n";
  const struct {
    const char* name;
    bool json;
    bool quiet;
    const char* work;
    std::string err;
  } kCases[] = {
      {"files failed", false, false, "/w", kFilesFailed},
      {"files failed, quiet", false, true, "/w", kFilesFailed},
      {"its own reason", false, false, "/nowhere",
       "subscount: Cannot create file \"/nowhere/Parse.Cfg\". No such file "
       "or directory; Parse.Cfg was not written\n"},
      {"json, files failed", true, false, "/w", ""},
      {"json, its own reason", true, false, "/nowhere", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DriverTest::Harness h;
    h.fs.AddFile("/in/a", "x\n");
    // The /w rows get two files that are listed but cannot be opened, so the run fails for its
    // files. The /nowhere rows keep the one good file, so that saving the total is the only thing
    // that fails.
    if (std::string(c.work) == "/w") {
      h.fs.AddFile("/in/b", "y\n");
      h.fs.AddFile("/in/c", "z\n");
      h.fs.FailOpen("/in/b", EACCES);
      h.fs.FailOpen("/in/c", ENOENT);
    }
    const JsonFormat json(c.quiet);
    EXPECT_EQ(h.Run({"/in", c.work}, c.quiet, c.json ? &json : nullptr), 1);
    EXPECT_EQ(h.err.bytes(), c.err);
  }
}

}  // namespace
}  // namespace subscount

namespace subscount {
namespace {

TEST(SplitFileListTest, NamesAtNulWithTheLastOneEndedOrNot) {
  // The inputs give their length explicitly, since a std::string made from a bare literal would
  // end at its first NUL.
  const struct {
    std::string bytes;
    std::vector<std::string> want;
    std::string error;
  } cases[] = {
      {"", {}, ""},
      {std::string("a\0", 2), {"a"}, ""},
      {std::string("a\0b", 3), {"a", "b"}, ""},
      {std::string("a\0a\0", 4), {"a", "a"}, ""},  // Twice is twice.
      {std::string("x y\nz\0", 6), {"x y\nz"}, ""},
      {std::string("\0", 1), {}, "name 1 of the list is empty"},
      {std::string("a\0\0b", 4), {"a"}, "name 2 of the list is empty"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> paths;
    std::string error;
    // The result must be false exactly in the rows that expect an error text.
    EXPECT_EQ(SplitFileList(c.bytes, paths, error), c.error.empty());
    EXPECT_EQ(error, c.error);
    // Names read before the empty one stay in |paths|: "a", NUL, NUL, "b" gives "a" and then fails
    // at name 2. A caller has to look at the result before using the list.
    EXPECT_EQ(paths, c.want);
  }
}

TEST_F(DriverTest, ListedFilesAreCountedInOrderAsGivenWithGlobsAfterDotSlash) {
  fs.AddFile("/in/a.tsv", "1\n2\n");
  fs.AddFile("/in/sub/b.csv", "1\n");
  fs.AddDirectory("/in/dir");
  // These cover a plain path, one that a glob leaves out, a repeat, a missing file and a
  // directory. The analysis holds only a pointer to the list, so it must outlive the run.
  const std::vector<std::string> listed = {
      "/in/a.tsv", "./sub/b.csv", "/in/a.tsv", "/in/missing", "/in/dir"};
  AnalysisPlatform analysis{fs, pool, console, environment};
  analysis.listed_files = &listed;
  // Add returns an error text, empty when the glob is accepted. The pattern has no "./", yet it
  // has to match the listed "./sub/b.csv".
  ASSERT_EQ(analysis.selection.Add(GlobRole::kGlob, "!sub/b.csv"), "");
  // With a list, the only parameter is the work directory.
  EXPECT_EQ(DriveRun({"/w"}, {analysis, clock, err, Utf8CodePage()}, settings),
            1);
  const std::string& all = out.bytes();
  // Named as given; the missing path and the directory are failures.
  EXPECT_NE(all.find("\xe3\x80\x90/in/a.tsv\xe3\x80\x91"), std::string::npos)
      << all;
  // No file exists at "./sub/b.csv", so a failure line would name it if the glob had not removed
  // it before opening.
  EXPECT_EQ(all.find("b.csv"), std::string::npos);
  EXPECT_NE(all.find("Cannot open file \"/in/missing\""), std::string::npos);
  EXPECT_NE(all.find("Cannot open file \"/in/dir\""), std::string::npos);
  EXPECT_FALSE(fs.Exists("/w/Parse.Cfg"));
  // Without the failing paths the run writes its work directory's file.
  const std::vector<std::string> good = {"/in/a.tsv", "/in/a.tsv"};
  analysis.listed_files = &good;
  EXPECT_EQ(DriveRun({"/w"}, {analysis, clock, err, Utf8CodePage()}, settings),
            0);
  // The repeated path is counted twice: 2 + 2 records.
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=4\r\n");
}

TEST_F(DriverTest, ListPrintsTheSelectionEscapedOrRawAndWritesNothing) {
  fs.AddFile("/in/a\tb.tsv", "1\n");
  fs.AddFile("/in/sub/c\xff.tsv", "1\n");
  fs.AddFile("/in/sub/d.csv", "1\n");
  AnalysisPlatform analysis{fs, pool, console, environment};
  analysis.selection.recursive = true;
  // A glob without "/" matches the name at any depth, so it selects the file in sub too and leaves
  // out d.csv.
  ASSERT_EQ(analysis.selection.Add(GlobRole::kGlob, "*.tsv"), "");
  const DriverPlatform platform{analysis, clock, err, Utf8CodePage()};
  CapturingOutput listed;
  EXPECT_EQ(ListRun({"/in", "/w"}, platform, listed, false), 0);
  // Escaped, the TAB and the byte FF become visible text, so a name cannot break the
  // one-path-a-line form.
  EXPECT_EQ(listed.bytes(), "/in/a\\tb.tsv\n/in/sub/c\\xFF.tsv\n");
  CapturingOutput raw;
  EXPECT_EQ(ListRun({"/in", "/w"}, platform, raw, true), 0);
  // 27 is 11 bytes and a NUL for the first path, then 14 and a NUL for the second. The length is
  // needed because the text contains NULs.
  EXPECT_EQ(raw.bytes(), std::string("/in/a\tb.tsv\0/in/sub/c\xff.tsv\0", 27));
  // ListRun prints on the stream it is given, so the console's output stays empty.
  EXPECT_EQ(out.bytes(), "");
  EXPECT_EQ(err.bytes(), "");
  EXPECT_FALSE(fs.Exists("/w/Parse.Cfg"));
  // A subdirectory that cannot be listed is said, and fails the listing.
  fs.FailList("/in/sub", EACCES);
  CapturingOutput partial;
  EXPECT_EQ(ListRun({"/in", "/w"}, platform, partial, false), 1);
  // The paths that could be found are still printed; the unreadable subdirectory only adds its
  // line on standard error and turns the exit code to 1.
  EXPECT_EQ(partial.bytes(), "/in/a\\tb.tsv\n");
  EXPECT_EQ(err.bytes(),
            "subscount: Cannot open directory \"/in/sub\". Permission "
            "denied\n");
}

}  // namespace
}  // namespace subscount
