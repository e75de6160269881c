#include "input/glob.h"

#include <string>
#include <vector>

#include "platform/wildcard.h"

namespace subscount {
namespace {

std::vector<std::string> PartsOf(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    parts.emplace_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos)
      return parts;
    start = slash + 1;
  }
}

// Parts [g, end) of the glob against parts [p, end) of the path, each pair
// of parts as a wildcard: a "**" inside a part is no different from "*".
bool PartsMatch(const std::vector<std::string>& glob, std::size_t g,
                const std::vector<std::string>& path, std::size_t p) {
  while (g < glob.size()) {
    if (glob[g] == "**") {
      // Runs of "**" are one; then try every number of parts for it.
      while (g < glob.size() && glob[g] == "**") ++g;
      if (g == glob.size())
        return p < path.size();  // A trailing "**" needs the file's name.
      for (std::size_t q = p; q < path.size(); ++q) {
        if (PartsMatch(glob, g, path, q))
          return true;
      }
      return false;
    }
    if (p == path.size() || !WildcardMatches(glob[g], path[p]))
      return false;
    ++g;
    ++p;
  }
  return p == path.size();
}

}  // namespace

bool GlobMatches(std::string_view glob, std::string_view path) {
  if (glob.find('/') == std::string_view::npos) {
    const std::size_t slash = path.rfind('/');
    const std::string name(
        slash == std::string_view::npos ? path : path.substr(slash + 1));
    return WildcardMatches(std::string(glob), name);
  }
  while (!glob.empty() && glob.front() == '/') glob.remove_prefix(1);
  return PartsMatch(PartsOf(glob), 0, PartsOf(path), 0);
}

}  // namespace subscount
