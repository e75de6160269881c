#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "analysis/coordinator.h"
#include "input/file_selection.h"
#include "platform/testing/fakes.h"
#include "report/errors.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

using testing::CapturingOutput;
using testing::FakeFileSystem;

// "a\nb\nc\n" as gzip -9 -n writes it, and the same cut short.
const std::string kGzipAbc(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\xe4\x4a\xe2\x4a\xe6\x02\x00"
    "\xd9\x0e\x67\x0a\x06\x00\x00\x00",
    26);

const RunCodePages kCodePages{Utf8CodePage(), Cp936CodePage()};

// The name in a start line, as the console writes it in UTF-8.
std::string Shown(const std::string& name) {
  return "\xe3\x80\x90" + name + "\xe3\x80\x91";
}

class CoordinatorInputTest : public ::testing::Test {
 protected:
  CoordinatorInputTest() {
    fs.AddDirectory("/in");
    fs.AddDirectory("/w");
    fs.AddFile("/in/top.tsv", "1\n");
    fs.AddFile("/in/readme", "1\n2\n");
    fs.AddFile("/in/2026-12/a.tsv", "1\n2\n3\n");
    fs.AddFile("/in/2026-12/day/b.tsv", "1\n2\n3\n4\n");
    fs.AddFile("/in/.cache/c.tsv", "1\n2\n3\n4\n5\n");
  }

  // Runs one analysis; returns the failure message, or "" on success.
  std::string Run() {
    AnalysisPlatform platform{fs, pool, console, environment, 5};
    platform.selection = selection;
    platform.decompress = decompress;
    platform.quiet = quiet;
    platform.error_output = &err;
    platform.max_record = max_record;
    Coordinator analysis("/in/", "/w/", platform, kCodePages);
    try {
      analysis.Execute();
      total = analysis.total();
    } catch (const Error& e) {
      console.Flush();
      return ToUtf8(e.message());
    }
    console.Flush();
    return "";
  }

  bool ShowsName(const std::string& name) const {
    return out.bytes().find(Shown(name)) != std::string::npos;
  }

  FakeFileSystem fs;
  TaskPool pool{3};
  RunEnvironment environment;
  CapturingOutput out;
  ConsoleWriter console{out, Utf8CodePage()};
  FileSelection selection;
  bool decompress = false;
  bool quiet = false;
  std::uint64_t max_record = 0;
  CapturingOutput err;
  std::int64_t total = -1;
};

TEST_F(CoordinatorInputTest, WithoutOptionsOnlyTheTopLevelCounts) {
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(total, 3);
  EXPECT_TRUE(ShowsName("top.tsv"));
  EXPECT_FALSE(ShowsName("2026-12/a.tsv"));
}

TEST_F(CoordinatorInputTest, RecursiveCountsTheTreeByRelativeNames) {
  selection.recursive = true;
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(total, 15);
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=15\r\n");
  for (const char* name : {"top.tsv", "readme", "2026-12/a.tsv",
                           "2026-12/day/b.tsv", ".cache/c.tsv"}) {
    EXPECT_TRUE(ShowsName(name)) << name;
  }
}

TEST_F(CoordinatorInputTest, GlobsNarrowAndExcludesWin) {
  const struct {
    std::vector<std::string> globs;
    std::vector<std::string> excludes;
    bool recursive;
    std::int64_t want;
  } cases[] = {
      {{"*.tsv"}, {}, false, 1},
      {{"*.tsv"}, {}, true, 13},
      {{"*.tsv", "readme"}, {}, true, 15},
      {{"2026-12/**"}, {}, true, 7},
      {{"2026-12/*"}, {}, true, 3},
      {{"*.tsv"}, {".cache/**"}, true, 8},
      {{}, {"*.tsv"}, true, 2},
      {{"*.tsv"}, {"*.tsv"}, true, 0},
      {{"nothing"}, {}, true, 0},
  };
  for (const auto& c : cases) {
    selection.recursive = c.recursive;
    selection.globs = c.globs;
    selection.excludes = c.excludes;
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(total, c.want) << (c.globs.empty() ? "" : c.globs[0]) << " / "
                             << (c.excludes.empty() ? "" : c.excludes[0]);
  }
}

