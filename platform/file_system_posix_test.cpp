#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/directory_entry_posix.h"
#include "platform/file_system.h"

namespace subscount {
namespace {

// Owns a fresh directory for one test and deletes it with its contents when the test's scope ends,
// also after a failed ASSERT, which returns early. Declare it first, so that files opened later
// are closed before the directory goes.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/subscount-fs-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~ScopedTempDir() {
    // The shell runs this line; the quotes keep the path one word.
    std::string cmd = "rm -rf '" + path_ + "'";
    (void)std::system(cmd.c_str());
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }

 private:
  std::string path_;
};

// Returns void because gtest's ASSERT macros need that. A failure here leaves only this helper,
// and the calling test goes on.
void WriteFile(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, content.data(), content.size()),
            static_cast<ssize_t>(content.size()));
  ::close(fd);
}

// A UNIX socket bound at |path|, which makes a socket file there; -1 when
// that fails.
int BoundUnixSocket(const std::string& path) {
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr starts zeroed and the last byte is not written, so the path stays terminated even when it
  // has to be cut.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (sock < 0 ||
      ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (sock >= 0)
      ::close(sock);
    return -1;
  }
  // The caller owns the descriptor and closes it; the socket file stays until the directory is
  // removed.
  return sock;
}

using Type = DirectoryEntry::Type;

// The entries of |listing| by name: type and whether each is a symlink.
std::map<std::string, std::pair<Type, bool>> ByName(
    const DirectoryListing& listing) {
  std::map<std::string, std::pair<Type, bool>> entries;
  for (const DirectoryEntry& entry : listing.entries)
    entries[entry.name] = {entry.type, entry.symlink};
  return entries;
}

