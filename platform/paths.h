// Path rules on the operating system's bytes. "/" is the only delimiter.
#ifndef SUBSCOUNT_PLATFORM_PATHS_H_
#define SUBSCOUNT_PLATFORM_PATHS_H_

#include <string>
#include <string_view>

namespace subscount {

inline constexpr char kPathDelimiter = '/';

/// |path| with "/" appended unless it already ends with one; "" gives "/".
std::string WithTrailingDelimiter(std::string_view path);

/// The part of |path| after its last delimiter (all of it when it has none).
std::string_view BareFileName(std::string_view path);

/// |path| made absolute against |cwd| (itself absolute) and normalised by
/// its text alone: "." parts and repeated delimiters go, ".." takes back the
/// part before it. A trailing delimiter is kept.
std::string AbsolutePath(std::string_view path, std::string_view cwd);

/// |dir| (a directory path) as it is shown to a user: absolute, without
/// its trailing delimiter unless it is the root.
std::string DirectoryForDisplay(std::string_view dir, std::string_view cwd);

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_PATHS_H_
