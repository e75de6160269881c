#include "parsing/file_job.h"

#include <exception>
#include <memory>
#include <optional>
#include <string_view>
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
namespace {

// A file whose reads are told to the progress line as they happen, so that
// it advances inside one big file too.
class ProgressFile final : public ReadableFile {
 public:
  ProgressFile(std::unique_ptr<ReadableFile> file, ProgressLine& progress)
      : file_(std::move(file)), progress_(progress) {}

  std::size_t Read(char* buffer, std::size_t size,
                   std::error_code& error) override {
    const std::size_t n = file_->Read(buffer, size, error);
    progress_.BytesRead(static_cast<std::int64_t>(n));
    return n;
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     std::error_code& error) override {
    const std::size_t n = file_->ReadAt(offset, buffer, size, error);
    progress_.BytesRead(static_cast<std::int64_t>(n));
    return n;
  }
  std::uint64_t size() const override { return file_->size(); }

 private:
  std::unique_ptr<ReadableFile> file_;
  ProgressLine& progress_;
};

// A file whose first read, at its start, is also the look at its first
// bytes for the tally of files that look compressed: the count reads them
// anyway, and a read of its own at offset 0 would cost every small file a
// system call more.
class LookingFile final : public ReadableFile {
 public:
  // |look| is told the bytes of the first read and |opened|, the file as
  // opened, which |file| reads through.
  using Look = void (FileJob::*)(std::string_view head, ReadableFile& opened);

  LookingFile(ReadableFile& file, ReadableFile& opened, FileJob& job, Look look)
      : file_(file), opened_(opened), job_(job), look_(look) {}

  std::size_t Read(char* buffer, std::size_t size,
                   std::error_code& error) override {
    const std::size_t n = file_.Read(buffer, size, error);
    if (!looked_) {
      looked_ = true;
      if (!error)
        (job_.*look_)(std::string_view(buffer, n), opened_);
    }
    return n;
  }
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     std::error_code& error) override {
    return file_.ReadAt(offset, buffer, size, error);
  }
  std::uint64_t size() const override { return file_.size(); }

 private:
  ReadableFile& file_;
  ReadableFile& opened_;
  FileJob& job_;
  const Look look_;
  bool looked_ = false;
};

// Tells the progress line that the job has ended, however it ends.
struct FileDoneOnExit {
  ProgressLine* progress;
  ~FileDoneOnExit() {
    if (progress != nullptr)
      progress->FileDone();
  }
};

}  // namespace

FileJob::FileJob(std::int32_t id, const std::string& file_name,
                 JobEnvironment& env)
    : id_(id), file_name_(file_name), env_(env) {}

void FileJob::Execute() {
  CreateTask();
  env_.pool.Start(env_.job_tasks[static_cast<std::size_t>(id_)]);
}

void FileJob::CreateTask() {
  env_.job_tasks[static_cast<std::size_t>(id_)] =
      env_.pool.CreateTask([this] { Body(); });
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
  const FileDoneOnExit done{env_.progress};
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
  // A file of the input directory is opened below it, which spares the
  // system a walk of the directory's path for every file.
  std::unique_ptr<ReadableFile> file =
      env_.held_input_dir != nullptr && file_name_.starts_with(env_.input_dir)
          ? env_.fs.OpenReadBelow(*env_.held_input_dir, file_name_,
                                  env_.input_dir.size(), open_error)
          : env_.fs.OpenRead(file_name_, open_error);
  if (file == nullptr) {
    const CodePage& system = env_.code_pages.system;
    throw Error(Format(
        messages::kCannotOpenFile,
        {ToWide(AbsolutePath(file_name_, env_.current_directory), system),
         OsReason(open_error.value(), system)}));
  }
  const bool look =
      env_.decompressors == nullptr && env_.compressed_files != nullptr;
  // A compressed file is read from its start only, so it is counted whole.
  const auto in_ranges = [&](bool compressed) {
    return !compressed && env_.parallel_min_size > 0 &&
           env_.parallel_range_size > 0 &&
           file->size() >= env_.parallel_min_size;
  };
  // The look at a file's first bytes is no progress of the count. A file
  // counted whole gets it from its first read; one counted in ranges is
  // read from its start by no one in particular.
  if (look && in_ranges(false))
    NoteCompressedLook(*file);
  ReadableFile& opened = *file;
  // Under -z the compressed bytes are the ones told, as they are read.
  if (env_.progress != nullptr)
    file = std::make_unique<ProgressFile>(std::move(file), *env_.progress);
  bool compressed = false;
  if (env_.decompressors != nullptr) {
    file = OpenDecompressed(std::move(file), file_name_, compressed,
                            env_.decompressors);
  }
  if (in_ranges(compressed)) {
    // Helpers write lines of their own, which must follow the start line.
    lines.WriteHeld();
    return CountInRanges(env_, *file, file_name_, lines);
  }
  // A compressed file's size says nothing of how long it takes, so its
  // start is not held back for its end.
  if (compressed || file->size() > env_.short_file_size)
    lines.WriteHeld();
  std::optional<LookingFile> looking;
  if (look)
    looking.emplace(*file, opened, *this, &FileJob::NoteCompressedHead);
  ReadableFile& source = looking ? static_cast<ReadableFile&>(*looking) : *file;
  LineReader reader(source, env_.code_pages.system, scratch.line_buffer);
  reader.LimitLineLength(env_.max_record);
  return RecordCounter(env_, scratch, lines).Count(reader, file_name_);
}

void FileJob::NoteCompressedHead(std::string_view head, ReadableFile& file) {
  constexpr std::uint64_t kShortestSignature = 4;
  if (file.size() < kShortestSignature)
    return;
  // A read shorter than a signature while the file has more says nothing
  // of what follows: the look then reads the head itself.
  if (head.size() < kSignatureSize && head.size() < file.size()) {
    NoteCompressedLook(file);
    return;
  }
  head = head.substr(0, kSignatureSize);
  if (const CompressionFormat* format = DetectCompression(head, file_name_))
    env_.compressed_files->Add(*format);
}

void FileJob::NoteCompressedLook(ReadableFile& file) {
  // The shortest signature is four bytes. A read that fails here is left to
  // the count, which reads the same bytes.
  constexpr std::uint64_t kShortestSignature = 4;
  if (file.size() < kShortestSignature)
    return;
  // A read may return fewer bytes than asked for: the head is read until
  // it is whole or the file ends.
  char head[kSignatureSize];
  std::size_t n = 0;
  while (n < sizeof head) {
    std::error_code error;
    const std::size_t got = file.ReadAt(n, head + n, sizeof head - n, error);
    if (error)
      return;
    if (got == 0)
      break;
    n += got;
  }
  if (const CompressionFormat* format =
          DetectCompression(std::string_view(head, n), file_name_))
    env_.compressed_files->Add(*format);
}

}  // namespace subscount
