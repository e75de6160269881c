// A fixture that runs whole analyses over a fake file system: input in
// "/in", Parse.Cfg in "/w", a pool of three workers, the console in UTF-8
// into |out|. The coordinator suites derive from it.
#ifndef SUBSCOUNT_ANALYSIS_TESTING_COORDINATOR_FIXTURE_H_
#define SUBSCOUNT_ANALYSIS_TESTING_COORDINATOR_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "analysis/coordinator.h"
#include "input/file_selection.h"
#include "parsing/run_environment.h"
#include "platform/task_pool.h"
#include "platform/testing/fakes.h"
#include "report/console_writer.h"
#include "report/errors.h"
#include "text/codepage.h"
#include "text/cp936.h"
#include "text/wide_text.h"

namespace subscount::testing {

class CoordinatorFixture : public ::testing::Test {
 protected:
  CoordinatorFixture() {
    fs.AddDirectory("/in");
    fs.AddDirectory("/w");
  }

  /// Runs one analysis of |in| (|in_dir| when not given) into |work_dir|
  /// with |selection| and |decompress|; returns the failure message, or ""
  /// on success (|total| is then its total; after a failure |files|,
  /// |failed| and |counted| say how far it got).
  std::string Run() { return Run(in_dir); }
  std::string Run(const std::string& in) {
    AnalysisPlatform platform{fs, pool, console, environment, 5};
    platform.selection = selection;
    platform.decompress = decompress;
    platform.quiet = quiet;
    platform.error_output = &err;
    platform.max_record = max_record;
    Coordinator analysis(in, work_dir, platform, code_pages);
    try {
      analysis.Execute();
      total = analysis.total();
    } catch (const Error& e) {
      console.Flush();
      files = analysis.files();
      failed = analysis.failed();
      counted = analysis.total();
      return ToUtf8(e.message());
    }
    console.Flush();
    return "";
  }

  const RunCodePages code_pages{Utf8CodePage(), Cp936CodePage()};
  FakeFileSystem fs;
  TaskPool pool{3};
  RunEnvironment environment;
  CapturingOutput out;
  ConsoleWriter console{out, Utf8CodePage()};
  FileSelection selection;
  bool decompress = false;
  bool quiet = false;
  std::uint64_t max_record = 0;
  CapturingOutput err;  // Standard error's lines.
  std::string in_dir = "/in/";
  std::string work_dir = "/w/";
  std::int64_t total = -1;
  // After a failed run.
  std::int64_t files = -1;
  std::int64_t failed = -1;
  std::int64_t counted = -1;
};

}  // namespace subscount::testing

#endif  // SUBSCOUNT_ANALYSIS_TESTING_COORDINATOR_FIXTURE_H_
