#include "analysis/summary_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/signals.h"
#include "platform/testing/fakes.h"
#include "report/errors.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

using testing::FakeAttributes;
using testing::FakeFileSystem;

std::string MessageOfCall(FakeFileSystem& fs, std::string_view work) {
  try {
    SaveSummaryFile(fs, work, {u"subs=8"}, "/cwd", Utf8CodePage());
  } catch (const Error& e) {
    return ToUtf8(e.message());
  }
  return "";
}

TEST(SummaryFileTest, WritesTheLinesInGbkWithCrLf) {
  FakeFileSystem fs;
  fs.AddDirectory("/w");
  SaveSummaryFile(fs, "/w/", {u"subs=8"}, "/cwd", Utf8CodePage());
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "\x73\x75\x62\x73\x3d\x38\x0d\x0a");
  // Nothing else is left in the directory.
  EXPECT_EQ(fs.FilePaths(), std::vector<std::string>{"/w/Parse.Cfg"});
}

TEST(SummaryFileTest, BytesAreSyncedBeforeTheyReplaceTheOldFile) {
  FakeFileSystem fs;
  fs.AddDirectory("/w");
  fs.AddFile("/w/Parse.Cfg", "subs=5\r\n");
  SaveSummaryFile(fs, "/w/", {u"subs=8"}, "/cwd", Utf8CodePage());
  const std::vector<std::string> log = fs.WriteLog();
  ASSERT_FALSE(log.empty());
  const std::string create = "create /w/Parse.Cfg.";
  ASSERT_EQ(log[0].substr(0, create.size()), create);
  const std::string temp = log[0].substr(7);
  // A crash after the rename must not leave a file whose bytes never
  // reached the disk in place of the old one.
  // The attributes are the old file's before any byte is in.
  EXPECT_EQ(log,
            (std::vector<std::string>{
                "create " + temp, "attributes " + temp + " from /w/Parse.Cfg",
                "write " + temp, "sync " + temp,
                "rename " + temp + " -> /w/Parse.Cfg"}));
}

TEST(SummaryFileTest, ReplacesALongerFileWhole) {
  FakeFileSystem fs;
  fs.AddDirectory("/w");
  fs.AddFile("/w/Parse.Cfg", "subs=123456789\r\nother=1\r\n");
  SaveSummaryFile(fs, "/w", {u"subs=0"}, "/cwd", Utf8CodePage());
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=0\r\n");
}

TEST(SummaryFileTest, FailuresNameParseCfgAndKeepTheOldFile) {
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
    fs.AddFile("/w/Parse.Cfg.keep", "");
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
    if (had_old)
      expected.insert(expected.begin(), "/w/Parse.Cfg");
    EXPECT_EQ(fs.FilePaths(), expected);
  }
}

TEST(SummaryFileTest, RelativeWorkDirectoryIsShownAbsolute) {
  FakeFileSystem fs;
  fs.FailCreate(ENOENT);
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
    SaveSummaryFile(fs, "/w", {u"subs=8"}, "/cwd", Utf8CodePage());
    EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=8\r\n");
    EXPECT_TRUE(fs.Attributes("/w/Parse.Cfg") == c.expected)
        << c.had_old << c.may_change_owner << " mode " << std::oct
        << fs.Attributes("/w/Parse.Cfg").mode;
  }
}

// The real file system, with a termination signal raised at one call on
// the temporary file.
class SignalingFileSystem final : public FileSystem {
 public:
  enum class At { kWrite, kSync };
  SignalingFileSystem(int signal, At at) : signal_(signal), at_(at) {}

  std::error_code ReadDirectory(const std::string& dir,
                                DirectoryListing& listing) override {
    return real_.ReadDirectory(dir, listing);
  }
  std::unique_ptr<ReadableFile> OpenRead(const std::string& path,
                                         std::error_code& error) override {
    return real_.OpenRead(path, error);
  }
  std::unique_ptr<WritableFile> CreateNew(const std::string& path,
                                          std::error_code& error) override {
    auto file = real_.CreateNew(path, error);
    if (file == nullptr)
      return nullptr;
    return std::make_unique<File>(std::move(file), signal_, at_);
  }
  std::error_code Rename(const std::string& from,
                         const std::string& to) override {
    return real_.Rename(from, to);
  }
  std::error_code Remove(const std::string& path) override {
    return real_.Remove(path);
  }
  std::string CurrentDirectory() override { return real_.CurrentDirectory(); }

 private:
  class File final : public WritableFile {
   public:
    File(std::unique_ptr<WritableFile> file, int signal, At at)
        : file_(std::move(file)), signal_(signal), at_(at) {}
    std::error_code Write(std::string_view bytes) override {
      if (at_ == At::kWrite)
        std::raise(signal_);
      return file_->Write(bytes);
    }
    void CopyAttributesFrom(const std::string& path) override {
      file_->CopyAttributesFrom(path);
    }
    std::error_code SyncAndClose() override {
      if (at_ == At::kSync)
        std::raise(signal_);
      return file_->SyncAndClose();
    }

   private:
    std::unique_ptr<WritableFile> file_;
    int signal_;
    At at_;
  };

  FileSystem& real_ = RealFileSystem();
  int signal_;
  At at_;
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A termination signal while the summary is written or synced ends the run
// by that signal, with the old Parse.Cfg whole and no temporary file left.
TEST(SummaryFileTest, ATerminationSignalLeavesTheOldFileAndNoTemporary) {
  // The child must see the directory made here: forked, not run again.
  GTEST_FLAG_SET(death_test_style, "fast");
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() /
      ("subscount-summary-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (auto at :
         {SignalingFileSystem::At::kWrite, SignalingFileSystem::At::kSync}) {
      std::ofstream(dir / "Parse.Cfg", std::ios::binary) << "subs=5\r\n";
      EXPECT_EXIT(
          {
            InstallTerminationCleanup();
            SignalingFileSystem fs(signal, at);
            SaveSummaryFile(fs, dir.string(), {u"subs=8"}, "/cwd",
                            Utf8CodePage());
            std::_Exit(0);
          },
          ::testing::KilledBySignal(signal), "");
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
      EXPECT_EQ(left, std::vector<std::string>{"Parse.Cfg"})
          << signal << " at " << static_cast<int>(at);
      EXPECT_EQ(ReadAll(dir / "Parse.Cfg"), "subs=5\r\n");
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace subscount
