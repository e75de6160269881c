/*
 * Collects a directory's files by depth-first recursion, holding in memory one listing for each
 * level it is inside. WalkTree() normalizes the root and builds a Walk for that single call, whose
 * references let it write straight to the caller's outputs. Under() extends a relative prefix at
 * each level, and a stack of device and inode pairs shared by the levels stops symlink loops.
 */
#include "input/tree_walk.h"

#include <cstdint>
#include <utility>

namespace subscount {
namespace {

using EntryType = DirectoryEntry::Type;

class Walk {
 public:
  Walk(FileSystem& fs, std::string root, WalkScope scope,
       const PruneDirectory& prune, std::vector<std::string>& paths,
       std::string& failed_dir, std::vector<UnreadableDirectory>* unreadable)
      : fs_(fs),
        root_(std::move(root)),
        scope_(scope),
        prune_(prune),
        paths_(paths),
        failed_dir_(failed_dir),
        unreadable_(unreadable) {}

  // Walks |root_| + |prefix|; |prefix| ends with "/" unless it is empty.
  // The directory's entries are read and it is closed before any of its
  // subdirectories is entered.
  std::error_code Under(const std::string& prefix) {
    const std::string path = root_ + prefix;
    DirectoryListing listing;
    // An empty root with an empty prefix would name nothing, so "." stands for the current
    // directory; the collected paths carry no "./".
    if (std::error_code error =
            fs_.ReadDirectory(path.empty() ? "." : path, listing)) {
      // Reported paths have no trailing slash: prefix "a/b/" gives "a/b".
      const std::string dir =
          prefix.empty() ? "" : prefix.substr(0, prefix.size() - 1);
      // The walk's own directory always fails the walk, even when unreadable ones are collected.
      // For a subdirectory, returning success lets the parent go on with its next entry.
      if (!prefix.empty() && unreadable_ != nullptr) {
        unreadable_->push_back({dir, error});
        return {};
      }
      failed_dir_ = dir;
      return error;
    }
    // The identity comes with the listing, so a loop is noticed only after its directory was read
    // once more, but before any entry is used.
    for (const Id& id : ancestors_) {
      if (id.device == listing.device && id.inode == listing.inode)
        return {};
    }
    ancestors_.push_back({listing.device, listing.inode});
    for (const DirectoryEntry& entry : listing.entries) {
      switch (entry.type) {
        case EntryType::kRegular:
        case EntryType::kUnknown:
          paths_.push_back(prefix + entry.name);
          break;
        case EntryType::kDirectory:
          // Without recursion no directory is entered, whatever follow_links says.
          if (!scope_.recursive || (entry.symlink && !scope_.follow_links))
            break;
          if (prune_ && prune_(prefix + entry.name))
            break;
          // An error unwinds every level at once; ancestors_ is not popped then, as the Walk is
          // not used again.
          if (std::error_code error = Under(prefix + entry.name + "/"))
            return error;
          break;
        case EntryType::kOther:
          break;
      }
    }
    // Only the current chain stays on the stack, so a directory reached by two separate paths is
    // walked both times.
    ancestors_.pop_back();
    return {};
  }

 private:
  struct Id {
    std::uint64_t device;
    std::uint64_t inode;
  };

  FileSystem& fs_;
  const std::string root_;  // Ends with "/" unless it is empty.
  const WalkScope scope_;
  const PruneDirectory& prune_;
  std::vector<std::string>& paths_;
  std::string& failed_dir_;
  std::vector<UnreadableDirectory>* const unreadable_;
  std::vector<Id> ancestors_;  // Of the directory being walked, and itself.
};

}  // namespace

std::error_code WalkTree(FileSystem& fs, const std::string& dir,
                         WalkScope scope, std::vector<std::string>& paths,
                         std::string& failed_dir, const PruneDirectory& prune,
                         std::vector<UnreadableDirectory>* unreadable) {
  std::string root = dir;
  // "/in" becomes "/in/", while an empty name stays empty: adding a slash would turn it into the
  // file system's root.
  if (!root.empty() && root.back() != '/')
    root.push_back('/');
  // On success it stays empty, which is also the value for a failure of |dir| itself; only the
  // returned error tells the two apart.
  failed_dir.clear();
  return Walk(fs, std::move(root), scope, prune, paths, failed_dir, unreadable)
      .Under("");
}

}  // namespace subscount
