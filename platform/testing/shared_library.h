// For tests that compare with a shared library's own function: the library
// loaded on its own, so that its symbols do not stand in for the program's.
#ifndef SUBSCOUNT_PLATFORM_TESTING_SHARED_LIBRARY_H_
#define SUBSCOUNT_PLATFORM_TESTING_SHARED_LIBRARY_H_

#include <string>

namespace subscount::testing {

/// The address of |symbol| (a mangled name) in the library at |path|,
/// which stays loaded; nullptr with |error| set when either is not found.
void* FindInSharedLibrary(const char* path, const char* symbol,
                          std::string& error);

}  // namespace subscount::testing

#endif  // SUBSCOUNT_PLATFORM_TESTING_SHARED_LIBRARY_H_
