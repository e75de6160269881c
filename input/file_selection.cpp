#include "input/file_selection.h"

#include <algorithm>

#include "input/glob.h"
#include "input/tree_walk.h"

namespace subscount {

bool FileSelection::Selects(std::string_view relative_path) const {
  auto matches = [&](const std::string& glob) {
    return GlobMatches(glob, relative_path);
  };
  if (std::any_of(excludes.begin(), excludes.end(), matches))
    return false;
  return globs.empty() || std::any_of(globs.begin(), globs.end(), matches);
}

std::error_code ListSelectedFiles(FileSystem& fs, const std::string& dir,
                                  const FileSelection& selection,
                                  std::vector<std::string>& names,
                                  std::string& failed_dir) {
  std::vector<std::string> listed;
  const WalkScope scope{selection.recursive, selection.follow_links};
  if (std::error_code error = WalkTree(fs, dir, scope, listed, failed_dir))
    return error;
  for (std::string& name : listed) {
    if (selection.Selects(name))
      names.push_back(std::move(name));
  }
  return {};
}

}  // namespace subscount
