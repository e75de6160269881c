/*
 * Checks WalkTree() in two ways. The parameterized tests build one tree on the real file system
 * and on the fake and expect equal results from both, sorting the paths where a fixed list is
 * expected. The plain tests use the fake alone for what is hard to arrange on a real disk: a fixed
 * listing order, unreadable directories, special files and a second device.
 */
#include "input/tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/fakes.h"

namespace subscount {
namespace {

namespace stdfs = std::filesystem;
using testing::FakeFileSystem;

// The same tree on the real file system, in a directory of its own, and on
// the fake: nested, hidden and empty directories, a symlinked file, a
// dangling symlink, a symlinked directory and a symlink back to an
// ancestor.
class TreeWalkTest : public ::testing::TestWithParam<bool> {
 protected:
  // Directories come first, then files, then symlinks: a file needs its directory to exist, and
  // the real create_directory() makes one level only, so "a" must precede "a/b".
  TreeWalkTest() {
    if (real()) {
      std::random_device random;
      // create_directory() returns false when the name is already taken, so the loop draws numbers
      // until it has made a directory that is new, and no test fills or later removes another's
      // tree.
      do {
        root_ = (stdfs::temp_directory_path() /
                 ("subscount-walk-" + std::to_string(random())))
                    .string();
      } while (!stdfs::create_directory(root_));
    } else {
      root_ = "/in";
      fake_.AddDirectory(root_);
    }
    for (const char* dir : {"a", "a/b", "a/b/c", ".hidden", "empty", "other"})
      Directory(dir);
    for (const char* file : {"top.tsv", "a/one.tsv", "a/b/c/deep.tsv",
                             ".hidden/.secret", "other/o.tsv"})
      File(file);
    Symlink("a/b/file-link", "top.tsv");
    // Nothing named "missing" is ever made, so the entry's type cannot be learned and the walk
    // must still list it.
    Symlink("a/dangling", "missing");
    Symlink("a/b/dir-link", "other");
    // Followed, this leads from "a/b/c" back to "a", which is on the walk's stack at that moment.
    Symlink("a/b/c/loop", "a");
  }
  ~TreeWalkTest() override {
    // remove_all() deletes symlinks themselves and does not follow them, so the loop does no harm
    // here. The fake needs no cleanup.
    if (real())
      stdfs::remove_all(root_);
  }

  bool real() const { return GetParam(); }
  FileSystem& fs() { return real() ? RealFileSystem() : fake_; }

  std::string Path(const std::string& relative) const {
    return root_ + "/" + relative;
  }
  void Directory(const std::string& relative) {
    if (real())
      stdfs::create_directory(Path(relative));
    else
      fake_.AddDirectory(Path(relative));
  }
  void File(const std::string& relative) {
    if (real())
      std::ofstream(Path(relative)) << "1\n";
    else
      fake_.AddFile(Path(relative), "1\n");
  }
  // A symlink at |relative| to |target|, relative to the root.
  void Symlink(const std::string& relative, const std::string& target) {
    // The two calls take their arguments in opposite order: the standard library wants the target
    // first, the fake the link first. Both get full paths, so a link's meaning does not depend on
    // the directory it lies in.
    if (real())
      stdfs::create_symlink(Path(target), Path(relative));
    else
      fake_.AddSymlink(Path(relative), Path(target));
  }

