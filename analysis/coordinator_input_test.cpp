#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "analysis/testing/coordinator_fixture.h"
#include "input/testing/compressors.h"
#include "report/messages.h"
#include "report/testing/console_lines.h"

namespace subscount {
namespace {

// "a\nb\nc\n" as one gzip stream, made by zlib; the tests cut it short too.
const std::string kGzipAbc = testing::Compressed("gzip", "a\nb\nc\n", 9);

using testing::StartText;
using testing::Text;

// A tree to choose files from.
class CoordinatorInputTest : public testing::CoordinatorFixture {
 protected:
  CoordinatorInputTest() {
    fs.AddFile("/in/top.tsv", "1\n");
    fs.AddFile("/in/readme", "1\n2\n");
    fs.AddFile("/in/2026-12/a.tsv", "1\n2\n3\n");
    fs.AddFile("/in/2026-12/day/b.tsv", "1\n2\n3\n4\n");
    fs.AddFile("/in/.cache/c.tsv", "1\n2\n3\n4\n5\n");
  }

  bool ShowsName(const std::string& name) const {
    return out.bytes().find(StartText(name)) != std::string::npos;
  }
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

// Every file of the tree is opened below the input directory, held open
// for the run, and a file that cannot be opened there fails as by its
// path, named by its absolute path.
TEST_F(CoordinatorInputTest, FilesAreOpenedBelowTheHeldInputDirectory) {
  selection.recursive = true;
  fs.FailOpen("/in/2026-12/a.tsv", ENOENT);
  EXPECT_NE(Run(), "");
  EXPECT_EQ(fs.opens_below(), 5u);
  EXPECT_EQ(counted, 15 - 3);
  EXPECT_NE(out.bytes().find(
                "Cannot open file \"/in/2026-12/a.tsv\". No such file or "
                "directory"),
            std::string::npos)
      << out.bytes();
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
    selection = FileSelection();
    selection.recursive = c.recursive;
    for (const std::string& glob : c.globs)
      ASSERT_EQ(selection.Add(GlobRole::kGlob, glob), "");
    for (const std::string& glob : c.excludes)
      ASSERT_EQ(selection.Add(GlobRole::kExclude, glob), "");
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(total, c.want) << (c.globs.empty() ? "" : c.globs[0]) << " / "
                             << (c.excludes.empty() ? "" : c.excludes[0]);
  }
}

TEST_F(CoordinatorInputTest, AnUnlistableSubdirectoryFailsTheRunAtItsEnd) {
  fs.AddFile("/w/Parse.Cfg", "subs=7\r\n");
  fs.FailList("/in/2026-12/day", EACCES);
  selection.recursive = true;
  EXPECT_EQ(Run(),
            "\xe5\xa4\x84\xe7\x90\x86\xe4\xb8\xad\xe5\x87\xba"
            "\xe7\x8e\xb0\xe4\xba\x86\xe9\x94\x99\xe8\xaf\xaf!");
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=7\r\n");
  // The line names the directory, and comes before every job's line.
  const std::string line =
      "Cannot open directory \"/in/2026-12/day\". Permission denied\r\n";
  EXPECT_EQ(out.bytes().find(line), 0u) << out.bytes();
  // Every file that could be listed was counted.
  for (const char* name :
       {"top.tsv", "readme", "2026-12/a.tsv", ".cache/c.tsv"}) {
    EXPECT_TRUE(ShowsName(name)) << name;
  }
  EXPECT_FALSE(ShowsName("2026-12/day/b.tsv"));
  EXPECT_EQ(files, 4);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(counted, 11);
}

TEST_F(CoordinatorInputTest, TheRunsOwnFilesAreNeverInputs) {
  // The work directory is the input directory.
  fs.AddFile("/in/Parse.Cfg", "subs=7\r\n");
  fs.AddFile("/in/Parse.Cfg.tmp.12345.0", "subs=7\r\n");
  fs.AddFile("/in/sub/Parse.Cfg", "1\n");      // Another file of that name.
  fs.AddFile("/in/Parse.Cfg.tmp.x.0", "1\n");  // Not the pattern.
  fs.AddSymlink("/alias", "/in");
  selection.recursive = true;
  // The input directory by another path: the file is the same.
  for (const char* in : {"/in/", "/alias/"}) {
    in_dir = in;
    work_dir = "/in/";
    const char* work = in;
    const std::size_t from = out.bytes().size();
    EXPECT_EQ(Run(), "") << work;
    EXPECT_EQ(total, 17) << work;
    const std::string shown = out.bytes().substr(from);
    EXPECT_EQ(shown.find(StartText("Parse.Cfg")), std::string::npos) << work;
    EXPECT_NE(shown.find(StartText("sub/Parse.Cfg")), std::string::npos)
        << work;
    EXPECT_EQ(shown.find(StartText("Parse.Cfg.tmp.12345.0")), std::string::npos)
        << work;
  }
}

TEST_F(CoordinatorInputTest, AnExcludedDirectoryIsNeverListed) {
  fs.FailList("/in/2026-12/day", EACCES);
  const struct {
    GlobRole role;
    const char* glob;
  } cases[] = {
      {GlobRole::kExclude, "day"},       {GlobRole::kExclude, "2026-12/day"},
      {GlobRole::kExclude, "**/day/**"}, {GlobRole::kGlob, "!day"},
      {GlobRole::kIglob, "!DAY"},
  };
  for (const auto& c : cases) {
    selection = FileSelection();
    selection.recursive = true;
    ASSERT_EQ(selection.Add(c.role, c.glob), "");
    EXPECT_EQ(Run(), "") << c.glob;
    EXPECT_EQ(total, 11) << c.glob;
  }
}

TEST_F(CoordinatorInputTest, FiltersThatLeaveNothingAreWarnedOf) {
  const struct {
    std::vector<std::string> globs;
    bool recursive;
    std::u16string want;
  } cases[] = {
      {{"*.TSV"}, false, u"no file matched; 2 files left out by '*.TSV'"},
      {{"z", "!*.tsv"},
       true,
       u"no file matched; 5 files left out by 'z', '!*.tsv'"},
      {{"*.tsv"}, false, u""},  // Something matched.
      {{}, false, u""},         // No filter.
  };
  for (const auto& c : cases) {
    selection = FileSelection();
    selection.recursive = c.recursive;
    for (const std::string& glob : c.globs)
      ASSERT_EQ(selection.Add(GlobRole::kGlob, glob), "");
    AnalysisPlatform platform{fs, pool, console, environment, 5};
    platform.selection = selection;
    Coordinator analysis("/in/", "/w/", platform, code_pages);
    analysis.Execute();
    EXPECT_EQ(ToUtf8(analysis.warning()), ToUtf8(c.want));
    if (!c.want.empty()) {
      EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=0\r\n");
    }
  }
  // An empty tree is no mistake of the filters.
  testing::FakeFileSystem empty;
  empty.AddDirectory("/e");
  empty.AddDirectory("/w");
  selection = FileSelection();
  ASSERT_EQ(selection.Add(GlobRole::kGlob, "x"), "");
  AnalysisPlatform platform{empty, pool, console, environment, 5};
  platform.selection = selection;
  Coordinator analysis("/e/", "/w/", platform, code_pages);
  analysis.Execute();
  EXPECT_EQ(analysis.warning(), u"");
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
  EXPECT_EQ(Run(), Text(messages::kProcessingError));
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=7\r\n");
  const std::string& all = out.bytes();
  EXPECT_NE(all.find(":Cannot read file \"/in/abc.gz\". gzip: unexpected end "
                     "of compressed data\r\n"),
            std::string::npos)
      << all;
  // The other files finish.
  EXPECT_TRUE(ShowsName("more.tsv"));
  EXPECT_NE(all.find(testing::FinishText(1)), std::string::npos);
}

// A plain text file whose first bytes are a bzip2 signature ("BZh" and a
// block size digit). Today -z takes it for a bzip2 stream by those bytes
// alone, so it fails to decompress and fails the run. When the detection
// learns to tell such text from a stream, flip this one line: the file then
// counts as the text it is.
constexpr bool kTextLikeASignatureCountsAsText = true;

TEST_F(CoordinatorInputTest, TextThatStartsLikeABzip2SignatureUnderDecompress) {
  const std::string text = "BZh5 is a text line\nsecond\n";
  fs.AddFile("/in/notes.txt", text);
  EXPECT_EQ(Run(), "");
  // Without -z its two lines count, beside the three of the top level.
  EXPECT_EQ(total, 3 + 2);
  const std::int64_t plain_total = total;
  fs.AddFile("/w/Parse.Cfg", "subs=7\r\n");
  decompress = true;
  total = -1;
  if (kTextLikeASignatureCountsAsText) {
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(total, plain_total);
    return;
  }
  EXPECT_EQ(Run(), Text(messages::kProcessingError));
  EXPECT_EQ(total, -1);
  EXPECT_EQ(fs.Content("/w/Parse.Cfg"), "subs=7\r\n");
  EXPECT_NE(out.bytes().find(":Cannot read file \"/in/notes.txt\". bzip2: "),
            std::string::npos)
      << out.bytes();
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

// The look at a file's head comes from the count's first read; a first
// read shorter than a signature still finds what the file starts with.
TEST_F(CoordinatorInputTest, FilesLookCompressedWhateverTheirReadsReturn) {
  const std::string names[] = {"/in/abc.gz", "/in/x.xz", "/in/text.tsv"};
  fs.AddFile(names[0], kGzipAbc);
  fs.AddFile(names[1], std::string("\xfd\x37\x7a\x58\x5a\x00\x00\x04", 8));
  fs.AddFile(names[2], "BZh5\tnot bzip2\n");
  for (const std::size_t read_size : {std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(read_size);
    for (const std::string& name : names) fs.LimitReadSize(name, read_size);
    const std::size_t before = err.bytes().size();
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(err.bytes().substr(before),
              "subscount: warning: 2 files look compressed (gzip, xz); "
              "counted as bytes; -z decompresses them\n");
  }
}

TEST_F(CoordinatorInputTest, ARecordPastMaxRecordFailsItsFileAndTheRun) {
  fs.AddFile("/w/Parse.Cfg", "subs=7\r\n");
  fs.AddFile("/in/long.tsv", "1\n" + std::string(70000, 'x') + "\n3\n");
  fs.AddFile("/in/exact.tsv", std::string(65536, 'y') + "\n2\n");
  // One byte past the smallest limit, from the file's first byte: the
  // reader's chunk must be no longer than the limit for it to be caught.
  fs.AddFile("/in/past.tsv", std::string(65537, 'z') + "\n");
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
  EXPECT_NE(all.find(":Cannot read file \"/in/past.tsv\". Record longer than "
                     "65536 bytes\r\n"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("exact.tsv\". Record"), std::string::npos);
  // Without the limit the same tree counts.
  max_record = 0;
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(total, 1 + 2 + 3 + 2 + 1);
}

TEST_F(CoordinatorInputTest, NothingIsSaidWhenNoFileLooksCompressed) {
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(err.bytes(), "");
}

}  // namespace
}  // namespace subscount
