#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/directory_entry_posix.h"
#include "platform/file_system.h"
#include "platform/posix_io.h"

namespace subscount {
namespace {

using posix::LastError;

class PosixReadableFile final : public ReadableFile {
 public:
  // |limit| is where reads end: the size when opened, or UINT64_MAX for a
  // file whose size the system does not keep.
  PosixReadableFile(int fd, std::uint64_t size, std::uint64_t limit)
      : fd_(fd), size_(size), limit_(limit) {}
  ~PosixReadableFile() override { ::close(fd_); }
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  std::size_t Read(char* buffer, std::size_t size,
                   std::error_code& error) override {
    // At the limit the end is known without asking the system: a file read
    // whole costs no read call past its last byte.
    const std::size_t wanted = Capped(position_, size);
    if (wanted == 0)
      return 0;
    const ssize_t n =
        posix::Retrying([&] { return ::read(fd_, buffer, wanted); });
    if (n >= 0) {
      position_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    error = LastError();
    return 0;
  }

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     std::error_code& error) override {
    const std::size_t wanted = Capped(offset, size);
    if (wanted == 0)
      return 0;
    const ssize_t n = posix::Retrying([&] {
      return ::pread(fd_, buffer, wanted, static_cast<off_t>(offset));
    });
    if (n >= 0)
      return static_cast<std::size_t>(n);
    error = LastError();
    return 0;
  }

  std::uint64_t size() const override { return size_; }

 private:
  // The part of a read of |size| bytes at |offset| that lies before the
  // limit; 0 at or past it, which reads as the end of the file.
  std::size_t Capped(std::uint64_t offset, std::size_t size) const {
    if (offset >= limit_)
      return 0;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(size, limit_ - offset));
  }

  int fd_;
  std::uint64_t size_;
  std::uint64_t limit_;
  std::uint64_t position_ = 0;
};

// True for a file system whose files report size 0 and yet hold bytes
// (/proc, /sys and their kin): such a file is read to its end.
bool SizeIsNotKept(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0)
    return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

class PosixWritableFile final : public WritableFile {
 public:
  explicit PosixWritableFile(int fd) : fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0)
      ::close(fd_);
  }
  PosixWritableFile(const PosixWritableFile&) = delete;
  PosixWritableFile& operator=(const PosixWritableFile&) = delete;

  std::error_code Write(std::string_view bytes) override {
    return posix::WriteAll(fd_, bytes);
  }

  void CopyAttributesFrom(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
      return;
    // Owner first: a change of owner may clear set-user-ID bits, which the
    // mode then puts back. Only root may give a file away; the group alone
    // may still be one the process belongs to.
    if (::fchown(fd_, st.st_uid, st.st_gid) != 0 &&
        ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Neither may be given: the file stays the runner's.
    }
    if (::fchmod(fd_, st.st_mode & 07777) != 0) {
      // A file system without permission bits: they stay as created.
    }
  }

  std::error_code SyncAndClose() override {
    std::error_code result;
    if (::fsync(fd_) != 0 && errno != EINVAL)
      result = LastError();
    if (::close(fd_) != 0 && !result)
      result = LastError();
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

using EntryType = DirectoryEntry::Type;

// What |entry| of the directory open as |dir_fd| is once symlinks are
// followed, and whether it is a symlink itself. The directory's own record
// answers for most entries; a symlink, or an entry of a file system that
// does not say, is examined.
EntryType TypeOf(int dir_fd, const dirent& entry, bool& symlink) {
  return posix::EntryTypeOf(
      entry.d_type,
      [&](bool follow, mode_t& mode) {
        struct stat st;
        if (::fstatat(dir_fd, entry.d_name, &st,
                      follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
          return false;
        mode = st.st_mode;
        return true;
      },
      symlink);
}

// Appends every entry of |d| but "." and ".." to |entries|.
std::error_code ReadEntries(DIR* d, int dir_fd,
                            std::vector<DirectoryEntry>& entries) {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr)
      return errno != 0 ? LastError() : std::error_code();
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    DirectoryEntry& added = entries.emplace_back();
    added.name = name;
    added.type = TypeOf(dir_fd, *entry, added.symlink);
  }
}

// A directory held open by a descriptor that serves only as the start of
// the paths opened below it.
class PosixHeldDirectory final : public HeldDirectory {
 public:
  explicit PosixHeldDirectory(int fd) : fd_(fd) {}
  ~PosixHeldDirectory() override { ::close(fd_); }
  PosixHeldDirectory(const PosixHeldDirectory&) = delete;
  PosixHeldDirectory& operator=(const PosixHeldDirectory&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

// O_NONBLOCK keeps a FIFO put in place after the listing from blocking the
// open for ever (regular files ignore it); O_NOCTTY keeps a terminal put
// there from becoming the process's controlling terminal.
constexpr int kOpenReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The readable file of |fd|, just opened; on failure, or when it is no
// regular file, closes it, sets |error| and returns null.
std::unique_ptr<ReadableFile> Opened(int fd, std::error_code& error) {
  if (fd < 0) {
    error = LastError();
    return nullptr;
  }
  // The type is checked on the descriptor itself: the entry may have been
  // replaced by a device, FIFO or socket since the listing, and a device
  // such as /dev/zero never ends.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = LastError();
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    error = std::error_code(S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile,
                            std::system_category());
    return nullptr;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t limit =
      size == 0 && SizeIsNotKept(fd) ? UINT64_MAX : size;
  // Read-ahead advice pays only for files of more than a few reads.
  constexpr std::uint64_t kAdviseFrom = 1 << 20;
  if (size >= kAdviseFrom)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<PosixReadableFile>(fd, size, limit);
}

class PosixFileSystem final : public FileSystem {
 public:
  std::error_code ReadDirectory(const std::string& dir,
                                DirectoryListing& listing) override {
    listing.entries.clear();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
      return LastError();
    const int dir_fd = ::dirfd(d);
    std::error_code result;
    struct stat self {};
    if (::fstat(dir_fd, &self) != 0) {
      result = LastError();
    } else {
      listing.device = self.st_dev;
      listing.inode = self.st_ino;
      result = ReadEntries(d, dir_fd, listing.entries);
    }
    ::closedir(d);
    return result;
  }

  std::unique_ptr<ReadableFile> OpenRead(const std::string& path,
                                         std::error_code& error) override {
    return Opened(::open(path.c_str(), kOpenReadFlags), error);
  }

  std::unique_ptr<HeldDirectory> HoldDirectory(
      const std::string& dir) override {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(),
                          O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return nullptr;
    return std::make_unique<PosixHeldDirectory>(fd);
  }

  std::unique_ptr<ReadableFile> OpenReadBelow(const HeldDirectory& dir,
                                              const std::string& path,
                                              std::size_t dir_length,
                                              std::error_code& error) override {
    // A whole path too long for the system fails as it does by itself,
    // though its part below the directory would not.
    if (path.size() >= PATH_MAX || dir_length >= path.size())
      return OpenRead(path, error);
    const int dir_fd = static_cast<const PosixHeldDirectory&>(dir).fd();
    return Opened(::openat(dir_fd, path.c_str() + dir_length, kOpenReadFlags),
                  error);
  }

  std::unique_ptr<WritableFile> CreateNew(const std::string& path,
                                          std::error_code& error) override {
    int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = LastError();
      return nullptr;
    }
    return std::make_unique<PosixWritableFile>(fd);
  }

  std::error_code Rename(const std::string& from,
                         const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0)
      return LastError();
    return {};
  }

  std::error_code SyncDirectory(const std::string& dir) override {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return errno == EACCES ? std::error_code() : LastError();
    std::error_code result;
    if (::fsync(fd) != 0 && errno != EINVAL)
      result = LastError();
    ::close(fd);
    return result;
  }

  std::error_code Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0)
      return LastError();
    return {};
  }

  std::error_code FileSize(const std::string& path,
                           std::uint64_t& size) override {
    struct stat st;
    size = 0;
    if (::stat(path.c_str(), &st) != 0)
      return LastError();
    size = static_cast<std::uint64_t>(st.st_size);
    return {};
  }

  std::error_code Identify(const std::string& path,
                           FileIdentity& identity) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
      return LastError();
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    return {};
  }

  std::string CurrentDirectory() override {
    std::string buffer(256, '\0');
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        buffer.resize(std::strlen(buffer.c_str()));
        return buffer;
      }
      if (errno != ERANGE)
        return "/";
      buffer.resize(buffer.size() * 2);
    }
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

