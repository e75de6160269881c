#include "analysis/coordinator.h"

#include <utility>

#include "analysis/summary_file.h"
#include "platform/paths.h"
#include "report/errors.h"
#include "report/messages.h"
#include "text/wide_text.h"

namespace subscount {

Coordinator::Coordinator(std::string in_path, std::string work_path,
                         const AnalysisPlatform& platform,
                         RunCodePages code_pages)
    : work_path_(std::move(work_path)),
      in_path_(std::move(in_path)),
      platform_(platform),
      code_pages_(code_pages),
      format_(platform.format != nullptr
                  ? *platform.format
                  : console_lines_.emplace(platform.console, code_pages.system,
                                           platform.quiet)) {}

void Coordinator::Execute() {
  total_ = 0;
  files_ = 0;
  failed_ = 0;
  failed_for_files_ = false;
  summary_file_.clear();
  job_tasks_.clear();
  jobs_.clear();
  file_list_.clear();
  summary_lines_.clear();
  const std::string cwd = platform_.fs.CurrentDirectory();

  std::vector<std::string> names;
  std::string failed_dir;
  if (std::error_code error = ListSelectedFiles(
          platform_.fs, in_path_, platform_.selection, names, failed_dir)) {
    const std::string dir =
        failed_dir.empty() ? in_path_ : in_path_ + failed_dir + "/";
    throw Error(
        Format(messages::kCannotOpenDirectory,
               {ToWide(DirectoryForDisplay(dir, cwd), code_pages_.system),
                OsReason(error.value(), code_pages_.system)}));
  }
  file_list_.reserve(names.size());
  for (const std::string& name : names) {
    std::string& path = file_list_.emplace_back();
    path.reserve(in_path_.size() + name.size());
    path.append(in_path_).append(name);
  }

  files_ = static_cast<std::int64_t>(file_list_.size());
  job_tasks_.assign(file_list_.size(), nullptr);
  // The jobs encode their lines in parallel, so the output's encoding must
  // be settled before the first of them starts.
  platform_.console.Open();
  RunEnvironment& run = platform_.environment;
  WorkerScratchTable scratch(platform_.pool, platform_.chunk_size,
                             run.long_line_budget());
  JobEnvironment env{platform_.fs,  platform_.pool, platform_.console,
                     console_lock_, job_tasks_,     code_pages_,
                     cwd,           scratch,        platform_.record_step};
  env.input_dir = in_path_;
  env.format = &format_;
  if (platform_.decompress)
    env.decompressors = &run.decompressor_slots();
  try {
    jobs_.reserve(file_list_.size());
    for (std::size_t i = 0; i < file_list_.size(); ++i) {
      jobs_.push_back(std::make_unique<FileJob>(static_cast<std::int32_t>(i),
                                                file_list_[i], env));
      jobs_[i]->Execute();
    }
  } catch (...) {
    // Jobs already started still use the list and the environment.
    platform_.pool.WaitForAll(job_tasks_);
    throw;
  }

  std::vector<std::exception_ptr> failures =
      platform_.pool.WaitForAll(job_tasks_);
  for (const std::unique_ptr<FileJob>& job : jobs_) {
    if (job->result().failed())
      ++failed_;
    else
      total_ += job->result().records();
  }
  if (!failures.empty())
    throw AggregateError(std::move(failures));
  if (failed_ > 0) {
    failed_for_files_ = true;
    throw Error(std::u16string(messages::kProcessingError));
  }
  while (!jobs_.empty()) jobs_.pop_back();

  // A total is saved only after output that reached its reader: what is
  // buffered goes out first, so that a failure there is known. A reader
  // that closed the pipe only stopped listening, and the count stands.
  platform_.console.Flush();
  if (const std::error_code error = platform_.console.write_error();
      error && !IsReaderGone(error)) {
    throw WriteError(error, code_pages_.system);
  }

  std::u16string line = u"subs=";
  AppendDecimal(line, total_);
  summary_lines_.push_back(std::move(line));
  SaveSummaryFile(platform_.fs, run.termination_cleanup(), work_path_,
                  summary_lines_, cwd, code_pages_.system);
  summary_file_ = AbsolutePath(
      WithTrailingDelimiter(work_path_).append(kSummaryFileName), cwd);

  std::string lines;
  format_.Total(total_, lines);
  platform_.console.WriteEncoded(lines);

  summary_lines_.clear();
  file_list_.clear();
}

}  // namespace subscount
