// Wildcard patterns over one path part (a name without "/"), as the C
// library's fnmatch(3) reads them: "*" any run of characters, "?" one
// character, "[...]" one of a set ("[!...]" one not in it), "\" quoting
// the next character. A leading "." gets no special treatment. Thread-safe.
#ifndef SUBSCOUNT_PLATFORM_WILDCARD_H_
#define SUBSCOUNT_PLATFORM_WILDCARD_H_

#include <string>

namespace subscount {

/// Whether |name| matches |pattern|; neither holds a "/" that matters (a
/// "/" matches only a "/" of its own).
bool WildcardMatches(const std::string& pattern, const std::string& name);

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_WILDCARD_H_
