/*
 * Matches through fnmatch(3), whose errors count as no match, like FNM_NOMATCH.
 */
#include <fnmatch.h>

#include "platform/wildcard.h"

namespace subscount {

bool WildcardMatches(const std::string& pattern, const std::string& name) {
  return ::fnmatch(pattern.c_str(), name.c_str(), FNM_PATHNAME) == 0;
}

}  // namespace subscount
