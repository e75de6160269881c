// Globs over the relative paths of files ("dir/sub/name"), as in -g.
//
// "*" matches any run of characters but "/", "?" one character but "/",
// "[...]" one character of a set (glob(7) rules, "[!...]" for the others).
// A "**" part matches any number of whole path parts, none included:
// "a/**/b" matches "a/b" and "a/x/y/b". A glob without "/" is matched
// against the file's name alone, at any depth; one with "/" against the
// whole path, from its start (a leading "/" is dropped). Hidden names get no
// special treatment.
#ifndef SUBSCOUNT_INPUT_GLOB_H_
#define SUBSCOUNT_INPUT_GLOB_H_

#include <string_view>

namespace subscount {

bool GlobMatches(std::string_view glob, std::string_view path);

}  // namespace subscount

#endif  // SUBSCOUNT_INPUT_GLOB_H_
