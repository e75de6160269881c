#include "parsing/range_counter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "parsing/console_format.h"
#include "parsing/unKelmThread.h"
#include "platform/testing/fakes.h"
#include "text/cp936.h"

namespace subscount {
namespace {

using testing::CapturingOutput;
using testing::FailingThreadStarter;
using testing::FakeFileSystem;

// One file job over a file counted in small byte ranges, on a pool whose
// threads come from |starter|.
struct RangedJob {
  explicit RangedJob(ThreadStarter& starter) : pool(8, 8, starter) {}

  std::int64_t Run(const std::string& path) {
    console.Open();
    std::vector<TaskHandle> tasks(1);
    LongLineBudget budget(LongLineBudget::kProcessBytes);
    WorkerScratchTable scratch(pool, 64, budget);
    JobEnvironment env{fs,     pool,   console,
                       lock,   tasks,  {Utf8CodePage(), Cp936CodePage()},
                       "/cwd", scratch};
    const ConsoleFormat lines(console, Utf8CodePage(), false);
    env.format = &lines;
    env.parallel_min_size = 1;
    env.parallel_range_size = 256;
    TKelmThread job(0, path, env);
    job.Execute();
    failures = pool.WaitForAll(tasks);
    console.Flush();
    return job.FCount;
  }

  FakeFileSystem fs;
  TaskPool pool;
  CapturingOutput out{false};
  ConsoleWriter console{out, Utf8CodePage()};
  Lock lock;
  std::vector<std::exception_ptr> failures;
};

// Helpers that cannot be had leave their ranges to the job and to the
// helpers that did start: every line is counted once, the job ends with
// its finish line, and it returns only after the helpers let go of the
// file (a helper still reading a closed file shows under ASan).
TEST(CountInRangesTest, CountsOnWhenHelperThreadsCannotStart) {
  struct Case {
    const char* name;
    unsigned threads;  // Threads the system lets the pool create.
    bool bad_alloc;    // The start fails with bad_alloc rather than EAGAIN.
  } cases[] = {{"no thread", 0, false},      {"the job's only", 1, false},
               {"one helper", 2, false},     {"two helpers", 3, false},
               {"no memory, one", 1, true},  {"no memory, two", 2, true},
               {"no memory, three", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingThreadStarter starter(
        c.threads,
        c.bad_alloc ? std::make_exception_ptr(std::bad_alloc()) : nullptr);
    RangedJob h(starter);
    // 6,000 lines of 9 bytes: about 211 ranges of 256 bytes.
    h.fs.AddPatternFile("/in/big", "a\tbb\tccc\n", 6000 * 9);
    EXPECT_EQ(h.Run("/in/big"), 6000);
    EXPECT_TRUE(h.failures.empty());
    // The pool asks for two workers at its first start; how many more it
    // asks for depends on how soon its workers are idle again.
    if (c.threads < 2) {
      EXPECT_GT(starter.refused(), 0u);
    }
    const std::string& out = h.out.bytes();
    EXPECT_NE(out.find("#1:\xe5\xae\x8c\xe6\x88\x90"
                       "6000"),
              std::string::npos)
        << out;
  }
}

}  // namespace
}  // namespace subscount
