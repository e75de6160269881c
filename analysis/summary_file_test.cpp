#include "analysis/summary_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <random>
#include <thread>

#include "platform/signals.h"
#include "platform/testing/fakes.h"
#include "platform/testing/fault_injection.h"
#include "text/errors.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

using testing::FakeAttributes;
using testing::FakeFileSystem;
using testing::FaultInjectingFileSystem;
using testing::FsCall;

// Saves |line| as the one line of |work|'s Parse.Cfg, with a cleanup table
// of its own that no signal handler uses.
void Save(FileSystem& fs, std::string_view work,
          const std::u16string& line = u"subs=8") {
  TerminationCleanup cleanup;
  SaveSummaryFile(fs, cleanup, work, {line}, "/cwd", Utf8CodePage());
}

std::string MessageOfCall(FakeFileSystem& fs, std::string_view work) {
  try {
    Save(fs, work);
  } catch (const Error& e) {
    return ToUtf8(e.message());
  }
  return "";
}

TEST(SummaryFileTest, WritesTheLinesInGbkWithCrLf) {
  FakeFileSystem fs;
  fs.AddDirectory("/w");
  Save(fs, "/w/");
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "\x73\x75\x62\x73\x3d\x38\x0d\x0a");
  // Nothing else is left in the directory.
  EXPECT_EQ(fs.FilePaths(), std::vector<std::string>{"/w/Parse.Cfg"});
}

// The bytes reach the disk before the new file replaces the old one, and
// the rename does before the save is done: a crash at any moment leaves the
// old file or the new one, and a crash after the run leaves the new one.
TEST(SummaryFileTest, BytesAndTheRenameAreSyncedInOrder) {
  FakeFileSystem fs;
  fs.AddDirectory("/w");
  fs.AddFile("/w/Parse.Cfg", "subs=5\r\n");
  Save(fs, "/w/");
  const std::vector<std::string> log = fs.WriteLog();
  ASSERT_FALSE(log.empty());
  const std::string create = "create /w/Parse.Cfg.";
  ASSERT_EQ(log[0].substr(0, create.size()), create);
  const std::string temp = log[0].substr(7);
  // The attributes are the old file's before any byte is in.
  EXPECT_EQ(log,
            (std::vector<std::string>{
                "create " + temp, "attributes " + temp + " from /w/Parse.Cfg",
                "write " + temp, "sync " + temp,
                "rename " + temp + " -> /w/Parse.Cfg", "sync directory /w/"}));
}

TEST(SummaryFileTest, ReplacesALongerFileWhole) {
  FakeFileSystem fs;
  fs.AddDirectory("/w");
  fs.AddFile("/w/Parse.Cfg", "subs=123456789\r\nother=1\r\n");
  Save(fs, "/w", u"subs=0");
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=0\r\n");
}

