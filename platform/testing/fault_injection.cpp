/*
 * Wraps another file system so that chosen kinds of call can be counted, made to fail or observed
 * through a hook. Enter is the shared gate: the operations here pass through it first, and an
 * injected error keeps the call from reaching the wrapped file system, except that SyncAndClose
 * still closes the file. Files opened or created successfully come back inside wrappers that
 * report their reads, writes and syncs to the same gate. Counts and rules are kept per kind of
 * call, not per path or file, under one lock.
 */
#include "platform/testing/fault_injection.h"

#include <utility>

namespace subscount::testing {
namespace {

// Keeps a reference to the file system that opened it, so that file system must outlive the file.
class InjectedReadableFile final : public ReadableFile {
 public:
  InjectedReadableFile(FaultInjectingFileSystem& fs, std::string path,
                       std::unique_ptr<ReadableFile> file)
      : fs_(fs), path_(std::move(path)), file_(std::move(file)) {}

  std::size_t Read(char* buffer, std::size_t size,
                   std::error_code& error) override {
    if (std::error_code injected = fs_.Enter(FsCall::kRead, path_)) {
      error = injected;
      return 0;
    }
    return file_->Read(buffer, size, error);
  }
  // Counts as kRead just as Read does, so one rule covers sequential and positioned reads
  // together.
  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     std::error_code& error) override {
    if (std::error_code injected = fs_.Enter(FsCall::kRead, path_)) {
      error = injected;
      return 0;
    }
    return file_->ReadAt(offset, buffer, size, error);
  }
  std::uint64_t size() const override { return file_->size(); }

 private:
  FaultInjectingFileSystem& fs_;
  const std::string path_;
  std::unique_ptr<ReadableFile> file_;
};

class InjectedWritableFile final : public WritableFile {
 public:
  InjectedWritableFile(FaultInjectingFileSystem& fs, std::string path,
                       std::unique_ptr<WritableFile> file)
      : fs_(fs), path_(std::move(path)), file_(std::move(file)) {}

  std::error_code Write(std::string_view bytes) override {
    if (std::error_code injected = fs_.Enter(FsCall::kWrite, path_))
      return injected;
    return file_->Write(bytes);
  }
  // Passes straight through: it is neither counted nor able to fail by injection.
  void CopyAttributesFrom(const std::string& path) override {
    file_->CopyAttributesFrom(path);
  }
  std::error_code SyncAndClose() override {
    const std::error_code injected = fs_.Enter(FsCall::kSyncAndClose, path_);
    // Runs even when an error was injected, so the wrapped file is still synced and closed; the
    // injected error then wins over the real result.
    const std::error_code closed = file_->SyncAndClose();
    return injected ? injected : closed;
  }

 private:
  FaultInjectingFileSystem& fs_;
  const std::string path_;
  std::unique_ptr<WritableFile> file_;
};

}  // namespace

// Counts |after| from now, not from the start. With 3 calls already made, Fail(call, EIO, 2) sets
// the threshold to 5: the 4th and 5th calls pass, and the 6th and later ones fail until the rule
// is changed. An |error| of 0 turns the failure off.
void FaultInjectingFileSystem::Fail(FsCall call, int error, unsigned after) {
  LockGuard lock(lock_);
  Rule& rule = rules_[static_cast<std::size_t>(call)];
  rule.error = error;
  rule.after = rule.calls + after;
}

void FaultInjectingFileSystem::OnCall(
    FsCall call, std::function<void(const std::string& path)> hook) {
  LockGuard lock(lock_);
  rules_[static_cast<std::size_t>(call)].hook = std::move(hook);
}

unsigned FaultInjectingFileSystem::Calls(FsCall call) const {
  LockGuard lock(lock_);
  return rules_[static_cast<std::size_t>(call)].calls;
}

std::error_code FaultInjectingFileSystem::Enter(FsCall call,
                                                const std::string& path) {
  std::function<void(const std::string&)> hook;
  std::error_code error;
  {
    LockGuard lock(lock_);
    Rule& rule = rules_[static_cast<std::size_t>(call)];
    // Copied so that it can run after the lock is released; a hook may then call Fail, Calls or
    // file operations, which take this lock themselves.
    hook = rule.hook;
    if (rule.error != 0 && rule.calls >= rule.after)
      error = std::error_code(rule.error, std::system_category());
    // Failed calls are counted too. The error is already settled here, so a Fail made by the hook
    // first affects the next call.
    ++rule.calls;
  }
  if (hook)
    hook(path);
  return error;
}

std::error_code FaultInjectingFileSystem::ListFiles(
    const std::string& dir, std::vector<std::string>& names) {
  if (std::error_code injected = Enter(FsCall::kListFiles, dir))
    return injected;
  return FileSystemWrapper::ListFiles(dir, names);
}

std::error_code FaultInjectingFileSystem::ListTree(
    const std::string& dir, bool follow_links, std::vector<std::string>& names,
    std::string& failed_dir) {
  if (std::error_code injected = Enter(FsCall::kListTree, dir)) {
    // An injected failure names no directory, so a value left by an earlier call must not remain.
    failed_dir.clear();
    return injected;
  }
  return FileSystemWrapper::ListTree(dir, follow_links, names, failed_dir);
}

std::unique_ptr<ReadableFile> FaultInjectingFileSystem::OpenRead(
    const std::string& path, std::error_code& error) {
  if (std::error_code injected = Enter(FsCall::kOpenRead, path)) {
    error = injected;
    return nullptr;
  }
  std::unique_ptr<ReadableFile> file = FileSystemWrapper::OpenRead(path, error);
  if (file == nullptr)
    return nullptr;
  return std::make_unique<InjectedReadableFile>(*this, path, std::move(file));
}

std::unique_ptr<WritableFile> FaultInjectingFileSystem::CreateNew(
    const std::string& path, std::error_code& error) {
  if (std::error_code injected = Enter(FsCall::kCreateNew, path)) {
    error = injected;
    return nullptr;
  }
  std::unique_ptr<WritableFile> file =
      FileSystemWrapper::CreateNew(path, error);
  if (file == nullptr)
    return nullptr;
  return std::make_unique<InjectedWritableFile>(*this, path, std::move(file));
}

std::error_code FaultInjectingFileSystem::Rename(const std::string& from,
                                                 const std::string& to) {
  // The hook sees the source path only.
  if (std::error_code injected = Enter(FsCall::kRename, from))
    return injected;
  return FileSystemWrapper::Rename(from, to);
}

std::error_code FaultInjectingFileSystem::SyncDirectory(
    const std::string& dir) {
  if (std::error_code injected = Enter(FsCall::kSyncDirectory, dir))
    return injected;
  return FileSystemWrapper::SyncDirectory(dir);
}

std::error_code FaultInjectingFileSystem::Remove(const std::string& path) {
  if (std::error_code injected = Enter(FsCall::kRemove, path))
    return injected;
  return FileSystemWrapper::Remove(path);
}

}  // namespace subscount::testing
