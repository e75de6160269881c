// Test doubles for the platform seams: an in-memory file system, a capturing
// output stream, a stream that catches writers overlapping and a manual
// clock. Each records what happened and can be told to fail.
#ifndef SUBSCOUNT_PLATFORM_TESTING_FAKES_H_
#define SUBSCOUNT_PLATFORM_TESTING_FAKES_H_

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/lock.h"
#include "platform/output_stream.h"
#include "platform/task_pool.h"
#include "platform/thread_annotations.h"

namespace subscount::testing {

/// The permission bits, owner and group of a fake file.
struct FakeAttributes {
  unsigned mode = 0644;
  unsigned owner = 1000;
  unsigned group = 1000;
  bool operator==(const FakeAttributes&) const = default;
};

/// Files, directories and symlinks in memory, keyed by full path. A
/// directory exists when it was added or when anything was added under it.
/// Its entries are its files and its subdirectories in the order their
/// first file was added, then its symlinks and its other subdirectories by
/// name. Thread-safe.
class FakeFileSystem final : public FileSystem {
 public:
  void AddFile(const std::string& path, std::string content);
  /// Adds a file of |size| bytes that repeat |pattern| from its start. The
  /// bytes are made as they are read, so a file of gigabytes takes no
  /// memory; Content() gives nothing for it.
  void AddPatternFile(const std::string& path, std::string pattern,
                      std::uint64_t size);
  void AddDirectory(const std::string& path);
  /// Adds a symbolic link at |path| to |target|, a full path that may name
  /// nothing. ReadDirectory and OpenRead follow it.
  void AddSymlink(const std::string& path, const std::string& target);
  /// Adds a FIFO, socket or device at |path|: listed, and never opened.
  void AddSpecialFile(const std::string& path);
  std::string Content(const std::string& path) const;
  bool Exists(const std::string& path) const;
  /// Every path that exists, files only.
  std::vector<std::string> FilePaths() const;

  /// The next open of |path| fails with |error|.
  void FailOpen(const std::string& path, int error);
  /// Reads of |path| fail with EIO once |after_bytes| bytes were read, and
  /// so do reads at an offset of at least |after_bytes|.
  void FailReadAfter(const std::string& path, std::size_t after_bytes);
  /// The byte at |offset| of |path| cannot be read: a read, at the current
  /// position or at an offset, whose bytes would take it in fails with EIO;
  /// reads before it and after it succeed.
  void FailReadAt(const std::string& path, std::uint64_t offset);
  /// Reads of |path| return at most |size| bytes at a time.
  void LimitReadSize(const std::string& path, std::size_t size);
  /// Reading the directory |dir| fails with |error|.
  void FailList(const std::string& dir, int error);
  /// Creating files fails with |error|.
  void FailCreate(int error) {
    LockGuard lock(mutex_);
    create_error_ = error;
  }
  /// Writes fail with |error| once |after_bytes| bytes were written to a file.
  void FailWriteAfter(std::size_t after_bytes, int error);
  /// Renames fail with |error|.
  void FailRename(int error) {
    LockGuard lock(mutex_);
    rename_error_ = error;
  }
  /// SyncAndClose fails with |error|; the file is closed all the same.
  void FailSync(int error) {
    LockGuard lock(mutex_);
    sync_error_ = error;
  }

  /// The attributes of |path|; a new file gets the default ones.
  FakeAttributes Attributes(const std::string& path) const;
  /// Sets the attributes of the existing file |path|.
  void SetAttributes(const std::string& path, FakeAttributes attributes);
  /// Whether CopyAttributesFrom may give a file another owner and group, as
  /// root may; when not, only the mode is copied. Allowed by default.
  void set_may_change_owner(bool may) {
    LockGuard lock(mutex_);
    may_change_owner_ = may;
  }

  /// What was done to files for writing, in order, one entry per call:
  /// "create P", "write P", "attributes P from Q" (CopyAttributesFrom),
  /// "sync P" (SyncAndClose), "rename P -> Q", "sync directory D" and
  /// "remove P", failed calls included.
  std::vector<std::string> WriteLog() const;

