/*
 * Loads the library, looks the symbol up in it and reports dlerror's text on failure; the handle
 * is never closed, so the address stays usable.
 */
#include <dlfcn.h>

#include "platform/testing/shared_library.h"

namespace subscount::testing {

void* FindInSharedLibrary(const char* path, const char* symbol,
                          std::string& error) {
  void* const library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    error = dlerror();
    return nullptr;
  }
  void* const address = dlsym(library, symbol);
  if (address == nullptr)
    error = dlerror();
  return address;
}

}  // namespace subscount::testing
