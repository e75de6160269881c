#include "input/file_selection.h"

#include <algorithm>

#include "input/glob.h"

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
  failed_dir.clear();
  std::vector<std::string> listed;
  const std::error_code error =
      selection.recursive
          ? fs.ListTree(dir, selection.follow_links, listed, failed_dir)
          : fs.ListFiles(dir, listed);
  if (error)
    return error;
  for (std::string& name : listed) {
    if (selection.Selects(name))
      names.push_back(std::move(name));
  }
  return {};
}

}  // namespace subscount
