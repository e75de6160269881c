#include "analysis/coordinator.h"

#include <string_view>
#include <utility>

#include "analysis/progress_timer.h"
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
      format_(FormatOrConsoleLines(platform.format, console_lines_,
                                   platform.console, code_pages.system,
                                   platform.quiet)) {}

// The run's own Parse.Cfg, when the work directory is in the input's tree,
// is the same file as some listed path (by device and inode, whatever the
// path's spelling); it and the temporary files a run writes beside it
// ("Parse.Cfg.tmp.N.M", left by a run that was killed) are never inputs.
void Coordinator::LeaveOutOwnFiles(std::vector<std::string>& names) const {
  constexpr std::string_view kTemporary = ".tmp.";
  FileIdentity own;
  const bool have_own = !platform_.fs.Identify(
      WithTrailingDelimiter(work_path_) + std::string(kSummaryFileName), own);
  std::erase_if(names, [&](const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string_view base = std::string_view(name).substr(
        slash == std::string::npos ? 0 : slash + 1);
    if (!base.starts_with(kSummaryFileName))
      return false;
    std::string_view rest = base.substr(kSummaryFileName.size());
    if (rest.empty()) {
      FileIdentity identity;
      return have_own && !platform_.fs.Identify(in_path_ + name, identity) &&
             identity == own;
    }
    if (!rest.starts_with(kTemporary))
      return false;
    rest.remove_prefix(kTemporary.size());
    // Digits, ".", digits.
    const std::size_t dot = rest.find('.');
    const auto digits = [](std::string_view text) {
      return !text.empty() &&
             text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dot != std::string_view::npos && digits(rest.substr(0, dot)) &&
           digits(rest.substr(dot + 1));
  });
}

void Coordinator::SelectFiles(const std::string& cwd,
                              std::vector<UnreadableDirectory>& unreadable) {
  file_list_.clear();
  warning_.clear();
  std::vector<std::string> names;
  std::size_t left_out = 0;
  if (platform_.listed_files != nullptr) {
    // Listed paths as given, each once per time it is listed; the globs
    // see them without a leading "./".
    for (const std::string& path : *platform_.listed_files) {
      std::string_view matched = path;
      while (matched.starts_with("./")) matched.remove_prefix(2);
      if (platform_.selection.Selects(matched))
        names.push_back(path);
      else
        ++left_out;
    }
  } else {
    std::string failed_dir;
    if (std::error_code error =
            ListSelectedFiles(platform_.fs, in_path_, platform_.selection,
                              names, failed_dir, &unreadable, &left_out)) {
      throw Error(CannotOpen(failed_dir, error, cwd));
    }
  }
  LeaveOutOwnFiles(names);
  // Filters that leave nothing of a tree that has files are most likely a
  // mistake (a glob's case, "-gz" for "-g -z"): the run says so.
  if (names.empty() && left_out > 0) {
    std::string text =
        "no file matched; " + std::to_string(left_out) + " files left out by";
    const char* separator = " ";
    for (const std::string& glob : platform_.selection.given) {
      text.append(separator).append("'").append(glob).append("'");
      separator = ", ";
    }
    warning_ = ToWide(text, code_pages_.system);
  }
  file_list_.reserve(names.size());
  for (const std::string& name : names) {
    std::string& path = file_list_.emplace_back();
    path.reserve(in_path_.size() + name.size());
    path.append(in_path_).append(name);
  }
}

std::u16string Coordinator::CannotOpen(const std::string& relative,
                                       std::error_code error,
                                       const std::string& cwd) const {
  const std::string dir =
      relative.empty() ? in_path_ : in_path_ + relative + "/";
  return Format(messages::kCannotOpenDirectory,
                {ToWide(DirectoryForDisplay(dir, cwd), code_pages_.system),
                 OsReason(error.value(), code_pages_.system)});
}

std::vector<std::string> Coordinator::ListFiles(
    std::vector<std::u16string>& failures) {
  const std::string cwd = platform_.fs.CurrentDirectory();
  std::vector<UnreadableDirectory> unreadable;
  SelectFiles(cwd, unreadable);
  for (const UnreadableDirectory& dir : unreadable)
    failures.push_back(CannotOpen(dir.path, dir.error, cwd));
  std::vector<std::string> paths = std::move(file_list_);
  file_list_.clear();
  return paths;
}

void Coordinator::Execute() {
  total_ = 0;
  files_ = 0;
  failed_ = 0;
  failed_directories_ = 0;
  failed_for_files_ = false;
  summary_file_.clear();
  job_tasks_.clear();
  jobs_.clear();
  file_list_.clear();
  summary_lines_.clear();
  warning_.clear();
  const std::string cwd = platform_.fs.CurrentDirectory();

  std::vector<UnreadableDirectory> unreadable;
  SelectFiles(cwd, unreadable);
  files_ = static_cast<std::int64_t>(file_list_.size());
  job_tasks_.assign(file_list_.size(), nullptr);
  // The jobs encode their lines in parallel, so the output's encoding must
  // be settled before the first of them starts.
  platform_.console.Open();
  // A subdirectory that could not be listed is said before any job starts,
  // and fails the run at its end; every file that was listed is counted.
  for (const UnreadableDirectory& dir : unreadable) {
    std::string bytes;
    format_.DirectoryFailure(dir.path, CannotOpen(dir.path, dir.error, cwd),
                             bytes);
    platform_.console.WriteEncoded(bytes);
  }
  RunEnvironment& run = platform_.environment;
  WorkerScratchTable scratch(platform_.pool, platform_.chunk_size,
                             run.long_line_budget());
  JobEnvironment env{platform_.fs,  platform_.pool, platform_.console,
                     console_lock_, job_tasks_,     code_pages_,
                     cwd,           scratch,        platform_.record_step};
  env.input_dir = in_path_;
  env.names_as_given = platform_.listed_files != nullptr;
  // Held until every job has ended; the files listed are below it.
  std::unique_ptr<HeldDirectory> held_input;
  if (!env.names_as_given && !file_list_.empty()) {
    held_input = platform_.fs.HoldDirectory(in_path_);
    env.held_input_dir = held_input.get();
  }
  env.format = &format_;
  env.max_record = platform_.max_record;
  CompressedFileTally compressed_files;
  if (platform_.decompress)
    env.decompressors = &run.decompressor_budget();
  else
    env.compressed_files = &compressed_files;
  // Drawn until every job has ended, and taken away before the final lines.
  std::optional<ProgressTimer> progress;
  if (platform_.progress != nullptr) {
    env.progress = platform_.progress;
    platform_.progress->AddFilesTotal(files_);
    progress.emplace(*platform_.progress, platform_.fs, file_list_);
  }
  try {
    // Every job's task is made first and all are queued at once: a start
    // of its own for each job had the workers, done with a small file
    // sooner than the next start came, sleep and be woken thousands of
    // times.
    jobs_.reserve(file_list_.size());
    for (std::size_t i = 0; i < file_list_.size(); ++i) {
      jobs_.push_back(std::make_unique<FileJob>(static_cast<std::int32_t>(i),
                                                file_list_[i], env));
      jobs_[i]->CreateTask();
    }
    platform_.pool.StartAll(job_tasks_);
  } catch (...) {
    // Jobs already started still use the list and the environment.
    platform_.pool.WaitForAll(job_tasks_);
    throw;
  }

  std::vector<std::exception_ptr> failures =
      platform_.pool.WaitForAll(job_tasks_);
  if (progress)
    progress->Stop();
  WarnOfCompressedFiles(compressed_files);
  for (const std::unique_ptr<FileJob>& job : jobs_) {
    if (job->result().failed())
      ++failed_;
    else
      total_ += job->result().records();
  }
  if (!failures.empty())
    throw AggregateError(std::move(failures));
  failed_directories_ = static_cast<std::int64_t>(unreadable.size());
  failed_ += failed_directories_;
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

void Coordinator::WarnOfCompressedFiles(const CompressedFileTally& tally) {
  const std::int64_t files = tally.files();
  if (files == 0)
    return;
  std::string text = std::to_string(files);
  text.append(" files look compressed (")
      .append(tally.FormatNames())
      .append("); counted as bytes; -z decompresses them");
  std::string out;
  std::string err;
  format_.Warning(ToWide(text, code_pages_.system), out, err);
  platform_.console.WriteEncoded(out);
  if (!err.empty() && platform_.error_output != nullptr)
    (void)platform_.error_output->Write(err);
}

}  // namespace subscount
