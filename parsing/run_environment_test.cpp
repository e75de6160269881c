#include "parsing/run_environment.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/file_system.h"

namespace subscount {
namespace {

// The jobs at once are those asked for, or the pool's default, and never
// more files than may be open.
TEST(RunEnvironmentTest, MaxJobsIsTheRequestOrTheDefaultWithinTheOpenFiles) {
  struct Case {
    unsigned processors;
    unsigned open_files;
    unsigned requested;
    unsigned expected;
  } cases[] = {
      {4, UINT_MAX, 0, TaskPool::DefaultMaxWorkers(4)},
      {4, 5, 0, 5},
      {4, UINT_MAX, 3, 3},
      {4, 2, 3, 2},
      {1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    RunEnvironment::Limits limits;
    limits.processors = c.processors;
    limits.open_files = c.open_files;
    const RunEnvironment environment(limits);
    EXPECT_EQ(environment.MaxJobs(c.requested), c.expected)
        << c.processors << " " << c.open_files << " " << c.requested;
  }
}

// The process's limits are its processors and the files it may still open.
TEST(RunEnvironmentTest, ProcessLimitsAreThisProcesss) {
  const RunEnvironment::Limits limits = RunEnvironment::ProcessLimits();
  EXPECT_EQ(limits.processors, TaskPool::AvailableProcessors());
  EXPECT_GE(limits.open_files, 1u);
  EXPECT_LE(limits.open_files, OpenFilesAvailable(0));
}

}  // namespace
}  // namespace subscount