  // The walk's paths in order, or the error and the failed directory.
  std::vector<std::string> Walk(WalkScope scope, std::error_code& error,
                                const std::string& dir = "") {
    std::vector<std::string> paths;
    // A value no walk reports, so that a test that then finds "" knows WalkTree() has cleared it.
    failed_ = "unset";
    // An empty |dir| stands for the tree's root with a trailing slash; any other value is passed
    // on as it is.
    error =
        WalkTree(fs(), dir.empty() ? root_ + "/" : dir, scope, paths, failed_);
    return paths;
  }
  // A real directory lists its entries in no specified order, so a fixed list can be compared only
  // after sorting both sides.
  static std::vector<std::string> Sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  FakeFileSystem fake_;
  std::string root_;
  std::string failed_;
};

// Bool() yields false and true, so each TEST_P runs once as "Fake" and once as "Real".
INSTANTIATE_TEST_SUITE_P(FileSystems, TreeWalkTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Real" : "Fake";
                         });

TEST_P(TreeWalkTest, FindsTheFilesTheScopeTakesIn) {
  const std::vector<std::string> top = {"top.tsv"};
  // "a/b/file-link" counts as a file because its target is one, even when links to directories are
  // not followed.
  const std::vector<std::string> tree = {
      "top.tsv",     "a/one.tsv",     "a/b/c/deep.tsv", ".hidden/.secret",
      "other/o.tsv", "a/b/file-link", "a/dangling"};
  std::vector<std::string> linked = tree;
  // "other/o.tsv" is then found twice, under its own path and through the link. "other" is no
  // ancestor of "a/b", so this is not a loop.
  linked.push_back("a/b/dir-link/o.tsv");
  const struct {
    WalkScope scope;
    std::vector<std::string> want;
  } cases[] = {
      {{false, false}, top},
      {{false, true}, top},
      {{true, false}, tree},
      // The loop back to "a" is left out; the symlinked directory is not.
      {{true, true}, linked},
  };
  for (const auto& c : cases) {
    // A fresh error for each case; on failure the two flags are printed, "10" for recursion
    // without links.
    std::error_code error;
    EXPECT_EQ(Sorted(Walk(c.scope, error)), Sorted(c.want))
        << c.scope.recursive << c.scope.follow_links;
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(failed_, "");
  }
}

TEST_P(TreeWalkTest, AWalkWithoutTheTrailingSlashFindsTheSamePaths) {
  std::error_code error;
  // Not sorted: both walks read the same unchanged directories, so even the order has to agree.
  EXPECT_EQ(Walk({true, true}, error, root_), Walk({true, true}, error));
}

TEST_P(TreeWalkTest, AMissingDirectoryFailsAsItself) {
  std::error_code error;
  // The directory asked for is itself the one that fails, so the reported path is "" and not
  // "none".
  EXPECT_TRUE(Walk({true, false}, error, Path("none")).empty());
  EXPECT_EQ(error.value(), ENOENT);
  EXPECT_EQ(failed_, "");
}

TEST(TreeWalkFakeTest, ASubdirectorysFilesComeWhereItIsListed) {
  FakeFileSystem fs;
  fs.AddFile("/in/1", "");
  fs.AddFile("/in/sub/2", "");
  fs.AddFile("/in/3", "");
  fs.AddFile("/in/sub/deeper/4", "");
  fs.AddFile("/in/sub/5", "");
  std::vector<std::string> paths;
  std::string failed;
  ASSERT_FALSE(WalkTree(fs, "/in/", {true, false}, paths, failed));
  // The fake lists entries in the order they were added. "sub" takes its place with "sub/2", ahead
  // of "3", so "sub/5" precedes "3" although it was added last; "deeper" likewise falls between
  // "2" and "5".
  EXPECT_EQ(paths, (std::vector<std::string>{"1", "sub/2", "sub/deeper/4",
                                             "sub/5", "3"}));
}

TEST(TreeWalkFakeTest, FifosSocketsAndDevicesAreLeftOut) {
  FakeFileSystem fs;
  fs.AddFile("/in/a", "");
  fs.AddSpecialFile("/in/fifo");
  // A link to a FIFO is judged by its target, so it is left out as well.
  fs.AddSymlink("/in/to-fifo", "/in/fifo");
  std::vector<std::string> paths;
  std::string failed;
  ASSERT_FALSE(WalkTree(fs, "/in", {true, true}, paths, failed));
  EXPECT_EQ(paths, std::vector<std::string>{"a"});
}

TEST(TreeWalkFakeTest, ADirectoryThatCannotBeReadIsNamed) {
  FakeFileSystem fs;
  fs.AddFile("/in/top", "");
  fs.AddFile("/in/a/b/x", "");
  // The files above still exist; only listing "a/b" fails, two levels down, so the error has to
  // pass through "a" on its way out.
  fs.FailList("/in/a/b", EACCES);
  std::vector<std::string> paths;
  std::string failed;
  // Only a walk that enters it fails.
  EXPECT_FALSE(WalkTree(fs, "/in/", {false, false}, paths, failed));
  EXPECT_EQ(WalkTree(fs, "/in/", {true, false}, paths, failed).value(), EACCES);
  EXPECT_EQ(failed, "a/b");
  // Set with a trailing slash and walked without one below, as WalkTree() adds it before reading.
  fs.FailList("/in/", EIO);
  EXPECT_EQ(WalkTree(fs, "/in", {false, false}, paths, failed).value(), EIO);
  EXPECT_EQ(failed, "");
}

TEST(TreeWalkFakeTest, APrunedDirectoryIsNeitherReadNorEntered) {
  FakeFileSystem fs;
  fs.AddFile("/in/a", "");
  fs.AddFile("/in/skip/b", "");
  fs.AddFile("/in/keep/skip/c", "");
  fs.AddFile("/in/keep/d", "");
  // Reading "skip" would fail the walk, so its success shows that |prune| is asked before the
  // directory is read.
  fs.FailList("/in/skip", EACCES);
  std::vector<std::string> asked;
  const PruneDirectory prune = [&asked](std::string_view dir) {
    asked.emplace_back(dir);
    // "keep/skip" has to be named in full: the predicate gets the path from the walk's directory,
    // not the last name alone.
    return dir == "skip" || dir == "keep/skip";
  };
  std::vector<std::string> paths;
  std::string failed;
  ASSERT_FALSE(WalkTree(fs, "/in/", {true, false}, paths, failed, prune));
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "keep/d"}));
  // The test fixes which directories are asked about, not in what order. The walk's own directory
  // is not among them.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"keep", "keep/skip", "skip"}));
}

