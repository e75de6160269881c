// The walk of an input directory: the regular files it holds and, with
// recursion, those of its subdirectories at any depth. One directory is
// read at a time, through FileSystem::ReadDirectory, so the walk is the
// same over the real file system and over a fake.
#ifndef SUBSCOUNT_INPUT_TREE_WALK_H_
#define SUBSCOUNT_INPUT_TREE_WALK_H_

#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

namespace subscount {

/// Which subdirectories a walk enters.
struct WalkScope {
  bool recursive = false;     // Every subdirectory, at any depth.
  bool follow_links = false;  // With recursive: symlinks to directories too.
};

/// A subdirectory that could not be read, by its path relative to the
/// walk's directory ("a/b"), and why.
struct UnreadableDirectory {
  std::string path;
  std::error_code error;
};

/// When set, a subdirectory (its path relative to the walk's directory,
/// "a/b") for which it is true is neither read nor entered.
using PruneDirectory = std::function<bool(std::string_view)>;

/// Appends to |paths| the path relative to |dir| ("sub/name", "/" between
/// parts) of every file of |dir|, and of the subdirectories |scope| enters,
/// in listing order, a subdirectory's own files where the subdirectory
/// comes. A file is an entry that is a regular file once symlinks are
/// followed, hidden ones included, or one whose type cannot be learned (a
/// dangling symlink), so that opening it reports why; FIFOs, sockets and
/// devices are left out. A directory that is one of its own ancestors (the
/// same device and inode) is a loop and is left out. Fails when a directory
/// cannot be read, and then sets |failed_dir| to its path relative to
/// |dir| ("" for |dir| itself); but with |unreadable| set, a subdirectory
/// that cannot be read is appended there and the walk goes on. A
/// subdirectory that |prune| holds is left out before it is read.
std::error_code WalkTree(
    FileSystem& fs, const std::string& dir, WalkScope scope,
    std::vector<std::string>& paths, std::string& failed_dir,
    const PruneDirectory& prune = {},
    std::vector<UnreadableDirectory>* unreadable = nullptr);

}  // namespace subscount

#endif  // SUBSCOUNT_INPUT_TREE_WALK_H_
