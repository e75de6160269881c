#include "analysis/coordinator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/testing/allocation_failure.h"
#include "platform/testing/fakes.h"
#include "report/errors.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

using testing::CapturingOutput;
using testing::FakeFileSystem;

const char kProcessingError[] =
    "\xe5\xa4\x84\xe7\x90\x86\xe4\xb8\xad\xe5\x87\xba\xe7\x8e\xb0\xe4\xba\x86"
    "\xe9\x94\x99\xe8\xaf\xaf!";
// The two final lines (total, then success) in UTF-8.
std::string FinalLines(long total) {
  return "\xe8\xa7\xa3\xe6\x9e\x90SUBS\xe8\xa1\xa8\xe3\x80\x90" +
         std::to_string(total) +
         "\xe3\x80\x91\xe6\x9d\xa1\xef\xbc\x81\r\n"
         "\xe8\xa7\xa3\xe6\x9e\x90\xe6\x88\x90\xe5\x8a\x9f\xef\xbc\x81\r\n";
}

const RunCodePages kCodePages{Utf8CodePage(), Cp936CodePage()};

class CoordinatorTest : public ::testing::Test {
 protected:
  CoordinatorTest() {
    fs.AddDirectory("/in");
    fs.AddDirectory("/w");
  }

  // Runs one analysis; returns the failure message, or "" on success.
  std::string Run(const std::string& in = "/in/") {
    Coordinator analysis(in, "/w/", {fs, pool, console, environment, 5},
                         kCodePages);
    try {
      analysis.Execute();
      total = analysis.total();
    } catch (const Error& e) {
      console.Flush();
      return ToUtf8(e.message());
    }
    console.Flush();
    return "";
  }

  FakeFileSystem fs;
  TaskPool pool{3};
  RunEnvironment environment;
  CapturingOutput out;
  ConsoleWriter console{out, Utf8CodePage()};
  std::int64_t total = -1;
};

TEST_F(CoordinatorTest, AddsUpEveryFileAndSavesTheTotal) {
  fs.AddFile("/in/a.txt", "1\n2\n3\n");
  fs.AddFile("/in/b.txt", "1\r\n2\r\n3\r\n4\r\n5");
  fs.AddFile("/in/.hidden", "x");
  fs.AddFile("/in/sub/deep.txt", "not listed\n");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(total, 9);
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=9\r\n");
  const std::string& all = out.bytes();
  ASSERT_GE(all.size(), FinalLines(9).size());
  EXPECT_EQ(all.substr(all.size() - FinalLines(9).size()), FinalLines(9));
  // Three jobs, two lines each, before the final lines.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 8);
}

TEST_F(CoordinatorTest, TaskTableKeepsEachJobsFinishedTaskAndIsSizedPerRun) {
  fs.AddFile("/in/a.txt", "1\n");
  fs.AddFile("/in/b.txt", "1\n2\n");
  Coordinator analysis("/in/", "/w/", {fs, pool, console, environment},
                       kCodePages);
  analysis.Execute();
  ASSERT_EQ(analysis.tasks().size(), 2u);
  for (const TaskHandle& task : analysis.tasks()) {
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->state(), Task::State::kCompleted);
  }
  // A second run of the same coordinator sizes the table afresh.
  fs.AddFile("/in/c.txt", "1\n");
  analysis.Execute();
  EXPECT_EQ(analysis.tasks().size(), 3u);
  EXPECT_EQ(analysis.total(), 4);
}

