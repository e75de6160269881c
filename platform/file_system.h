// FileSystem: the few file-system calls the program makes, behind a seam that
// tests replace with an in-memory fake.
//
// Paths are the operating system's bytes, never converted. Every call reports
// failures as std::error_code and never throws on its own; callers turn codes
// into the program's errors. Implementations are safe to call from several
// threads at once; a ReadableFile or WritableFile is used by one thread.
#ifndef SUBSCOUNT_PLATFORM_FILE_SYSTEM_H_
#define SUBSCOUNT_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace subscount {

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  /// Reads up to |size| bytes into |buffer|. Returns the count read, 0 at
  /// the end of the file; on failure returns 0 and sets |error|.
  virtual std::size_t Read(char* buffer, std::size_t size,
                           std::error_code& error) = 0;
  /// Reads up to |size| bytes at |offset| without moving the position Read
  /// uses; safe to call from several threads at once. Same results as Read.
  virtual std::size_t ReadAt(std::uint64_t offset, char* buffer,
                             std::size_t size, std::error_code& error) = 0;
  /// The file's size when it was opened. Reads end there even when the file
  /// has grown since, so that a file written faster than it is read still
  /// ends.
  virtual std::uint64_t size() const = 0;
};

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  /// Writes all of |bytes| or fails.
  virtual std::error_code Write(std::string_view bytes) = 0;
  /// Gives this file the permission bits of the file at |path|, and its
  /// owner and group as far as the process may set them, as an edit of
  /// that file in place would keep them. Best effort: nothing when |path|
  /// cannot be examined (it does not exist), and what the process may not
  /// set (another owner, bits on a file system without them) stays as a
  /// new file has it.
  virtual void CopyAttributesFrom(const std::string& path) = 0;
  /// Makes the written bytes durable, then closes the file. The file is
  /// closed even when this fails.
  virtual std::error_code SyncAndClose() = 0;
};

/// A directory that FileSystem::HoldDirectory keeps open, so that files
/// below it are opened by their paths relative to it (OpenReadBelow),
/// without the directory's own path being walked again for each. Closed
/// when destroyed.
class HeldDirectory {
 public:
  virtual ~HeldDirectory() = default;
};

/// One entry of a directory, as FileSystem::ReadDirectory finds it.
struct DirectoryEntry {
  enum class Type { kRegular, kDirectory, kOther, kUnknown };
  std::string name;
  /// What the entry is once symlinks are followed: kOther for a FIFO,
  /// socket or device, kUnknown when that cannot be learned (a dangling
  /// symlink).
  Type type = Type::kUnknown;
  bool symlink = false;  // The entry itself is a symbolic link.
};

/// What FileSystem::ReadDirectory finds in one directory.
struct DirectoryListing {
  /// The directory's identity: two paths of one directory (through a
  /// symlink, say) give the same device and inode.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  /// Every entry but "." and "..", hidden ones included, in listing order.
  std::vector<DirectoryEntry> entries;
};

/// A file's identity: two paths of one file give the same device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Reads the directory |dir| into |listing|, replacing what it held; the
  /// directory is closed again before this returns. Fails when |dir|
  /// cannot be opened or read.
  virtual std::error_code ReadDirectory(const std::string& dir,
                                        DirectoryListing& listing) = 0;

  /// Opens an existing regular file for reading. Never blocks on a FIFO;
  /// anything but a regular file once symlinks are followed (a FIFO,
  /// socket or device put in place after the listing) is never read and
  /// fails with kNotRegularFile, a directory with EISDIR.
  virtual std::unique_ptr<ReadableFile> OpenRead(const std::string& path,
                                                 std::error_code& error) = 0;

  /// Keeps the directory |dir| open for OpenReadBelow. Null when it cannot
  /// be held, or when this file system holds no directories (the
  /// default): its files are then opened by their paths, with OpenRead.
  virtual std::unique_ptr<HeldDirectory> HoldDirectory(const std::string& dir) {
    (void)dir;
    return nullptr;
  }

  /// Opens |path| as OpenRead(path) does, with the same results and the
  /// same errors. |dir| is what HoldDirectory gave this file system for the
  /// directory whose path is the first |dir_length| bytes of |path|; the
  /// rest of |path| is the file's path relative to that directory. The
  /// default is OpenRead(path).
  virtual std::unique_ptr<ReadableFile> OpenReadBelow(const HeldDirectory& dir,
                                                      const std::string& path,
                                                      std::size_t dir_length,
                                                      std::error_code& error) {
    (void)dir;
    (void)dir_length;
    return OpenRead(path, error);
  }

  /// Creates |path| for writing; fails if it exists already.
  virtual std::unique_ptr<WritableFile> CreateNew(const std::string& path,
                                                  std::error_code& error) = 0;

  /// Replaces |to| with |from| in one step.
  virtual std::error_code Rename(const std::string& from,
                                 const std::string& to) = 0;

  /// Makes the entries of the directory |dir| durable, so that a file
  /// created in it or renamed into it is still there after a crash ("" is
  /// the current directory). A directory the process may write to but not
  /// read, or a file system that cannot sync a directory, has nothing this
  /// call can do, and that is no failure.
  virtual std::error_code SyncDirectory(const std::string& dir) = 0;

  virtual std::error_code Remove(const std::string& path) = 0;

  /// The size of the file at |path|, symlinks followed, for a progress
  /// line's total. A file system that cannot tell (as the fakes) fails
  /// with ENOSYS, which is the default.
  virtual std::error_code FileSize(const std::string& path,
                                   std::uint64_t& size) {
    (void)path;
    size = 0;
    return std::make_error_code(std::errc::function_not_supported);
  }

  /// The current working directory, without a trailing "/" unless it is "/".
  virtual std::string CurrentDirectory() = 0;

  /// The identity of whatever |path| names once symlinks are followed.
  virtual std::error_code Identify(const std::string& path,
                                   FileIdentity& identity) = 0;
};

/// The error OpenRead gives for a file that is not a regular file. No
/// operating-system error number has this value (theirs stay below 4096).
inline constexpr int kNotRegularFile = 4096 + 1;

/// The operating system's file system. Lives as long as the process.
FileSystem& RealFileSystem();

/// Reads all of |path| to its end into |bytes|, whatever it is (a regular
/// file, a FIFO, a pipe such as bash's "<(...)"); "-" is standard input.
std::error_code ReadWholeStream(const std::string& path, std::string& bytes);

/// The operating system's description of |error| in the locale's codeset.
std::string ErrorText(int error);

/// How many more files the process may open at once: the soft limit
/// RLIMIT_NOFILE less the descriptors open now and |reserve| more for the
/// program's own later needs; at least 1. UINT_MAX when nothing limits it.
unsigned OpenFilesAvailable(unsigned reserve);

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_FILE_SYSTEM_H_
