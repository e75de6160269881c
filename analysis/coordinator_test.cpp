#include "analysis/coordinator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "analysis/testing/coordinator_fixture.h"
#include "input/testing/compressors.h"
#include "platform/testing/allocation_failure.h"
#include "platform/testing/fakes.h"
#include "report/errors.h"
#include "report/messages.h"
#include "report/testing/console_lines.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

using testing::CapturingOutput;
using testing::FakeFileSystem;

using testing::FinalLines;
using testing::StartText;
using testing::Text;

const std::string kProcessingError = Text(messages::kProcessingError);

const RunCodePages kCodePages{Utf8CodePage(), Cp936CodePage()};

class CoordinatorTest : public testing::CoordinatorFixture {};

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
  EXPECT_NE(out.bytes().find(StartText("f0")), std::string::npos);
  EXPECT_EQ(out.bytes().find(Text(messages::kJobStart) + "g"),
            std::string::npos);
  EXPECT_NE(other_out.bytes().find(StartText("g0", Cp936CodePage())),
            std::string::npos);
  EXPECT_EQ(
      other_out.bytes().find(Text(messages::kJobStart, Cp936CodePage()) + "f"),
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
  for (std::size_t pos = 0;
       (pos = all.find(testing::FinishText(2), pos)) != std::string::npos;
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
    FakeFileSystem disk;
    disk.AddDirectory("/in");
    disk.AddDirectory("/w");
    disk.AddFile("/in/a", "x\n");
    disk.AddFile("/w/Parse.Cfg", "subs=7\r\n");
    CapturingOutput terminal(/*terminal=*/true);
    terminal.FailAfter(0, c.error);
    ConsoleWriter failing(terminal, Utf8CodePage());
    Coordinator analysis("/in/", "/w/", {disk, pool, failing, environment},
                         kCodePages);
    if (c.error == EPIPE) {
      EXPECT_NO_THROW(analysis.Execute());
    } else {
      EXPECT_THROW(analysis.Execute(), WriteError);
    }
    EXPECT_EQ(disk.Content("/w/Parse.Cfg"), c.parse_cfg);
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
  EXPECT_NE(all.find("#1" + testing::FinishText(kRecords) +
                     Text(messages::kJobValid)),
            std::string::npos);
  ASSERT_GE(all.size(), FinalLines(kRecords).size());
  EXPECT_EQ(all.substr(all.size() - FinalLines(kRecords).size()),
            FinalLines(kRecords));
}

}  // namespace
}  // namespace subscount

namespace subscount {
namespace {

// The jobs tell the progress line of every byte they read, a chunk at a
// time (here 5 bytes, so a file advances it many times), and of every file
// that ends, failed or not; the line is taken away when the jobs are done.
TEST_F(CoordinatorTest, JobsAdvanceTheProgressLineAndItIsTakenAway) {
  const std::string big(4000, 'x');
  fs.AddFile("/in/a.txt", "1\n2\n3\n");
  fs.AddFile("/in/big", big + "\n" + big);
  fs.AddFile("/in/c.txt", "1");
  fs.FailOpen("/in/c.txt", EACCES);
  CapturingOutput terminal(/*terminal=*/true);
  testing::ManualClock clock;
  ProgressLine progress(terminal, clock);
  AnalysisPlatform platform{fs, pool, console, environment, 5};
  platform.progress = &progress;
  Coordinator analysis("/in/", "/w/", platform, kCodePages);
  EXPECT_THROW(analysis.Execute(), Error);
  const ProgressCounts counts = progress.Counts();
  EXPECT_EQ(counts.files_total, 3);
  EXPECT_EQ(counts.files_done, 3);
  EXPECT_EQ(counts.bytes_done,
            static_cast<std::int64_t>(6 + big.size() * 2 + 1));  // Not c's.
  // The fake file system tells no sizes: no total.
  EXPECT_EQ(counts.bytes_total, 0);
  // Drawn at least once, at the start, and erased at the end.
  EXPECT_EQ(terminal.bytes().substr(0, 4), "\r\x1b[K");
  EXPECT_NE(terminal.bytes().find("/3 files"), std::string::npos);
  EXPECT_EQ(terminal.bytes().substr(terminal.bytes().size() - 4), "\r\x1b[K");
  progress.Draw();
  EXPECT_EQ(terminal.bytes().substr(terminal.bytes().size() - 4), "\r\x1b[K");
}

// Under -z the bytes told are the compressed file's own, as they are read.
TEST_F(CoordinatorTest, UnderDecompressionTheCompressedBytesAreTold) {
  const testing::Compressor* gzip = testing::CompressorOf("gzip");
  ASSERT_NE(gzip, nullptr);
  std::string plain;
  for (int i = 0; i < 2000; ++i) plain += std::to_string(i * 7919) + "\t\n";
  const std::string packed = gzip->compress(plain, 6);
  ASSERT_LT(packed.size(), plain.size());
  fs.AddFile("/in/a.gz", packed);
  CapturingOutput terminal(/*terminal=*/true);
  testing::ManualClock clock;
  ProgressLine progress(terminal, clock);
  AnalysisPlatform platform{fs, pool, console, environment, 5};
  platform.progress = &progress;
  platform.decompress = true;
  Coordinator analysis("/in/", "/w/", platform, kCodePages);
  analysis.Execute();
  EXPECT_EQ(analysis.total(), 2000);
  EXPECT_EQ(progress.Counts().bytes_done,
            static_cast<std::int64_t>(packed.size()));
}

}  // namespace
}  // namespace subscount
