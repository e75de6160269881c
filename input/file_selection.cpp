/*
 * Compiles the globs that choose input files and lists a directory tree by them. Add sorts each
 * glob into includes or excludes; Selects applies both to a file's path, and Prunes applies the
 * excludes alone to a directory's. ListSelectedFiles hands Prunes to the tree walk and filters
 * what the walk lists through Selects.
 */
#include "input/file_selection.h"

#include <algorithm>

#include "input/glob.h"
#include "input/tree_walk.h"

namespace subscount {

std::string FileSelection::Add(GlobRole role, std::string_view text) {
  std::string_view pattern = text;
  bool exclude = role == GlobRole::kExclude;
  if (!exclude && pattern.starts_with('!')) {
    exclude = true;
    pattern.remove_prefix(1);
  }
  const std::string quoted = "invalid glob '" + std::string(text) + "': ";
  // Catches a bare "!"; an empty --exclude goes on to Compile, which refuses it.
  if (exclude && pattern.empty() && role != GlobRole::kExclude)
    return quoted + "'!' needs a glob after it";
  std::string error;
  // The role still decides the case rule for a "!" glob, so --iglob "!A.*" excludes "a.tsv" too.
  std::optional<Glob> glob =
      Glob::Compile(pattern, role == GlobRole::kIglob, error);
  if (!glob.has_value())
    return quoted + error;
  (exclude ? excludes : includes).push_back(std::move(*glob));
  given.emplace_back(text);
  return {};
}

bool FileSelection::Selects(std::string_view relative_path) const {
  auto matches = [&](const Glob& glob) { return glob.Matches(relative_path); };
  if (std::any_of(excludes.begin(), excludes.end(), matches))
    return false;
  return includes.empty() ||
         std::any_of(includes.begin(), includes.end(), matches);
}

bool FileSelection::Prunes(std::string_view relative_path) const {
  return std::any_of(excludes.begin(), excludes.end(), [&](const Glob& glob) {
    return glob.Matches(relative_path) ||
           glob.MatchesEverythingUnder(relative_path);
  });
}

std::error_code ListSelectedFiles(FileSystem& fs, const std::string& dir,
                                  const FileSelection& selection,
                                  std::vector<std::string>& names,
                                  std::string& failed_dir,
                                  std::vector<UnreadableDirectory>* unreadable,
                                  std::size_t* left_out) {
  std::vector<std::string> listed;
  const WalkScope scope{selection.recursive, selection.follow_links};
  PruneDirectory prune;
  // With no excludes |prune| stays empty, as no directory could be pruned.
  if (!selection.excludes.empty()) {
    prune = [&selection](std::string_view relative_dir) {
      return selection.Prunes(relative_dir);
    };
  }
  // Returns before |names| or |left_out| is touched.
  if (std::error_code error =
          WalkTree(fs, dir, scope, listed, failed_dir, prune, unreadable))
    return error;
  std::size_t left = 0;
  for (std::string& name : listed) {
    if (selection.Selects(name))
      names.push_back(std::move(name));
    else
      ++left;
  }
  if (left_out != nullptr)
    *left_out = left;
  return {};
}

}  // namespace subscount
