#include "parsing/file_job.h"

#include <exception>
#include <memory>
#include <utility>

#include "input/decompressor.h"
#include "parsing/range_counter.h"
#include "parsing/record_counter.h"
#include "platform/paths.h"
#include "report/errors.h"
#include "report/messages.h"
#include "text/line_reader.h"
#include "text/wide_text.h"

namespace subscount {

FileJob::FileJob(std::int32_t id, const std::string& file_name,
                 JobEnvironment& env)
    : id_(id), file_name_(file_name), env_(env) {}

void FileJob::Execute() {
  TaskHandle task = env_.pool.CreateTask([this] { Body(); });
  env_.job_tasks[static_cast<std::size_t>(id_)] = std::move(task);
  env_.pool.Start(env_.job_tasks[static_cast<std::size_t>(id_)]);
}

void FileJob::Body() {
  // The task number is the body's first question, so numbers follow the
  // order in which bodies begin.
  const std::uint32_t number = TaskPool::CurrentTask()->Number();
  // A worker's first job makes its scratch; if that runs out of memory, the
  // failure is the job's, reported with lines of its own.
  WorkerScratch* scratch = nullptr;
  std::exception_ptr no_scratch;
  try {
    scratch = &env_.scratch.ForCallingThread();
  } catch (...) {
    no_scratch = std::current_exception();
  }
  std::string own_encoded;
  std::string own_held;
  JobLines lines(env_.console, env_.console_lock, env_.Format(),
                 JobEvent{number, env_.RelativePath(file_name_)},
                 scratch != nullptr ? scratch->encoded_line : own_encoded,
                 scratch != nullptr ? scratch->held_line : own_held);
  try {
    if (no_scratch)
      std::rethrow_exception(no_scratch);
    // The start waits until the file is open: a short file's goes out with
    // the job's next event, a longer file's before the first read.
    lines.HoldBegin();
    const std::int64_t records = CountFile(lines, *scratch);
    result_ = JobResult::Counted(records);
    lines.End(records);
  } catch (const std::exception& e) {
    result_ = JobResult::Failed();
    lines.Failure(MessageOf(e));
  }
}

std::int64_t FileJob::CountFile(JobLines& lines, WorkerScratch& scratch) {
  std::error_code open_error;
  std::unique_ptr<ReadableFile> file = env_.fs.OpenRead(file_name_, open_error);
  if (file == nullptr) {
    const CodePage& system = env_.code_pages.system;
    throw Error(Format(
        messages::kCannotOpenFile,
        {ToWide(AbsolutePath(file_name_, env_.current_directory), system),
         OsReason(open_error.value(), system)}));
  }
  bool compressed = false;
  if (env_.decompressors != nullptr)
    file = OpenDecompressed(std::move(file), compressed, env_.decompressors);
  // A compressed file is read from its start only, so it is counted whole.
  const bool in_ranges = !compressed && env_.parallel_min_size > 0 &&
                         env_.parallel_range_size > 0 &&
                         file->size() >= env_.parallel_min_size;
  // Helpers write lines of their own, which must follow the start line. A
  // compressed file's size says nothing of how long it takes, so its start
  // is not held back for its end either.
  if (in_ranges || compressed || file->size() > env_.short_file_size)
    lines.WriteHeld();
  if (in_ranges)
    return CountInRanges(env_, *file, file_name_, lines);
  LineReader reader(*file, env_.code_pages.system, scratch.line_buffer);
  return RecordCounter(env_, scratch, lines).Count(reader, file_name_);
}

}  // namespace subscount