  /// A directory's inode is a number of its own path once symlinks are
  /// followed, its device 1.
  std::error_code ReadDirectory(const std::string& dir,
                                DirectoryListing& listing) override;
  std::unique_ptr<ReadableFile> OpenRead(const std::string& path,
                                         std::error_code& error) override;
  /// Holds any directory that exists; null for anything else.
  std::unique_ptr<HeldDirectory> HoldDirectory(const std::string& dir) override;
  /// OpenRead(path), after checking that |dir| is one of this file
  /// system's and that |path| starts with its path, |dir_length| long.
  std::unique_ptr<ReadableFile> OpenReadBelow(const HeldDirectory& dir,
                                              const std::string& path,
                                              std::size_t dir_length,
                                              std::error_code& error) override;
  /// The opens made through OpenReadBelow so far.
  unsigned opens_below() const {
    LockGuard lock(mutex_);
    return opens_below_;
  }
  std::unique_ptr<WritableFile> CreateNew(const std::string& path,
                                          std::error_code& error) override;
  std::error_code Rename(const std::string& from,
                         const std::string& to) override;
  /// Fails with ENOENT when |dir| is no directory.
  std::error_code SyncDirectory(const std::string& dir) override;
  std::error_code Remove(const std::string& path) override;
  /// A file's or directory's inode is a number of its own path once
  /// symlinks are followed, its device 1, as for ReadDirectory.
  std::error_code Identify(const std::string& path,
                           FileIdentity& identity) override;
  std::string CurrentDirectory() override {
    LockGuard lock(mutex_);
    return cwd_;
  }
  void set_current_directory(std::string cwd) {
    LockGuard lock(mutex_);
    cwd_ = std::move(cwd);
  }

  /// Called by the fake's writable files.
  void CommitWrite(const std::string& path, const std::string& content);
  /// Called by the fake's writable files; returns the error SyncAndClose
  /// gives.
  std::error_code CommitSync(const std::string& path);
  /// Called by the fake's writable files.
  void CommitAttributes(const std::string& path, const std::string& from);

 private:
  // What a file holds and how reading it fails.
  struct FileState {
    std::string content;
    std::string pattern;  // Repeated instead, when not empty.
    std::uint64_t pattern_size = 0;
    std::size_t fail_read_after = SIZE_MAX;
    std::uint64_t bad_offset = UINT64_MAX;
    std::size_t read_limit = SIZE_MAX;
    FakeAttributes attributes;
  };
  // A file opened for reading: a copy of its state when it was opened.
  class OpenedFile;

  void Log(std::string entry) REQUIRES(mutex_);
  // |path| without trailing "/" (but "/"), with every symlink it starts
  // with replaced by its target.
  std::string Resolved(const std::string& path) const REQUIRES(mutex_);
  bool IsDirectory(const std::string& path) const REQUIRES(mutex_);
  // The entry |name| of the directory |dir| (both resolved).
  DirectoryEntry EntryOf(const std::string& dir, const std::string& name) const
      REQUIRES(mutex_);

  mutable Lock mutex_;
  std::map<std::string, FileState> files_ GUARDED_BY(mutex_);
  std::vector<std::string> order_ GUARDED_BY(mutex_);
  std::set<std::string> directories_ GUARDED_BY(mutex_);
  std::map<std::string, std::string> symlinks_ GUARDED_BY(mutex_);
  std::set<std::string> special_files_ GUARDED_BY(mutex_);
  std::map<std::string, int> open_errors_ GUARDED_BY(mutex_);
  std::map<std::string, int> list_errors_ GUARDED_BY(mutex_);
  int create_error_ GUARDED_BY(mutex_) = 0;
  int rename_error_ GUARDED_BY(mutex_) = 0;
  int sync_error_ GUARDED_BY(mutex_) = 0;
  bool may_change_owner_ GUARDED_BY(mutex_) = true;
  std::size_t write_fail_after_ GUARDED_BY(mutex_) = SIZE_MAX;
  int write_error_ GUARDED_BY(mutex_) = 0;
  std::string cwd_ GUARDED_BY(mutex_) = "/cwd";
  std::vector<std::string> write_log_ GUARDED_BY(mutex_);
  unsigned opens_below_ GUARDED_BY(mutex_) = 0;
};

/// Collects what is written; can pose as a terminal and fail on demand.
/// Not thread-safe, like the stream it stands for.
class CapturingOutput final : public OutputStream {
 public:
  explicit CapturingOutput(bool terminal = false, bool file_or_pipe = false)
      : terminal_(terminal), file_or_pipe_(file_or_pipe) {}
  bool IsTerminal() override { return terminal_; }
  bool IsFileOrPipe() override { return file_or_pipe_; }
  std::error_code Write(std::string_view bytes) override;