std::error_code ReadWholeStream(const std::string& path, std::string& bytes) {
  bytes.clear();
  const bool standard_input = path == "-";
  const int fd = standard_input ? STDIN_FILENO
                                : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return LastError();
  std::error_code result;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n =
        posix::Retrying([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n < 0) {
      result = LastError();
      break;
    }
    if (n == 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (!standard_input)
    ::close(fd);
  return result;
}

std::string ErrorText(int error) {
  // glibc translates an error text on first use and caches the result; the
  // locking it does for that is its own and invisible to ThreadSanitizer.
  // Failures are rare, so one lock here costs nothing on the hot path.
  static std::mutex mutex;
  std::scoped_lock lock(mutex);
  char buffer[256];
  // The GNU strerror_r returns a pointer that may or may not be |buffer|.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text;
}

unsigned OpenFilesAvailable(unsigned reserve) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY)
    return UINT_MAX;
  // A new descriptor takes the lowest free number, and numbers from the
  // limit on are refused: what is left is the free numbers below it.
  std::uint64_t open = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(d);
    while (const dirent* entry = ::readdir(d)) {
      const char* name = entry->d_name;
      if (name[0] < '0' || name[0] > '9')
        continue;
      const unsigned long fd = std::strtoul(name, nullptr, 10);
      if (fd != static_cast<unsigned long>(own) && fd < limit.rlim_cur)
        ++open;
    }
    ::closedir(d);
  } else {
    open = 3;  // Standard input, output and error.
  }
  const std::uint64_t used = open + reserve;
  if (limit.rlim_cur <= used)
    return 1;
  return static_cast<unsigned>(
      std::min<std::uint64_t>(limit.rlim_cur - used, UINT_MAX - 1));
}

}  // namespace subscount