TEST_F(CoordinatorInputTest, AnUnlistableSubdirectoryFailsTheRun) {
  fs.AddFile("/w/Parse.Cfg", "subs=7\r\n");
  fs.FailList("/in/2026-12/day", EACCES);
  selection.recursive = true;
  EXPECT_EQ(Run(),
            "Cannot open directory \"/in/2026-12/day\". Permission denied");
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=7\r\n");
}

TEST_F(CoordinatorInputTest, DecompressCountsTheDecompressedRecords) {
  fs.AddFile("/in/abc.gz", kGzipAbc);
  EXPECT_EQ(Run(), "");
  // Without -z the compressed bytes are records of their own.
  const std::int64_t plain_total = total;
  EXPECT_NE(plain_total, 6);
  decompress = true;
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(total, 6);
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=6\r\n");
}

TEST_F(CoordinatorInputTest, ATruncatedStreamFailsItsFileAndTheRun) {
  fs.AddFile("/w/Parse.Cfg", "subs=7\r\n");
  fs.AddFile("/in/abc.gz", kGzipAbc.substr(0, kGzipAbc.size() - 3));
  fs.AddFile("/in/more.tsv", "1\n");
  decompress = true;
  EXPECT_EQ(Run(),
            "\xe5\xa4\x84\xe7\x90\x86\xe4\xb8\xad\xe5\x87\xba\xe7\x8e"
            "\xb0\xe4\xba\x86\xe9\x94\x99\xe8\xaf\xaf!");
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=7\r\n");
  const std::string& all = out.bytes();
  EXPECT_NE(all.find(":Cannot read file \"/in/abc.gz\". gzip: unexpected end "
                     "of compressed data\r\n"),
            std::string::npos)
      << all;
  // The other files finish.
  EXPECT_TRUE(ShowsName("more.tsv"));
  EXPECT_NE(all.find("\xe5\xae\x8c\xe6\x88\x90"
                     "1"),
            std::string::npos);
}

TEST_F(CoordinatorInputTest, FilesThatLookCompressedAreSaidOnceWithoutZ) {
  fs.AddFile("/in/abc.gz", kGzipAbc);
  fs.AddFile("/in/def.gz", kGzipAbc);
  fs.AddFile("/in/x.xz", std::string("\xfd\x37\x7a\x58\x5a\x00\x00\x04", 8));
  // A text file that starts with bzip2's signature alone, and a .lzma
  // name on text, look like nothing.
  fs.AddFile("/in/text.tsv", "BZh5\tnot bzip2\n");
  fs.AddFile("/in/text.lzma", "plain\n");
  EXPECT_EQ(Run(), "");
  const std::string plain_out = out.bytes();
  EXPECT_EQ(err.bytes(),
            "subscount: warning: 3 files look compressed (gzip, xz); counted "
            "as bytes; -z decompresses them\n");
  EXPECT_EQ(plain_out.find("warning"), std::string::npos);
  // Quiet, or with -z, nothing is said.
  const std::size_t said = err.bytes().size();
  quiet = true;
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(err.bytes().size(), said);
  quiet = false;
  decompress = true;
  fs.AddFile("/in/x.xz", "not xz\n");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(err.bytes().size(), said);
}

TEST_F(CoordinatorInputTest, ARecordPastMaxRecordFailsItsFileAndTheRun) {
  fs.AddFile("/w/Parse.Cfg", "subs=7\r\n");
  fs.AddFile("/in/long.tsv", "1\n" + std::string(70000, 'x') + "\n3\n");
  fs.AddFile("/in/exact.tsv", std::string(65536, 'y') + "\n2\n");
  max_record = 65536;
  EXPECT_EQ(Run(),
            "\xe5\xa4\x84\xe7\x90\x86\xe4\xb8\xad\xe5\x87\xba\xe7\x8e"
            "\xb0\xe4\xba\x86\xe9\x94\x99\xe8\xaf\xaf!");
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=7\r\n");
  const std::string& all = out.bytes();
  EXPECT_NE(all.find(":Cannot read file \"/in/long.tsv\". Record longer than "
                     "65536 bytes\r\n"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("exact.tsv\". Record"), std::string::npos);
  // Without the limit the same tree counts.
  max_record = 0;
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(total, 1 + 2 + 3 + 2);
}

TEST_F(CoordinatorInputTest, NothingIsSaidWhenNoFileLooksCompressed) {
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(err.bytes(), "");
}

}  // namespace
}  // namespace subscount