// Nothing of an analysis is shared with another but the pool: two run at
// once, each with its own console, and each counts only its own files.
TEST_F(CoordinatorTest, TwoAnalysesRunAtOnceInOneProcess) {
  fs.AddDirectory("/other");
  fs.AddDirectory("/w2");
  for (int i = 0; i < 20; ++i) {
    fs.AddFile("/in/f" + std::to_string(i), "1\n2\n");
    fs.AddFile("/other/g" + std::to_string(i), "1\n2\n3\n");
  }
  CapturingOutput other_out;
  ConsoleWriter other_console{other_out, Cp936CodePage()};
  Coordinator first("/in/", "/w/", {fs, pool, console, environment, 3},
                    kCodePages);
  Coordinator second("/other/", "/w2/",
                     {fs, pool, other_console, environment, 3},
                     {Cp936CodePage(), Cp936CodePage()});
  std::thread other([&] { second.Execute(); });
  first.Execute();
  other.join();
  console.Flush();
  other_console.Flush();
  EXPECT_EQ(first.total(), 40);
  EXPECT_EQ(second.total(), 60);
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=40\r\n");
  EXPECT_EQ(fs.Content("/w2/Parse.Cfg"), "subs=60\r\n");
  // Each console got its own jobs' lines only, in its own code page.
  EXPECT_NE(out.bytes().find("\xe3\x80\x90"
                             "f0\xe3\x80\x91"),
            std::string::npos);
  EXPECT_EQ(out.bytes().find("\xe3\x80\x90g"), std::string::npos);
  EXPECT_NE(other_out.bytes().find("\xa1\xbeg0\xa1\xbf"), std::string::npos);
  EXPECT_EQ(other_out.bytes().find("\xa1\xbe"
                                   "f"),
            std::string::npos);
  EXPECT_EQ(std::count(out.bytes().begin(), out.bytes().end(), '\n'), 42);
  EXPECT_EQ(
      std::count(other_out.bytes().begin(), other_out.bytes().end(), '\n'), 42);
}

// Whichever of the coordinator's allocations fails, Execute throws
// std::bad_alloc once the jobs it started have ended, and waits for no job
// it could not start.
TEST_F(CoordinatorTest, RunningOutOfMemoryAnywhereFailsTheRunAndHangsNothing) {
  if (testing::kSanitizedAllocator)
    GTEST_SKIP() << "a sanitizer's operator new aborts instead of throwing";
  // More jobs than one block of the pool's queue holds.
  for (int i = 0; i < 80; ++i) fs.AddFile("/in/f" + std::to_string(i), "1\n");
  Coordinator analysis("/in/", "/w/", {fs, pool, console, environment},
                       kCodePages);
  bool done = false;
  for (std::size_t allowed = 0; !done; ++allowed) {
    SCOPED_TRACE(allowed);
    try {
      testing::FailAllocations fail(allowed);
      analysis.Execute();
      done = fail.refused() == 0;
    } catch (const std::bad_alloc&) {
    }
    ASSERT_LT(allowed, 100000u);
  }
  EXPECT_EQ(analysis.total(), 80);
}

TEST_F(CoordinatorTest, EmptyDirectoryGivesZero) {
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(out.bytes(), FinalLines(0));
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=0\r\n");
}

TEST_F(CoordinatorTest, MissingOrUnreadableDirectoryFailsAndKeepsParseCfg) {
  fs.AddFile("/w/Parse.Cfg", "subs=7\r\n");
  EXPECT_EQ(Run("/missing/"),
            "Cannot open directory \"/missing\". No such file or directory");
  fs.FailList("/in/", EACCES);
  EXPECT_EQ(Run("/in/"), "Cannot open directory \"/in\". Permission denied");
  EXPECT_EQ(out.bytes(), "");
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=7\r\n");
}

TEST_F(CoordinatorTest, OneFailedJobFailsTheRunAfterAllJobsEnded) {
  fs.AddFile("/w/Parse.Cfg", "subs=7\r\n");
  for (int i = 0; i < 10; ++i) {
    fs.AddFile("/in/f" + std::to_string(i), "a\nb\n");
  }
  fs.FailOpen("/in/f4", EACCES);
  EXPECT_EQ(Run(), kProcessingError);
  // Every other job still printed its finish line.
  const std::string& all = out.bytes();
  std::size_t finished = 0;
  for (std::size_t pos = 0; (pos = all.find("\xe5\xae\x8c\xe6\x88\x90"
                                            "2",
                                            pos)) != std::string::npos;
       ++pos) {
    ++finished;
  }
  EXPECT_EQ(finished, 9u);
  EXPECT_NE(all.find("Cannot open file \"/in/f4\". Permission denied"),
            std::string::npos);
  EXPECT_EQ(all.find("SUBS"), std::string::npos);
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=7\r\n");
}