TEST(PosixFileSystemTest, ReadDirectoryTellsWhatEachEntryIs) {
  ScopedTempDir dir;
  WriteFile(dir / "a.txt", "x\n");
  WriteFile(dir / ".hidden", "");
  WriteFile(dir / "name with \xff byte", "");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("a.txt", (dir / "link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir / "link-to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("fifo", (dir / "link-to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  const std::string sock_path = dir / "sock";
  const int sock = BoundUnixSocket(sock_path);
  ASSERT_GE(sock, 0);

  DirectoryListing listing;
  listing.entries.push_back({"stale", Type::kRegular, false});
  ASSERT_FALSE(RealFileSystem().ReadDirectory(dir.path() + "/", listing));
  ::close(sock);
  const std::map<std::string, std::pair<Type, bool>> want = {
      {"a.txt", {Type::kRegular, false}},
      {".hidden", {Type::kRegular, false}},
      {"name with \xff byte", {Type::kRegular, false}},
      {"sub", {Type::kDirectory, false}},
      {"fifo", {Type::kOther, false}},
      {"sock", {Type::kOther, false}},
      {"link-to-file", {Type::kRegular, true}},
      {"link-to-dir", {Type::kDirectory, true}},
      {"link-to-fifo", {Type::kOther, true}},
      {"dangling", {Type::kUnknown, true}},
  };
  EXPECT_EQ(ByName(listing), want);
  EXPECT_EQ(listing.entries.size(), want.size());
  struct stat st {};
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  EXPECT_EQ(listing.device, st.st_dev);
  EXPECT_EQ(listing.inode, st.st_ino);
}

// The type of an entry comes from its directory record: a regular file, a
// directory, a FIFO, a socket or a device is never examined; a symlink is
// examined through to what it names; a record without a type (a file
// system that gives none) is examined itself, and through it when it is a
// symlink. The examination is a fake that answers from the table.
TEST(PosixFileSystemTest, AnEntryIsExaminedOnlyWhenItsRecordDoesNotSay) {
  constexpr mode_t kNone = 0;  // The examination fails.
  const struct {
    unsigned char d_type;
    mode_t itself;  // What the entry is, unfollowed.
    mode_t named;   // What it names, followed.
    Type want;
    bool symlink;
    int examinations;
  } cases[] = {
      {DT_REG, S_IFREG, S_IFREG, Type::kRegular, false, 0},
      {DT_DIR, S_IFDIR, S_IFDIR, Type::kDirectory, false, 0},
      {DT_FIFO, S_IFIFO, S_IFIFO, Type::kOther, false, 0},
      {DT_SOCK, S_IFSOCK, S_IFSOCK, Type::kOther, false, 0},
      {DT_CHR, S_IFCHR, S_IFCHR, Type::kOther, false, 0},
      {DT_BLK, S_IFBLK, S_IFBLK, Type::kOther, false, 0},
      {DT_LNK, S_IFLNK, S_IFREG, Type::kRegular, true, 1},
      {DT_LNK, S_IFLNK, S_IFDIR, Type::kDirectory, true, 1},
      {DT_LNK, S_IFLNK, kNone, Type::kUnknown, true, 1},
      {DT_UNKNOWN, S_IFREG, S_IFREG, Type::kRegular, false, 1},
      {DT_UNKNOWN, S_IFDIR, S_IFDIR, Type::kDirectory, false, 1},
      {DT_UNKNOWN, S_IFIFO, S_IFIFO, Type::kOther, false, 1},
      {DT_UNKNOWN, kNone, kNone, Type::kUnknown, false, 1},
      {DT_UNKNOWN, S_IFLNK, S_IFREG, Type::kRegular, true, 2},
      {DT_UNKNOWN, S_IFLNK, S_IFDIR, Type::kDirectory, true, 2},
      {DT_UNKNOWN, S_IFLNK, kNone, Type::kUnknown, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "d_type " << int{c.d_type} << ", mode " << c.itself);
    int examinations = 0;
    bool symlink = false;
    const Type got = posix::EntryTypeOf(
        c.d_type,
        [&](bool follow, mode_t& mode) {
          ++examinations;
          mode = follow ? c.named : c.itself;
          return mode != kNone;
        },
        symlink);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(symlink, c.symlink);
    EXPECT_EQ(examinations, c.examinations);
  }
}

TEST(PosixFileSystemTest, ADirectoryThroughASymlinkIsTheSameDirectory) {
  ScopedTempDir dir;
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("sub", (dir / "link").c_str()), 0);
  DirectoryListing top, sub, link;
  ASSERT_FALSE(RealFileSystem().ReadDirectory(dir.path(), top));
  ASSERT_FALSE(RealFileSystem().ReadDirectory(dir / "sub", sub));
  ASSERT_FALSE(RealFileSystem().ReadDirectory(dir / "link", link));
  EXPECT_EQ(link.device, sub.device);
  EXPECT_EQ(link.inode, sub.inode);
  EXPECT_NE(top.inode, sub.inode);
}

TEST(PosixFileSystemTest, ReadDirectorySaysWhyADirectoryCannotBeRead) {
  ScopedTempDir dir;
  DirectoryListing listing;
  EXPECT_EQ(RealFileSystem().ReadDirectory(dir / "none", listing).value(),
            ENOENT);
  EXPECT_TRUE(listing.entries.empty());
  WriteFile(dir / "file", "");
  EXPECT_EQ(RealFileSystem().ReadDirectory(dir / "file", listing).value(),
            ENOTDIR);

  // A directory without permissions cannot be read, except by root.
  ASSERT_EQ(::mkdir((dir / "locked").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
  const std::error_code error =
      RealFileSystem().ReadDirectory(dir / "locked", listing);
  ::chmod((dir / "locked").c_str(), 0755);
  if (::geteuid() == 0)
    GTEST_SKIP() << "root reads every directory";
  EXPECT_EQ(error.value(), EACCES);
}

TEST(PosixFileSystemTest, FileSizeFollowsSymlinksAndSaysWhyNot) {
  ScopedTempDir dir;
  WriteFile(dir / "seven", "1234567");
  ASSERT_EQ(::symlink((dir / "seven").c_str(), (dir / "link").c_str()), 0);
  const struct {
    std::string name;
    std::uint64_t size;
    int error;
  } cases[] = {{"seven", 7, 0}, {"link", 7, 0}, {"missing", 0, ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t size = 99;
    const std::error_code error = RealFileSystem().FileSize(dir / c.name, size);
    EXPECT_EQ(error.value(), c.error);
    EXPECT_EQ(size, c.size);
  }
}

TEST(PosixFileSystemTest, OpenReadsFilesAndReportsWhyNot) {
  ScopedTempDir dir;
  WriteFile(dir / "a.txt", "hello");
  std::error_code error;
  auto file = RealFileSystem().OpenRead(dir / "a.txt", error);
  ASSERT_NE(file, nullptr);
  char buffer[16];
  EXPECT_EQ(file->Read(buffer, sizeof buffer, error), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(file->Read(buffer, sizeof buffer, error), 0u);
  EXPECT_FALSE(error);

  EXPECT_EQ(RealFileSystem().OpenRead(dir / "none", error), nullptr);
  EXPECT_EQ(error.value(), ENOENT);
  error.clear();
  // Opening a directory read-only succeeds in the kernel; EISDIR comes from the type check on the
  // descriptor afterwards.
  EXPECT_EQ(RealFileSystem().OpenRead(dir.path(), error), nullptr);
  EXPECT_EQ(error.value(), EISDIR);
}

// Whatever the listing saw, the open checks the type on the descriptor it
// got: a FIFO (opened without waiting for a writer), a socket, a device or a
// link to one is never read.
TEST(PosixFileSystemTest, OpenRefusesWhatIsNotARegularFile) {
  ScopedTempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
  ASSERT_EQ(::symlink("fifo", (dir / "link-to-fifo").c_str()), 0);
  const std::string sock_path = dir / "sock";
  const int sock = BoundUnixSocket(sock_path);
  ASSERT_GE(sock, 0);
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {dir / "fifo", kNotRegularFile},
      {dir / "link-to-fifo", kNotRegularFile},
      {dir / "zero", kNotRegularFile},
      {"/dev/urandom", kNotRegularFile},
      {"/dev/null", kNotRegularFile},
      // The kernel itself refuses to open a socket.
      {sock_path, ENXIO},
      {dir.path(), EISDIR},
  };
  for (const Case& c : cases) {
    // A new error for each case, so that a code left by the case before cannot satisfy the check.
    std::error_code error;
    EXPECT_EQ(RealFileSystem().OpenRead(c.path, error), nullptr) << c.path;
    EXPECT_EQ(error.value(), c.error) << c.path;
  }
  ::close(sock);
}

// A file that grows while it is read ends where it ended when opened, for
// Read and ReadAt alike; one that was empty then reads as empty.
TEST(PosixFileSystemTest, ReadsEndAtTheSizeWhenOpened) {
  ScopedTempDir dir;
  WriteFile(dir / "a", "0123456789");
  WriteFile(dir / "empty", "");
  std::error_code error;
  auto file = RealFileSystem().OpenRead(dir / "a", error);
  auto empty = RealFileSystem().OpenRead(dir / "empty", error);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(empty, nullptr);
  for (const char* path : {"a", "empty"}) {
    // Appending without O_TRUNC grows the very files already open above, from 10 to 20 bytes and
    // from 0 to 10.
    int fd = ::open((dir / path).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abcdefghij", 10), 10);
    ::close(fd);
  }
  char buffer[64];
  // The limit is 10, so a read of 64 at offset 4 is cut to 10 - 4 = 6, although the file now holds
  // 16 bytes from there.
  EXPECT_EQ(file->ReadAt(4, buffer, sizeof buffer, error), 6u);
  EXPECT_EQ(file->ReadAt(10, buffer, sizeof buffer, error), 0u);
  std::string read;
  // Reads of 3 give 3, 3, 3 and 1 bytes, then 0 once the position reaches 10.
  for (std::size_t n; (n = file->Read(buffer, 3, error)) != 0;)
    read.append(buffer, n);
  EXPECT_EQ(read, "0123456789");
  EXPECT_EQ(empty->Read(buffer, sizeof buffer, error), 0u);
  EXPECT_EQ(empty->ReadAt(0, buffer, sizeof buffer, error), 0u);
  EXPECT_FALSE(error);
}

// A file opened below a held directory is what OpenRead gives for its
// whole path, a failure and its error too: a missing file, a directory,
// a FIFO, a dangling symlink, a path through a file, a whole path too long
// for the system though its part below the directory is not.
TEST(PosixFileSystemTest, OpenReadBelowAHeldDirectoryIsOpenReadOfThePath) {
  ScopedTempDir dir;
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  WriteFile(dir / "a", "top\n");
  WriteFile(dir / "sub/b", "below\n");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("a", (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (dir / "dangling").c_str()), 0);
  // The same directory by a path of over 3000 bytes.
  std::string long_dir = dir.path() + "/";
  while (long_dir.size() < 3000) long_dir += "./";
  std::string too_long = long_dir;
  while (too_long.size() < PATH_MAX + 10) too_long += "./";
  too_long += "a";
  const struct {
    std::string held;  // The held directory, ending with "/".
    std::string path;
  } cases[] = {
      {dir.path() + "/", dir / "a"},        {dir.path() + "/", dir / "sub/b"},
      {dir.path() + "/", dir / "link"},     {dir.path() + "/", dir / "missing"},
      {dir.path() + "/", dir / "sub"},      {dir.path() + "/", dir / "fifo"},
      {dir.path() + "/", dir / "dangling"}, {dir.path() + "/", dir / "a/x"},
      {long_dir, long_dir + "sub/b"},       {long_dir, too_long},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(c.held.size()));
    const std::unique_ptr<HeldDirectory> held =
        RealFileSystem().HoldDirectory(c.held);
    ASSERT_NE(held, nullptr);
    std::error_code by_path;
    std::error_code below;
    const auto want = RealFileSystem().OpenRead(c.path, by_path);
    const auto got =
        RealFileSystem().OpenReadBelow(*held, c.path, c.held.size(), below);
    EXPECT_EQ(below, by_path);
    ASSERT_EQ(got != nullptr, want != nullptr);
    if (got == nullptr)
      continue;
    char buffer[16];
    std::error_code error;
    const std::size_t n = got->Read(buffer, sizeof buffer, error);
    EXPECT_EQ(std::string(buffer, n),
              std::string(buffer, want->Read(buffer, sizeof buffer, error)));
    EXPECT_EQ(got->size(), want->size());
  }
  // What is no directory is not held.
  EXPECT_EQ(RealFileSystem().HoldDirectory(dir / "a"), nullptr);
  EXPECT_EQ(RealFileSystem().HoldDirectory(dir / "missing/"), nullptr);
}

// The read calls the calling thread has made so far, as the kernel counts
// them; -1 when it does not.
long ReadCallsOfThisThread() {
  std::string io;
  if (ReadWholeStream("/proc/thread-self/io", io))
    return -1;
  const std::size_t at = io.find("syscr: ");
  return at == std::string::npos ? -1 : std::atol(io.c_str() + at + 7);
}

// A read at the size the file had when opened is its end, known without a
// read call, at the current position or at an offset; before it, each read
// is one call.
TEST(PosixFileSystemTest, AReadAtTheEndMakesNoReadCall) {
  ScopedTempDir dir;
  WriteFile(dir / "a", "0123456789");
  std::error_code error;
  auto file = RealFileSystem().OpenRead(dir / "a", error);
  ASSERT_NE(file, nullptr);
  // What reading the counter itself costs, measured once.
  const long first = ReadCallsOfThisThread();
  const long second = ReadCallsOfThisThread();
  if (first < 0)
    GTEST_SKIP() << "no per-thread I/O accounting";
  const long cost_of_asking = second - first;
  char buffer[64];
  EXPECT_EQ(file->Read(buffer, sizeof buffer, error), 10u);
  EXPECT_EQ(file->Read(buffer, sizeof buffer, error), 0u);
  EXPECT_EQ(file->ReadAt(10, buffer, sizeof buffer, error), 0u);
  EXPECT_EQ(file->ReadAt(64, buffer, sizeof buffer, error), 0u);
  EXPECT_FALSE(error);
  EXPECT_EQ(ReadCallsOfThisThread() - second - cost_of_asking, 1);
}

// Files of /proc report size 0 and still have bytes: they are read to their
// end.
TEST(PosixFileSystemTest, FilesWithoutAKeptSizeAreReadToTheEnd) {
  std::error_code error;
  auto file = RealFileSystem().OpenRead("/proc/self/status", error);
  ASSERT_NE(file, nullptr);
  // A precondition of the test: only a size of 0 leads OpenRead to ask whether the file system
  // keeps sizes, and so to lift the read limit.
  ASSERT_EQ(file->size(), 0u);
  char buffer[64];
  EXPECT_GT(file->Read(buffer, sizeof buffer, error), 0u);
  EXPECT_FALSE(error);
}

TEST(PosixFileSystemTest, ReadAtReadsAtTheOffsetAndReportsWhyNot) {
  ScopedTempDir dir;
  WriteFile(dir / "a.txt", "hello world");
  std::error_code error;
  auto file = RealFileSystem().OpenRead(dir / "a.txt", error);
  ASSERT_NE(file, nullptr);
  char buffer[16];
  EXPECT_EQ(file->ReadAt(6, buffer, sizeof buffer, error), 5u);
  EXPECT_EQ(std::string(buffer, 5), "world");
  // The position Read uses stays where it was.
  EXPECT_EQ(file->Read(buffer, 5, error), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(file->ReadAt(11, buffer, sizeof buffer, error), 0u);
  EXPECT_FALSE(error);
  // A failed read says so, rather than look like the end of the file:
  // /proc/self/mem has nothing mapped at offset 0.
  auto mem = RealFileSystem().OpenRead("/proc/self/mem", error);
  // This file too has size 0 on /proc, so its reads are not cut to nothing and the request reaches
  // the kernel, which fails it.
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(mem->ReadAt(0, buffer, sizeof buffer, error), 0u);
  EXPECT_EQ(error.value(), EIO);
}

TEST(PosixFileSystemTest, CreateNewIsExclusiveAndRenameReplaces) {
  ScopedTempDir dir;
  // Longer than its replacement, so any remnant of the old content would show up in the final
  // read.
  WriteFile(dir / "Parse.Cfg", "old content that is longer\r\n");
  std::error_code error;
  auto file = RealFileSystem().CreateNew(dir / "new", error);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->Write("subs=1\r\n"));
  EXPECT_FALSE(file->SyncAndClose());
  EXPECT_EQ(RealFileSystem().CreateNew(dir / "new", error), nullptr);
  EXPECT_EQ(error.value(), EEXIST);
  EXPECT_FALSE(RealFileSystem().Rename(dir / "new", dir / "Parse.Cfg"));
  // The variable error still holds EEXIST from the refused creation, so the reads get their own.
  std::error_code read_error;
  auto check = RealFileSystem().OpenRead(dir / "Parse.Cfg", read_error);
  ASSERT_NE(check, nullptr);
  char buffer[64];
  std::size_t n = check->Read(buffer, sizeof buffer, read_error);
  EXPECT_EQ(std::string(buffer, n), "subs=1\r\n");
  EXPECT_FALSE(RealFileSystem().Remove(dir / "Parse.Cfg"));
  EXPECT_EQ(RealFileSystem().Remove(dir / "Parse.Cfg").value(), ENOENT);
}

// A directory is synced whatever its name's form, also one the process
// may write to and not read; what is no directory fails.
TEST(PosixFileSystemTest, SyncDirectorySyncsWhatCanBeAndFailsOnWhatIsNot) {
  ScopedTempDir dir;
  ASSERT_EQ(::mkdir((dir / "write-only").c_str(), 0300), 0);
  WriteFile(dir / "file", "");
  const struct {
    std::string dir;
    int error;
  } cases[] = {
      {dir.path(), 0},         {dir.path() + "/", 0},  {"", 0},
      {dir / "write-only", 0}, {dir / "none", ENOENT}, {dir / "file", ENOTDIR},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RealFileSystem().SyncDirectory(c.dir).value(), c.error) << c.dir;
}

// The new file takes the old one's mode, and its owner and group when the
// process may give them (as root); a missing old file changes nothing.
TEST(PosixFileSystemTest, CopyAttributesFromKeepsModeAndOwner) {
  ScopedTempDir dir;
  WriteFile(dir / "old", "");
  // 0640 differs from what CreateNew gives under a common umask such as 022, which is 0666 & ~022
  // = 0644, so a match shows the mode was copied.
  ASSERT_EQ(::chmod((dir / "old").c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((dir / "old").c_str(), 4321, 8765), 0);
  }
  std::error_code error;
  auto file = RealFileSystem().CreateNew(dir / "new", error);
  ASSERT_NE(file, nullptr);
  file->CopyAttributesFrom(dir / "old");
  auto other = RealFileSystem().CreateNew(dir / "other", error);
  ASSERT_NE(other, nullptr);
  other->CopyAttributesFrom(dir / "missing");
  EXPECT_FALSE(file->SyncAndClose());
  EXPECT_FALSE(other->SyncAndClose());
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
  } else {
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
  // The umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(::stat((dir / "other").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// What is left is the free descriptor numbers below the soft limit, less
// the reserve: each descriptor opened, each one the limit drops, is one
// fewer; never less than one.
TEST(PosixFileSystemTest, OpenFilesAvailableFollowsTheLimitAndOpenFiles) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit is lowered. The hard limit stays, so an unprivileged process may raise the
  // soft one again.
  low.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // With 3 descriptors open, for example, this is 200 - (3 + 4) = 193. The five opens make it 188,
  // the limit of 190 makes it 178, and a reserve of 7 makes it 175.
  const unsigned before = OpenFilesAvailable(4);
  int fds[5];
  for (int& fd : fds) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const unsigned after_open = OpenFilesAvailable(4);
  low.rlim_cur = 190;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const unsigned after_lower = OpenFilesAvailable(4);
  const unsigned bigger_reserve = OpenFilesAvailable(7);
  const unsigned at_least_one = OpenFilesAvailable(1000);
  for (int fd : fds) ::close(fd);
  // The results wait in variables until the limit is restored, so a failed expectation below
  // cannot leave later tests with the low one.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_LT(before, 200u - 4u);
  EXPECT_EQ(after_open, before - 5);
  EXPECT_EQ(after_lower, after_open - 10);
  EXPECT_EQ(bigger_reserve, after_lower - 3);
  EXPECT_EQ(at_least_one, 1u);
}

TEST(PosixFileSystemTest, ErrorTextIsTheSystemDescription) {
  EXPECT_EQ(ErrorText(ENOENT), std::strerror(ENOENT));
}

}  // namespace
}  // namespace subscount

namespace subscount {
namespace {

TEST(ReadWholeStreamTest, ReadsFilesAndPipesToTheirEnd) {
  ScopedTempDir dir;
  const std::string list("a\0b/c\0", 6);
  WriteFile(dir / "list", list);
  std::string bytes = "stale";
  ASSERT_FALSE(ReadWholeStream(dir / "list", bytes));
  EXPECT_EQ(bytes, list);
  // A FIFO, as "<(find -print0)" gives one, is read until its writer ends.
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big(200000, 'x');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // Only async-signal-safe calls after a fork.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    (void)!::write(fd, big.data(), big.size());
    ::_exit(0);
  }
  ASSERT_FALSE(ReadWholeStream(dir / "fifo", bytes));
  EXPECT_EQ(bytes, std::string(200000, 'x'));
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(ReadWholeStream(dir / "missing", bytes).value(), ENOENT);
}

}  // namespace
}  // namespace subscount
