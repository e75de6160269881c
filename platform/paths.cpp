/*
 * Works on paths as text and never asks the file system, so ".." after a symbolic link drops the
 * link's name instead of following it. AbsolutePath joins, splits and rebuilds;
 * DirectoryForDisplay only trims its result.
 */
#include "platform/paths.h"

#include <vector>

namespace subscount {

std::string WithTrailingDelimiter(std::string_view path) {
  std::string out(path);
  if (out.empty() || out.back() != kPathDelimiter)
    out.push_back(kPathDelimiter);
  return out;
}

std::string_view BareFileName(std::string_view path) {
  std::size_t slash = path.rfind(kPathDelimiter);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string AbsolutePath(std::string_view path, std::string_view cwd) {
  std::string joined;
  if (path.empty() || path.front() != kPathDelimiter) {
    joined.assign(cwd);
    joined.push_back(kPathDelimiter);
  }
  joined.append(path);

  // These are views into joined, which must not change until out is built.
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    std::size_t slash = rest.find(kPathDelimiter);
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view()
                                           : rest.substr(slash + 1);
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      // At the root ".." has nothing to take back and is dropped: "../../../a" against "/home"
      // gives "/a".
      if (!parts.empty())
        parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out.push_back(kPathDelimiter);
    out.append(part);
  }
  // Asks path, not joined: an empty path against "/w" makes joined "/w/", yet the result is "/w".
  bool trailing = !path.empty() && path.back() == kPathDelimiter;
  if (out.empty() || trailing)
    out.push_back(kPathDelimiter);
  return out;
}

std::string DirectoryForDisplay(std::string_view dir, std::string_view cwd) {
  std::string out = AbsolutePath(dir, cwd);
  if (out.size() > 1 && out.back() == kPathDelimiter)
    out.pop_back();
  return out;
}

}  // namespace subscount