TEST_F(CoordinatorTest,
       OutputThatFailsKeepsTheTotalUnsavedUnlessItsReaderLeft) {
  // A reader that closed the pipe leaves the count to be saved; any other
  // failure of the output leaves Parse.Cfg as it was.
  const struct {
    int error;
    const char* parse_cfg;
  } kCases[] = {
      {EPIPE, "subs=1\r\n"}, {ENOSPC, "subs=7\r\n"}, {EBADF, "subs=7\r\n"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    FakeFileSystem files;
    files.AddDirectory("/in");
    files.AddDirectory("/w");
    files.AddFile("/in/a", "x\n");
    files.AddFile("/w/Parse.Cfg", "subs=7\r\n");
    CapturingOutput terminal(/*terminal=*/true);
    terminal.FailAfter(0, c.error);
    ConsoleWriter failing(terminal, Utf8CodePage());
    Coordinator analysis("/in/", "/w/", {files, pool, failing, environment},
                         kCodePages);
    if (c.error == EPIPE) {
      EXPECT_NO_THROW(analysis.Execute());
    } else {
      EXPECT_THROW(analysis.Execute(), WriteError);
    }
    EXPECT_EQ(files.Content("/w/Parse.Cfg"), c.parse_cfg);
    EXPECT_EQ(analysis.failed(), 0);
  }
}

TEST_F(CoordinatorTest, SummaryFailureEndsTheRunBeforeTheFinalLines) {
  fs.AddFile("/in/a", "x\n");
  fs.FailCreate(EACCES);
  EXPECT_EQ(Run(), "Cannot create file \"/w/Parse.Cfg\". Permission denied");
  EXPECT_EQ(out.bytes().find("SUBS"), std::string::npos);
}

TEST_F(CoordinatorTest, SyncFailureEndsTheRunAndKeepsTheOldParseCfg) {
  fs.AddFile("/w/Parse.Cfg", "subs=7\r\n");
  fs.AddFile("/in/a", "x\n");
  fs.FailSync(EIO);
  EXPECT_EQ(Run(), "Stream write error");
  EXPECT_EQ(out.bytes().find("SUBS"), std::string::npos);
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=7\r\n");
  EXPECT_EQ(fs.FilePaths(),
            (std::vector<std::string>{"/in/a", "/w/Parse.Cfg"}));
}

void NoFields(const MultiByteView&, const SeparatorIndex*, MultiByteList&) {}

// More records than a 32-bit count holds, in one file: 2^31 + 3 empty
// lines, made as they are read, which the job counts in ranges with
// eleven helpers. The fields play no part in the count, so the record step
// does nothing.
TEST(CoordinatorSlowTest, CountsPastWhatThirtyTwoBitsHold) {
  constexpr std::int64_t kRecords = (std::int64_t{1} << 31) + 3;
  FakeFileSystem fs;
  fs.AddDirectory("/in");
  fs.AddDirectory("/w");
  fs.AddPatternFile("/in/big", "\n", static_cast<std::uint64_t>(kRecords));
  TaskPool pool(12);
  RunEnvironment environment;
  CapturingOutput out;
  ConsoleWriter console{out, Utf8CodePage()};
  Coordinator analysis("/in/", "/w/",
                       {fs, pool, console, environment,
                        LineReader::kDefaultChunkSize, &NoFields},
                       kCodePages);
  analysis.Execute();
  console.Flush();
  EXPECT_EQ(analysis.total(), kRecords);
  const std::string records = std::to_string(kRecords);
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=" + records + "\r\n");
  // The job's finish line and the final lines carry the count too.
  const std::string& all = out.bytes();
  EXPECT_NE(all.find("#1:\xe5\xae\x8c\xe6\x88\x90" + records + "\xe6\x9c\x89"),
            std::string::npos);
  ASSERT_GE(all.size(), FinalLines(kRecords).size());
  EXPECT_EQ(all.substr(all.size() - FinalLines(kRecords).size()),
            FinalLines(kRecords));
}

}  // namespace
}  // namespace subscount
