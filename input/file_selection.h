// FileSelection: which files of the input directory an analysis counts.
//
// By default every regular file at the top level. Recursive takes in the
// files of every subdirectory too, by their paths relative to the input
// directory ("sub/name"); symlinks to directories are entered only when
// following links. Globs narrow the files to those matching one of them,
// and excludes leave out those matching any of them, over globs too.
#ifndef SUBSCOUNT_INPUT_FILE_SELECTION_H_
#define SUBSCOUNT_INPUT_FILE_SELECTION_H_

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

namespace subscount {

struct FileSelection {
  bool recursive = false;
  bool follow_links = false;          // With recursive: enter symlinked dirs.
  std::vector<std::string> globs;     // Empty: every file.
  std::vector<std::string> excludes;  // Over globs.

  /// Whether the file at |relative_path| is counted, by the globs.
  bool Selects(std::string_view relative_path) const;
};

/// Appends to |names| the relative paths of the files of |dir| that
/// |selection| counts, in listing order. On failure |failed_dir| is the
/// directory that could not be listed, relative to |dir| ("" for |dir|).
std::error_code ListSelectedFiles(FileSystem& fs, const std::string& dir,
                                  const FileSelection& selection,
                                  std::vector<std::string>& names,
                                  std::string& failed_dir);

}  // namespace subscount

#endif  // SUBSCOUNT_INPUT_FILE_SELECTION_H_
