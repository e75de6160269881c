#include "analysis/summary_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/testing/fakes.h"
#include "text/errors.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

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
  EXPECT_EQ(log, (std::vector<std::string>{
                     "create " + temp, "write " + temp, "sync " + temp,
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

}  // namespace
}  // namespace subscount
