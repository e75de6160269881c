// Runs file jobs as the coordinator does, over a fake file system: one job
// per path on a real pool, each started at once, then a wait for every
// task. The console lines collect in |out| (UTF-8) unless |stream| is set
// to another output.
#ifndef SUBSCOUNT_PARSING_TESTING_JOB_HARNESS_H_
#define SUBSCOUNT_PARSING_TESTING_JOB_HARNESS_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "parsing/file_job.h"
#include "parsing/job_environment.h"
#include "parsing/worker_scratch.h"
#include "platform/lock.h"
#include "platform/task_pool.h"
#include "platform/testing/fakes.h"
#include "report/console_format.h"
#include "report/console_writer.h"
#include "text/codepage.h"
#include "text/cp936.h"

namespace subscount::testing {

class JobHarness {
 public:
  /// |terminal|: whether |out| says it is a terminal. The pool is sized by
  /// |processors| and |max_workers| and gets its threads from |starter|.
  explicit JobHarness(bool terminal = false, unsigned processors = 2,
                      unsigned max_workers = 0,
                      ThreadStarter& starter = ThreadStarter::System())
      : pool(processors, max_workers, starter), out(terminal) {}

  /// The jobs' results, in the order of |paths|; |failures| holds what the
  /// tasks threw.
  std::vector<JobResult> Run(const std::vector<std::string>& paths,
                             RecordStep step = nullptr) {
    ConsoleWriter console(*stream, Utf8CodePage());
    console.Open();
    std::vector<TaskHandle> tasks(paths.size());
    WorkerScratchTable scratch(pool, chunk_size, budget);
    JobEnvironment env{fs,     pool,    console,
                       lock,   tasks,   {*system_code_page, Cp936CodePage()},
                       "/cwd", scratch, step};
    const ConsoleFormat lines(console, *system_code_page, false);
    env.format = &lines;
    env.parallel_min_size = parallel_min_size;
    env.parallel_range_size = parallel_range_size;
    env.short_file_size = short_file_size;
    std::vector<std::unique_ptr<FileJob>> jobs;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      jobs.push_back(std::make_unique<FileJob>(static_cast<std::int32_t>(i),
                                               paths[i], env));
      jobs.back()->Execute();
    }
    failures = pool.WaitForAll(tasks);
    console.Flush();
    write_error = console.write_error();
    std::vector<JobResult> results;
    for (const auto& job : jobs) results.push_back(job->result());
    return results;
  }

  FakeFileSystem fs;
  TaskPool pool;
  CapturingOutput out;
  OutputStream* stream = &out;  // Where the console writes.
  Lock lock;                    // The console lock.
  LongLineBudget budget{LongLineBudget::kProcessBytes};
  std::vector<std::exception_ptr> failures;
  std::error_code write_error;  // The console's first failed write.
  // Files of at least |parallel_min_size| bytes are counted in ranges of
  // |parallel_range_size|; 0 and 0: no ranges.
  std::uint64_t parallel_min_size = 0;
  std::uint64_t parallel_range_size = 0;
  std::uint64_t short_file_size = 64u << 10;
  std::size_t chunk_size = 3;
  const CodePage* system_code_page = &Utf8CodePage();
};

}  // namespace subscount::testing

#endif  // SUBSCOUNT_PARSING_TESTING_JOB_HARNESS_H_
