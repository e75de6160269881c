#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/file_system.h"
#include "platform/posix_io.h"

namespace subscount {
namespace {

using posix::LastError;

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~PosixReadableFile() override { ::close(fd_); }
  PosixReadableFile(const PosixReadableFile&) = delete;
  PosixReadableFile& operator=(const PosixReadableFile&) = delete;

  std::size_t Read(char* buffer, std::size_t size,
                   std::error_code& error) override {
    const ssize_t n =
        posix::Retrying([&] { return ::read(fd_, buffer, size); });
    if (n >= 0)
      return static_cast<std::size_t>(n);
    error = LastError();
    return 0;
  }

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     std::error_code& error) override {
    const ssize_t n = posix::Retrying(
        [&] { return ::pread(fd_, buffer, size, static_cast<off_t>(offset)); });
    if (n >= 0)
      return static_cast<std::size_t>(n);
    error = LastError();
    return 0;
  }

  std::uint64_t size() const override { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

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

class PosixFileSystem final : public FileSystem {
 private:
  struct DirectoryId {
    dev_t device;
    ino_t inode;
  };
  static std::string WithSlash(const std::string& dir) {
    return dir.empty() || dir.back() == '/' ? dir : dir + '/';
  }

  // Lists |root| + |prefix| (which ends with "/" unless empty). One
  // directory is open at a time: its entries are read, it is closed, and
  // then its subdirectories are listed in turn.
  static std::error_code ListTreeUnder(const std::string& root,
                                       const std::string& prefix,
                                       bool follow_links,
                                       std::vector<DirectoryId>& ancestors,
                                       std::vector<std::string>& names,
                                       std::string& failed_dir) {
    const std::string path = root + prefix;
    auto fail = [&](std::error_code error) {
      failed_dir = prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1);
      return error;
    };
    DIR* d = ::opendir(path.empty() ? "." : path.c_str());
    if (d == nullptr)
      return fail(LastError());
    const int dir_fd = ::dirfd(d);
    struct stat self {};
    if (::fstat(dir_fd, &self) != 0) {
      const std::error_code error = LastError();
      ::closedir(d);
      return fail(error);
    }
    for (const DirectoryId& id : ancestors) {
      if (id.device == self.st_dev && id.inode == self.st_ino) {
        ::closedir(d);
        return {};
      }
    }
    // Entries in listing order: a file's name, or a directory's marked
    // by a trailing "/".
    std::vector<std::string> entries;
    std::error_code result;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(d);
      if (entry == nullptr) {
        if (errno != 0)
          result = LastError();
        break;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        continue;
      if (entry->d_type == DT_REG) {
        entries.emplace_back(name);
        continue;
      }
      if (entry->d_type == DT_DIR) {
        entries.emplace_back(name).push_back('/');
        continue;
      }
      if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        continue;
      struct stat st;
      if (::fstatat(dir_fd, name, &st, 0) != 0 || S_ISREG(st.st_mode)) {
        entries.emplace_back(name);
      } else if (S_ISDIR(st.st_mode)) {
        struct stat own;
        const bool is_link =
            entry->d_type == DT_LNK ||
            (::fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISLNK(own.st_mode));
        if (!is_link || follow_links)
          entries.emplace_back(name).push_back('/');
      }
    }
    ::closedir(d);
    if (result)
      return fail(result);
    ancestors.push_back({self.st_dev, self.st_ino});
    for (const std::string& entry : entries) {
      if (entry.back() != '/') {
        names.push_back(prefix + entry);
        continue;
      }
      if (std::error_code error =
              ListTreeUnder(root, prefix + entry, follow_links, ancestors,
                            names, failed_dir)) {
        return error;
      }
    }
    ancestors.pop_back();
    return {};
  }

 public:
  std::error_code ListFiles(const std::string& dir,
                            std::vector<std::string>& names) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr)
      return LastError();
    int dir_fd = ::dirfd(d);
    std::error_code result;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(d);
      if (entry == nullptr) {
        if (errno != 0)
          result = LastError();
        break;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        continue;
      }
      if (entry->d_type == DT_REG) {
        names.emplace_back(name);
        continue;
      }
      if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        continue;
      // Symlinks are followed; one whose target cannot be reached stays in
      // the list so that its job reports the reason.
      struct stat st;
      if (::fstatat(dir_fd, name, &st, 0) != 0 || S_ISREG(st.st_mode)) {
        names.emplace_back(name);
      }
    }
    ::closedir(d);
    return result;
  }

  std::error_code ListTree(const std::string& dir, bool follow_links,
                           std::vector<std::string>& names,
                           std::string& failed_dir) override {
    std::vector<DirectoryId> ancestors;
    return ListTreeUnder(WithSlash(dir), "", follow_links, ancestors, names,
                         failed_dir);
  }

  std::unique_ptr<ReadableFile> OpenRead(const std::string& path,
                                         std::error_code& error) override {
    // O_NONBLOCK keeps a FIFO put in place after the listing from blocking
    // the open for ever, and stays set: regular files ignore it, and a FIFO
    // without data then reads as ended instead of waiting.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      error = LastError();
      return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      error = std::error_code(EISDIR, std::system_category());
      return nullptr;
    }
    std::uint64_t size =
        S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    // Read-ahead advice pays only for files of more than a few reads.
    constexpr std::uint64_t kAdviseFrom = 1 << 20;
    if (size >= kAdviseFrom)
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return std::make_unique<PosixReadableFile>(fd, size);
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

  std::error_code Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0)
      return LastError();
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

}  // namespace subscount
