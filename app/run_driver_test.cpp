#include "app/run_driver.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/testing/fakes.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

using testing::CapturingOutput;
using testing::FakeFileSystem;
using testing::ManualClock;

const std::string kBanner =
    "\xe5\xbc\x80\xe5\xa7\x8b"
    "Ferro"
    "\xe5\xa4\x9a\xe7\xba\xbf\xe7\xa8\x8b";
const std::string kDurationPrefix = "\xe6\x97\xb6\xe9\x95\xbf: ";
const std::string kSeconds = " \xe7\xa7\x92";

class DriverTest : public ::testing::Test {
 protected:
  DriverTest() {
    fs.AddDirectory("/in");
    fs.AddDirectory("/w");
    clock.SetWallReadings(
        {{2026, 12, 20, 9, 8, 7, 6}, {2026, 12, 20, 9, 8, 9, 1}});
    clock.SetMonotonicStep(1234400000);  // 1.2344 s between the readings.
  }

  int Run(std::vector<std::string> parameters) {
    return RunDriver(parameters,
                     {{fs, pool, console}, clock, err, Utf8CodePage()},
                     settings);
  }

  FakeFileSystem fs;
  TaskPool pool{2};
  CapturingOutput out;
  CapturingOutput err;
  ConsoleWriter console{out, Utf8CodePage()};
  ManualClock clock;
  RegionalSettings settings;
};

TEST_F(DriverTest, SuccessfulRunReportsStartDurationAndEnd) {
  fs.AddFile("/in/a.txt", "1\n2\n");
  EXPECT_EQ(Run({"/in", "/w", "ignored"}), 0);
  const std::string& all = out.bytes();
  EXPECT_EQ(all.substr(0, 25 + kBanner.size() + 2),
            "2026-12-20 09:08:07.006\r\n" + kBanner + "\r\n");
  std::string tail =
      kDurationPrefix + "1.23" + kSeconds + "\r\n2026-12-20 09:08:09.001\r\n";
  ASSERT_GE(all.size(), tail.size());
  EXPECT_EQ(all.substr(all.size() - tail.size()), tail);
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=2\r\n");
  EXPECT_EQ(err.bytes(), "");
}

TEST_F(DriverTest, DurationIgnoresAWallClockSetBack) {
  clock.SetWallReadings(
      {{2026, 12, 20, 9, 8, 7, 6}, {2026, 12, 20, 8, 0, 0, 0}});
  clock.SetMonotonicStep(4000000);  // 4 ms.
  EXPECT_EQ(Run({"/in", "/w"}), 0);
  EXPECT_NE(out.bytes().find(kDurationPrefix + "0.00" + kSeconds),
            std::string::npos);
  EXPECT_NE(out.bytes().find("2026-12-20 08:00:00.000\r\n"), std::string::npos);
}

TEST_F(DriverTest, RegionalSeparatorsAreUsed) {
  settings = {u'.', u','};
  EXPECT_EQ(Run({"/in", "/w"}), 0);
  EXPECT_EQ(out.bytes().substr(0, 23), "2026-12-20 09.08.07.006");
  EXPECT_NE(out.bytes().find(kDurationPrefix + "1,23" + kSeconds),
            std::string::npos);
}

TEST_F(DriverTest, ParametersGetTheDelimiterAndMissingOnesAreTheRoot) {
  fs.AddDirectory("/");
  fs.AddFile("/x", "a\n");
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(fs.Content("/Parse.Cfg"), "subs=1\r\n");
}

TEST_F(DriverTest, FailureIsTheLastLineAndExitsOne) {
  EXPECT_EQ(Run({"/missing", "/w"}), 1);
  std::string last =
      "Cannot open directory \"/missing\". No such file or "
      "directory\r\n";
  const std::string& all = out.bytes();
  ASSERT_GE(all.size(), last.size());
  EXPECT_EQ(all.substr(all.size() - last.size()), last);
  EXPECT_EQ(all.find(kDurationPrefix), std::string::npos);
  EXPECT_FALSE(fs.Exists("/w/Parse.Cfg"));
}

TEST_F(DriverTest, UnwritableConsoleIsReportedOnStandardError) {
  out.FailAfter(0, ENOSPC);
  EXPECT_EQ(Run({"/in", "/w"}), 1);
  EXPECT_EQ(out.bytes(), "");
  EXPECT_EQ(err.bytes(),
            "subscount: I/O error 28: No space left on device\n"
            "subscount: cannot write to standard output: I/O error 28: No "
            "space left on device\n");
  // The analysis never ran: the flush after the banner failed first.
  EXPECT_FALSE(fs.Exists("/w/Parse.Cfg"));
}

TEST_F(DriverTest, OutputThatFailsAtTheEndStillFailsTheRun) {
  // Everything but the last buffered bytes gets out.
  out.FailAfter(200, EPIPE);
  fs.AddFile("/in/a", "x\n");
  EXPECT_EQ(Run({"/in", "/w"}), 1);
  EXPECT_NE(err.bytes().find("I/O error 32"), std::string::npos);
}

}  // namespace
}  // namespace subscount
