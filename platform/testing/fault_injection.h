// File systems for tests that pass every call on to another file system,
// the real one or a fake, and change only the calls a test is about: a
// base that forwards everything, and one that makes chosen calls fail or
// runs a test's code at them.
#ifndef SUBSCOUNT_PLATFORM_TESTING_FAULT_INJECTION_H_
#define SUBSCOUNT_PLATFORM_TESTING_FAULT_INJECTION_H_

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "platform/lock.h"
#include "platform/thread_annotations.h"

namespace subscount::testing {

/// Passes every call on to |target|, which must outlive the wrapper. A test
/// double derives from it and overrides only the calls it changes.
/// Thread-safe as far as |target| is.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  FileSystem& target() const { return target_; }

  std::error_code ReadDirectory(const std::string& dir,
                                DirectoryListing& listing) override {
    return target_.ReadDirectory(dir, listing);
  }
  std::unique_ptr<ReadableFile> OpenRead(const std::string& path,
                                         std::error_code& error) override {
    return target_.OpenRead(path, error);
  }
  std::unique_ptr<WritableFile> CreateNew(const std::string& path,
                                          std::error_code& error) override {
    return target_.CreateNew(path, error);
  }
  std::error_code Rename(const std::string& from,
                         const std::string& to) override {
    return target_.Rename(from, to);
  }
  std::error_code SyncDirectory(const std::string& dir) override {
    return target_.SyncDirectory(dir);
  }
  std::error_code Remove(const std::string& path) override {
    return target_.Remove(path);
  }
  std::string CurrentDirectory() override { return target_.CurrentDirectory(); }
  std::error_code Identify(const std::string& path,
                           FileIdentity& identity) override {
    return target_.Identify(path, identity);
  }

 private:
  FileSystem& target_;
};

/// The calls of a file system, and of the files it opens, that a
/// FaultInjectingFileSystem can make fail. kRead is Read and ReadAt.
enum class FsCall {
  kReadDirectory,
  kOpenRead,
  kRead,
  kCreateNew,
  kWrite,
  kSyncAndClose,
  kRename,
  kSyncDirectory,
  kRemove,
};

/// A file system over another one whose calls fail when a test says so, and
/// that runs a test's code at the calls it names: over the real file system
/// it shows what the program leaves on a disk when a call fails there. A
/// call told to fail returns its error without reaching the target, except
/// SyncAndClose, which closes the target's file first, since a file is
/// closed even when its sync fails. Thread-safe.
class FaultInjectingFileSystem final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  /// Calls of |call| fail with |error| once |after| of them have been made.
  void Fail(FsCall call, int error, unsigned after = 0) EXCLUDES(lock_);
  /// Runs |hook| with the call's path (a file's own for its calls, |from|
  /// for Rename) at the start of every call of |call|, before it fails or
  /// goes on, on the calling thread and without a lock held.
  void OnCall(FsCall call, std::function<void(const std::string& path)> hook)
      EXCLUDES(lock_);
  /// The calls of |call| made so far, failed ones included.
  unsigned Calls(FsCall call) const EXCLUDES(lock_);

  /// Runs the hook of |call|, counts the call and returns the error it is
  /// to fail with, or none. For the files this file system opens.
  std::error_code Enter(FsCall call, const std::string& path) EXCLUDES(lock_);

  std::error_code ReadDirectory(const std::string& dir,
                                DirectoryListing& listing) override;
  std::unique_ptr<ReadableFile> OpenRead(const std::string& path,
                                         std::error_code& error) override;
  std::unique_ptr<WritableFile> CreateNew(const std::string& path,
                                          std::error_code& error) override;
  std::error_code Rename(const std::string& from,
                         const std::string& to) override;
  std::error_code SyncDirectory(const std::string& dir) override;
  std::error_code Remove(const std::string& path) override;

 private:
  struct Rule {
    int error = 0;
    unsigned after = 0;
    unsigned calls = 0;
    std::function<void(const std::string&)> hook;
  };
  static constexpr std::size_t kCalls =
      static_cast<std::size_t>(FsCall::kRemove) + 1;

  mutable Lock lock_;
  std::array<Rule, kCalls> rules_ GUARDED_BY(lock_);
};

}  // namespace subscount::testing

#endif  // SUBSCOUNT_PLATFORM_TESTING_FAULT_INJECTION_H_