  /// Writes fail with |error| once |after_bytes| bytes were accepted.
  void FailAfter(std::size_t after_bytes, int error = EPIPE) {
    fail_after_ = after_bytes;
    error_ = error;
  }
  const std::string& bytes() const { return bytes_; }
  /// The sizes of the individual writes, in order.
  const std::vector<std::size_t>& writes() const { return writes_; }

 private:
  bool terminal_;
  bool file_or_pipe_;
  std::string bytes_;
  std::vector<std::size_t> writes_;
  std::size_t fail_after_ = SIZE_MAX;
  int error_ = 0;
};

/// A terminal for lines that several threads write, each write meant to be
/// made under |lock|. A write made while |lock| is free is unguarded: the
/// first |writers| such writes wait inside Write for each other, so that
/// without the lock that many writers are in at once every time, and then
/// add their bytes one at a time. Every write notes how many were in.
/// Thread-safe.
class OverlapProbeOutput final : public OutputStream {
 public:
  OverlapProbeOutput(Lock& lock, int writers)
      : lock_(lock), writers_(writers) {}
  bool IsTerminal() override { return true; }
  bool IsFileOrPipe() override { return false; }
  // Probes the lock with try_lock, which the analysis cannot follow.
  std::error_code Write(std::string_view bytes) override
      NO_THREAD_SAFETY_ANALYSIS;

  /// The most writes that were in Write at the same moment.
  int most_inside() const { return most_inside_.load(); }
  std::string bytes() const;

 private:
  Lock& lock_;
  const int writers_;
  std::atomic<int> inside_{0};
  std::atomic<int> most_inside_{0};
  mutable std::mutex mutex_;
  std::condition_variable all_in_;
  int arrived_ = 0;  // Guarded by mutex_, as is bytes_.
  std::string bytes_;
};

/// A clock that moves only when told to. Each reading of the monotonic
/// clock advances it by the step set (0 by default).
class ManualClock final : public Clock {
 public:
  LocalTime Now() override {
    if (next_ < readings_.size())
      now_ = readings_[next_++];
    return now_;
  }
  std::int64_t MonotonicNanos() override {
    std::int64_t now = monotonic_;
    monotonic_ += step_;
    return now;
  }
  /// Now() returns these in turn, then keeps returning the last one.
  void SetWallReadings(std::vector<LocalTime> readings) {
    readings_ = std::move(readings);
    next_ = 0;
  }
  void SetMonotonicStep(std::int64_t nanos) { step_ = nanos; }

 private:
  LocalTime now_;
  std::vector<LocalTime> readings_;
  std::size_t next_ = 0;
  std::int64_t monotonic_ = 1000;
  std::int64_t step_ = 0;
};

/// Creates threads as the system does until |allowed| have been created,
/// then fails as the system does when it has none left (EAGAIN), or with
/// |failure| when one is given. Thread-safe.
class FailingThreadStarter final : public ThreadStarter {
 public:
  explicit FailingThreadStarter(unsigned allowed,
                                std::exception_ptr failure = nullptr)
      : allowed_(allowed), failure_(failure) {}
  std::thread Start(std::function<void()> body) override;
  /// Starts refused so far.
  unsigned refused() const { return refused_.load(); }

 private:
  std::atomic<unsigned> allowed_;
  std::atomic<unsigned> refused_{0};
  const std::exception_ptr failure_;
};

}  // namespace subscount::testing

#endif  // SUBSCOUNT_PLATFORM_TESTING_FAKES_H_