// A directory is a loop only when both its device and its inode are an
// ancestor's: one on another device may reuse an inode number.
// The walk needs only the listings: every other call is refused.
class OtherDeviceFileSystem : public FileSystem {
 public:
  // Takes the listing from the fake, then gives everything under "/in/mnt" the inode of "/in" with
  // a device number one higher, so that only the device tells the two apart.
  std::error_code ReadDirectory(const std::string& dir,
                                DirectoryListing& listing) override {
    std::error_code error = fake.ReadDirectory(dir, listing);
    if (!error && dir.starts_with("/in/mnt")) {
      DirectoryListing root;
      (void)fake.ReadDirectory("/in/", root);
      listing.device = root.device + 1;
      listing.inode = root.inode;
    }
    return error;
  }
  std::unique_ptr<ReadableFile> OpenRead(const std::string&,
                                         std::error_code& error) override {
    error = std::make_error_code(std::errc::not_supported);
    return nullptr;
  }
  std::unique_ptr<WritableFile> CreateNew(const std::string&,
                                          std::error_code& error) override {
    error = std::make_error_code(std::errc::not_supported);
    return nullptr;
  }
  std::error_code Rename(const std::string&, const std::string&) override {
    return std::make_error_code(std::errc::not_supported);
  }
  std::error_code SyncDirectory(const std::string&) override { return {}; }
  std::error_code Remove(const std::string&) override {
    return std::make_error_code(std::errc::not_supported);
  }
  std::string CurrentDirectory() override { return "/"; }
  std::error_code Identify(const std::string&, FileIdentity&) override {
    return std::make_error_code(std::errc::not_supported);
  }

  // Public, so that a test can fill the tree directly.
  FakeFileSystem fake;
};

TEST(TreeWalkFakeTest, TheLoopCheckComparesDevicesToo) {
  OtherDeviceFileSystem fs;
  fs.fake.AddFile("/in/a", "");
  fs.fake.AddFile("/in/mnt/b", "");
  std::vector<std::string> paths;
  std::string failed;
  ASSERT_FALSE(WalkTree(fs, "/in/", {true, false}, paths, failed));
  // With inodes alone compared, "mnt" would pass for its own parent "/in" and "mnt/b" would be
  // missing.
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "mnt/b"}));
}

}  // namespace
}  // namespace subscount
