#include "analysis/summary_file.h"

#include <random>

#include "platform/paths.h"
#include "platform/signals.h"
#include "report/errors.h"
#include "report/messages.h"
#include "text/codepage.h"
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

void SaveSummaryFile(FileSystem& fs, std::string_view work_path,
                     const std::vector<std::u16string>& lines,
                     std::string_view cwd, const CodePage& system) {
  std::string path = WithTrailingDelimiter(work_path);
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
  RemoveOnTermination cleanup;
  for (unsigned attempt = 0; file == nullptr; ++attempt) {
    temp = TemporaryName(path, random, attempt);
    cleanup.Arm(temp);
    std::error_code error;
    file = fs.CreateNew(temp, error);
    if (file == nullptr) {
      cleanup.Disarm();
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
}

}  // namespace subscount
