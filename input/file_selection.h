// FileSelection: which files of the input directory an analysis counts.
//
// By default every regular file at the top level. Recursive takes in the
// files of every subdirectory too, by their paths relative to the input
// directory ("sub/name"); symlinks to directories are entered only when
// following links. A file is counted when it matches some positive glob
// (or there is none) and no exclude: "!GLOB" in -g or --iglob, or any
// --exclude. An exclude that matches a directory's path or name, or all
// that can be under it ("dir/**"), prunes the directory: nothing under it is
// listed or opened. The globs are compiled once, when they are added.
#ifndef SUBSCOUNT_INPUT_FILE_SELECTION_H_
#define SUBSCOUNT_INPUT_FILE_SELECTION_H_

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "input/glob.h"
#include "input/tree_walk.h"
#include "platform/file_system.h"

namespace subscount {

/// Where a glob comes from: -g, --iglob (ASCII case ignored), --exclude.
enum class GlobRole { kGlob, kIglob, kExclude };

struct FileSelection {
  bool recursive = false;
  bool follow_links = false;       // With recursive: enter symlinked dirs.
  std::vector<Glob> includes;      // Empty: every file.
  std::vector<Glob> excludes;      // Over includes.
  std::vector<std::string> given;  // Every glob's text as given, in order.

  /// Compiles |text| as a glob of |role| and adds it; a -g or --iglob glob
  /// that starts with "!" is an exclude of the rest. Returns "" or, for a
  /// malformed glob, what is wrong ("invalid glob '[': '[' is not closed").
  std::string Add(GlobRole role, std::string_view text);

  /// Whether the file at |relative_path| is counted, by the globs.
  bool Selects(std::string_view relative_path) const;
  /// Whether the directory at |relative_path| ("a/b") is left out whole.
  bool Prunes(std::string_view relative_path) const;
};

/// Appends to |names| the relative paths of the files of |dir| that
/// |selection| counts, in listing order. On failure |failed_dir| is the
/// directory that could not be listed, relative to |dir| ("" for |dir|).
/// With |unreadable| set, a subdirectory that cannot be listed goes there
/// instead, and the rest of the tree is listed. With |left_out| set, it
/// gets the number of files listed that the globs left out.
std::error_code ListSelectedFiles(
    FileSystem& fs, const std::string& dir, const FileSelection& selection,
    std::vector<std::string>& names, std::string& failed_dir,
    std::vector<UnreadableDirectory>* unreadable = nullptr,
    std::size_t* left_out = nullptr);

}  // namespace subscount

#endif  // SUBSCOUNT_INPUT_FILE_SELECTION_H_
