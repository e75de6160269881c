/*
 * Counts over a whole input directory: one job is started per listed file, all are waited for, and
 * their counts are summed. The total is saved as the summary's "subs=" line and only then written
 * to the console. The table of task handles is shared by all analyses in the process, so two must
 * not run at once.
 */
#include "analysis/unKelmAnalysis.h"

#include <utility>

#include "analysis/summary_file.h"
#include "platform/paths.h"
#include "text/errors.h"
#include "text/messages.h"
#include "text/wide_text.h"

namespace subscount {

// Handles stay here after a run ends, until the next one clears them.
std::vector<TaskHandle> JobTasks;

TParseAna::TParseAna(std::string InPath, std::string WorkPath,
                     const AnalysisPlatform& platform)
    : fWorkPath(std::move(WorkPath)),
      fInPath(std::move(InPath)),
      platform_(platform) {}

void TParseAna::Execute() {
  // A run that threw leaves its partial count and lists behind, so all are reset first.
  oCountMain = 0;
  // The tasks of the analysis before, if any, go now: this one's table is
  // sized once its files are known.
  JobTasks.clear();
  JobList.clear();
  FileList.clear();
  ParseCfg.clear();
  const std::string cwd = platform_.fs.CurrentDirectory();

  std::vector<std::string> names;
  if (std::error_code error = platform_.fs.ListFiles(fInPath, names)) {
    throw Error(Format(messages::kCannotOpenDirectory,
                       {FromSystemBytes(DirectoryForDisplay(fInPath, cwd)),
                        OsReason(error.value())}));
  }
  FileList.reserve(names.size());
  // Names are appended as they are, so fInPath must end with its delimiter: "/in/" and "a" give
  // "/in/a".
  for (const std::string& name : names) {
    std::string& path = FileList.emplace_back();
    path.reserve(fInPath.size() + name.size());
    path.append(fInPath).append(name);
  }

  JobTasks.assign(FileList.size(), nullptr);
  // The jobs encode their lines in parallel, so the output's encoding must
  // be settled before the first of them starts.
  platform_.console.Open();
  JobEnvironment env{platform_.fs,
                     platform_.pool,
                     platform_.console,
                     ConsoleLock,
                     JobTasks,
                     cwd,
                     platform_.chunk_size,
                     platform_.record_step};
  try {
    JobList.reserve(FileList.size());
    for (std::size_t i = 0; i < FileList.size(); ++i) {
      JobList.push_back(std::make_unique<TKelmThread>(
          static_cast<std::int32_t>(i), FileList[i], env));
      JobList[i]->Execute();
    }
  } catch (...) {
    // Jobs already started still use the list and the environment.
    platform_.pool.WaitForAll(JobTasks);
    // Failures of the jobs just waited for are dropped; the caller gets the exception that stopped
    // the loop.
    throw;
  }

  std::vector<std::exception_ptr> failures =
      platform_.pool.WaitForAll(JobTasks);
  if (!failures.empty())
    throw AggregateError(std::move(failures));

  // A negative count fails the whole run before anything is saved. Counts 3, 0, 5 give 8; with 3,
  // -1, 5 the sum stops at 5 and the error is thrown.
  for (std::size_t i = JobList.size(); i-- > 0;) {
    if (JobList[i]->FCount < 0) {
      throw Error(std::u16string(messages::kProcessingError));
    }
    oCountMain += JobList[i]->FCount;
  }
  while (!JobList.empty()) JobList.pop_back();

  std::u16string line = u"subs=";
  AppendDecimal(line, oCountMain);
  ParseCfg.push_back(std::move(line));
  SaveSummaryFile(platform_.fs, fWorkPath, ParseCfg, cwd);

  std::u16string total(messages::kTotalPrefix);
  AppendDecimal(total, oCountMain);
  total.append(messages::kTotalSuffix);
  platform_.console.WriteLine(total);
  platform_.console.WriteLine(messages::kSuccess);

  ParseCfg.clear();
  FileList.clear();
}

}  // namespace subscount