TEST(SummaryFileTest, FailuresNameParseCfgAndKeepTheOldFile) {
  // Each case breaks one step of the save. A failed create or rename reports the system's reason
  // and names Parse.Cfg, not the temporary file; a failed write or sync gives the fixed stream
  // error.
  struct Case {
    const char* name;
    void (*arrange)(FakeFileSystem&);
    const char* message;
  } cases[] = {
      {"work directory missing",
       [](FakeFileSystem& fs) { fs.FailCreate(ENOENT); },
       "Cannot create file \"/w/Parse.Cfg\". No such file or directory"},
      {"no permission", [](FakeFileSystem& fs) { fs.FailCreate(EACCES); },
       "Cannot create file \"/w/Parse.Cfg\". Permission denied"},
      {"disk full half-way",
       [](FakeFileSystem& fs) { fs.FailWriteAfter(3, ENOSPC); },
       "Stream write error"},
      {"Parse.Cfg is a directory",
       [](FakeFileSystem& fs) { fs.AddDirectory("/w/Parse.Cfg"); },
       "Cannot create file \"/w/Parse.Cfg\". Is a directory"},
      {"rename refused", [](FakeFileSystem& fs) { fs.FailRename(EROFS); },
       "Cannot create file \"/w/Parse.Cfg\". Read-only file system"},
      {"sync fails", [](FakeFileSystem& fs) { fs.FailSync(EIO); },
       "Stream write error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.AddDirectory("/w");
    // A bystander whose name starts like the temporary one; cleaning up must not take it along.
    fs.AddFile("/w/Parse.Cfg.keep", "");
    // These two cases start without an old file, and they are recognised by their names, so
    // renaming a case in the table means changing it here too.
    bool had_old = std::string(c.name) != "Parse.Cfg is a directory" &&
                   std::string(c.name) != "work directory missing";
    if (had_old)
      fs.AddFile("/w/Parse.Cfg", "subs=5\r\n");
    c.arrange(fs);
    EXPECT_EQ(MessageOfCall(fs, "/w/"), c.message);
    if (had_old) {
      EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=5\r\n");
    }
    // No temporary file is left behind.
    std::vector<std::string> expected{"/w/Parse.Cfg.keep"};
    // The comparison below depends on order, so Parse.Cfg goes in front of its longer neighbour.
    if (had_old)
      expected.insert(expected.begin(), "/w/Parse.Cfg");
    EXPECT_EQ(fs.FilePaths(), expected);
  }
}

TEST(SummaryFileTest, RelativeWorkDirectoryIsShownAbsolute) {
  FakeFileSystem fs;
  fs.FailCreate(ENOENT);
  // The relative "work/" is joined to the "/cwd" that MessageOfCall passes.
  EXPECT_EQ(MessageOfCall(fs, "work/"),
            "Cannot create file \"/cwd/work/Parse.Cfg\". No such file or "
            "directory");
}

// The new Parse.Cfg keeps the old one's mode, and its owner and group when
// the process may give them; without an old file it is as created.
TEST(SummaryFileTest, KeepsTheOldFilesModeAndOwner) {
  const FakeAttributes old{0640, 0, 50};
  struct Case {
    bool had_old;
    bool may_change_owner;
    FakeAttributes expected;
  };
  const Case cases[] = {
      {true, true, old},
      {true, false, {0640, FakeAttributes{}.owner, FakeAttributes{}.group}},
      {false, true, FakeAttributes{}},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.AddDirectory("/w");
    if (c.had_old) {
      fs.AddFile("/w/Parse.Cfg", "subs=5\r\n");
      fs.SetAttributes("/w/Parse.Cfg", old);
    }
    fs.set_may_change_owner(c.may_change_owner);
    Save(fs, "/w");
    EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=8\r\n");
    EXPECT_TRUE(fs.Attributes("/w/Parse.Cfg") == c.expected)
        << c.had_old << c.may_change_owner << " mode " << std::oct
        << fs.Attributes("/w/Parse.Cfg").mode;
  }
}

// A directory of the real file system's, removed with what it holds.
class RealDirectory {
 public:
  RealDirectory()
      : path_(std::filesystem::temp_directory_path() /
              ("subscount-summary-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
  }
  ~RealDirectory() { std::filesystem::remove_all(path_); }
  RealDirectory(const RealDirectory&) = delete;
  RealDirectory& operator=(const RealDirectory&) = delete;

  std::string path() const { return path_.string(); }
  /// The names of the entries, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// On a disk, a call that fails leaves the old Parse.Cfg whole and no
// temporary file, until the rename; a directory that cannot be synced
// after it fails the save with the new file in place.
TEST(SummaryFileTest, FailuresOnARealDiskLeaveOneWholeFile) {
  struct Case {
    FsCall call;
    int error;
    const char* reason;  // Of "Cannot create file"; null: a write error.
    const char* left;
  } cases[] = {
      {FsCall::kCreateNew, EACCES, "Permission denied", "subs=5\r\n"},
      {FsCall::kWrite, ENOSPC, nullptr, "subs=5\r\n"},
      {FsCall::kSyncAndClose, EIO, nullptr, "subs=5\r\n"},
      {FsCall::kRename, EXDEV, "Invalid cross-device link", "subs=5\r\n"},
      {FsCall::kSyncDirectory, EIO, nullptr, "subs=8\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    RealDirectory dir;
    const std::string cfg = dir.path() + "/Parse.Cfg";
    std::ofstream(cfg, std::ios::binary) << "subs=5\r\n";
    FaultInjectingFileSystem fs(RealFileSystem());
    fs.Fail(c.call, c.error);
    std::string message;
    try {
      Save(fs, dir.path());
    } catch (const Error& e) {
      message = ToUtf8(e.message());
    }
    EXPECT_EQ(message, c.reason == nullptr
                           ? std::string("Stream write error")
                           : "Cannot create file \"" + cfg + "\". " + c.reason);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Parse.Cfg"});
    EXPECT_EQ(ReadAll(cfg), c.left);
  }
}

// A termination signal while the summary is written or synced ends the run
// by that signal, with the old Parse.Cfg whole and no temporary file left.
TEST(SummaryFileTest, ATerminationSignalLeavesTheOldFileAndNoTemporary) {
  // The child must see the directory made here: forked, not run again.
  GTEST_FLAG_SET(death_test_style, "fast");
  RealDirectory dir;
  const std::string cfg = dir.path() + "/Parse.Cfg";
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (FsCall at : {FsCall::kWrite, FsCall::kSyncAndClose}) {
      std::ofstream(cfg, std::ios::binary) << "subs=5\r\n";
      EXPECT_EXIT(
          {
            TerminationCleanup cleanup;
            cleanup.Install();
            FaultInjectingFileSystem fs(RealFileSystem());
            fs.OnCall(at, [signal](const std::string&) { std::raise(signal); });
            SaveSummaryFile(fs, cleanup, dir.path(), {u"subs=8"}, "/cwd",
                            Utf8CodePage());
            std::_Exit(0);
          },
          ::testing::KilledBySignal(signal), "");
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"Parse.Cfg"})
          << signal << " at " << static_cast<int>(at);
      EXPECT_EQ(ReadAll(cfg), "subs=5\r\n");
    }
  }
}

// Two saves at once, in two work directories, each clean up their own
// temporary file when a termination signal comes while both are written.
TEST(SummaryFileTest, TwoSavesAtOnceEachLeaveNoTemporary) {
  GTEST_FLAG_SET(death_test_style, "fast");
  RealDirectory first;
  RealDirectory second;
  for (const RealDirectory* dir : {&first, &second})
    std::ofstream(dir->path() + "/Parse.Cfg", std::ios::binary) << "subs=5\r\n";
  EXPECT_EXIT(
      {
        TerminationCleanup cleanup;
        cleanup.Install();
        FaultInjectingFileSystem fs(RealFileSystem());
        std::latch both_writing(2);
        std::latch never(1);
        fs.OnCall(FsCall::kWrite, [&](const std::string& path) {
          both_writing.arrive_and_wait();
          if (path.starts_with(first.path() + "/"))
            std::raise(SIGTERM);
          never.wait();
        });
        std::thread other([&] {
          SaveSummaryFile(fs, cleanup, second.path(), {u"subs=8"}, "/cwd",
                          Utf8CodePage());
        });
        SaveSummaryFile(fs, cleanup, first.path(), {u"subs=8"}, "/cwd",
                        Utf8CodePage());
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  for (const RealDirectory* dir : {&first, &second}) {
    EXPECT_EQ(dir->Names(), std::vector<std::string>{"Parse.Cfg"});
    EXPECT_EQ(ReadAll(dir->path() + "/Parse.Cfg"), "subs=5\r\n");
  }
}

}  // namespace
}  // namespace subscount
