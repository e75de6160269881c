#include "analysis/summary_file.h"

#include <random>

#include "platform/paths.h"
#include "text/codepage.h"
#include "text/errors.h"
#include "text/messages.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

[[noreturn]] void ThrowCannotCreate(const std::string& path,
                                    std::string_view cwd,
                                    std::error_code error) {
  throw Error(Format(
      messages::kCannotCreateFile,
      {FromSystemBytes(AbsolutePath(path, cwd)), OsReason(error.value())}));
}

std::string TemporaryName(const std::string& path, unsigned attempt) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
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
                     std::string_view cwd) {
  std::string path = WithTrailingDelimiter(work_path);
  path.append(kSummaryFileName);

  // The name "GBK" always finds the built-in code page 936.
  const CodePage& gbk = Cp936CodePage();
  std::string bytes;
  for (const std::u16string& line : lines) {
    gbk.Encode(line, bytes);
    bytes.append("\r\n");
  }

  std::string temp;
  std::unique_ptr<WritableFile> file;
  for (unsigned attempt = 0; file == nullptr; ++attempt) {
    temp = TemporaryName(path, attempt);
    std::error_code error;
    file = fs.CreateNew(temp, error);
    if (file == nullptr &&
        (error != std::errc::file_exists || attempt >= 100)) {
      ThrowCannotCreate(path, cwd, error);
    }
  }

  std::error_code error = file->Write(bytes);
  std::error_code closed = file->SyncAndClose();
  file.reset();
  if (error || closed) {
    fs.Remove(temp);
    throw Error(std::u16string(messages::kStreamWriteError));
  }
  if (std::error_code renamed = fs.Rename(temp, path)) {
    fs.Remove(temp);
    ThrowCannotCreate(path, cwd, renamed);
  }
}

}  // namespace subscount
