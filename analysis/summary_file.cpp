#include "analysis/summary_file.h"

#include <random>

#include "platform/paths.h"
#include "platform/signals.h"
#include "text/codepage.h"
#include "text/errors.h"
#include "text/messages.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

[[noreturn]] void ThrowCannotCreate(const std::string& path,
                                    std::string_view cwd, std::error_code error,
                                    const CodePage& system) {
  throw Error(Format(messages::kCannotCreateFile,
                     {ToWide(AbsolutePath(path, cwd), system),
                      OsReason(error.value(), system)}));
}

// A name beside |path| that no other run is likely to pick at the same
// moment; |attempt| counts the names already taken.
std::string TemporaryName(const std::string& path, std::mt19937_64& random,
                          unsigned attempt) {
  std::string name = path;
  name.append(".tmp.");
  name.append(std::to_string(random() % 1000000000u));
  name.push_back('.');
  name.append(std::to_string(attempt));
  return name;
}

}  // namespace

void SaveSummaryFile(FileSystem& fs, TerminationCleanup& cleanup,
                     std::string_view work_path,
                     const std::vector<std::u16string>& lines,
                     std::string_view cwd, const CodePage& system) {
  const std::string dir = WithTrailingDelimiter(work_path);
  std::string path = dir;
  path.append(kSummaryFileName);

  // The name "GBK" always finds the built-in code page 936.
  const CodePage& gbk = Cp936CodePage();
  std::string bytes;
  for (const std::u16string& line : lines) {
    gbk.Encode(line, bytes);
    bytes.append("\r\n");
  }

  std::mt19937_64 random{std::random_device{}()};
  std::string temp;
  std::unique_ptr<WritableFile> file;
  // A termination signal from here until the rename removes the temporary
  // file. It is armed before the file exists so that no moment is left
  // uncovered, and disarmed again when the name proves to be taken.
  RemoveOnTermination remove_temp(cleanup);
  for (unsigned attempt = 0; file == nullptr; ++attempt) {
    temp = TemporaryName(path, random, attempt);
    remove_temp.Arm(temp);
    std::error_code error;
    file = fs.CreateNew(temp, error);
    if (file == nullptr) {
      remove_temp.Disarm();
      if (error != std::errc::file_exists || attempt >= 100)
        ThrowCannotCreate(path, cwd, error, system);
    }
  }

  // The new file replaces the old one as an edit in place would: with its
  // mode, owner and group.
  file->CopyAttributesFrom(path);
  std::error_code error = file->Write(bytes);
  std::error_code closed = file->SyncAndClose();
  file.reset();
  if (error || closed) {
    fs.Remove(temp);
    throw Error(std::u16string(messages::kStreamWriteError));
  }
  if (std::error_code renamed = fs.Rename(temp, path)) {
    fs.Remove(temp);
    ThrowCannotCreate(path, cwd, renamed, system);
  }
  // The new name is an entry of the directory, which the file's own sync
  // does not make durable: until the directory is synced too, a crash may
  // bring the old file back.
  if (fs.SyncDirectory(dir))
    throw Error(std::u16string(messages::kStreamWriteError));
}

}  // namespace subscount
