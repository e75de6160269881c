#include "platform/testing/allocation_failure.h"

#include <cstdlib>
#include <new>

namespace subscount::testing {
namespace {

// Constant-initialized, so that reading it from operator new allocates
// nothing itself.
struct Failing {
  bool active = false;
  std::size_t allowed = 0;
  std::size_t refused = 0;
};
thread_local Failing failing;

}  // namespace

FailAllocations::FailAllocations(std::size_t allowed) {
  failing = {true, allowed, 0};
}

FailAllocations::~FailAllocations() { failing.active = false; }

std::size_t FailAllocations::refused() const { return failing.refused; }

}  // namespace subscount::testing

#if !SUBSCOUNT_SANITIZED_ALLOCATOR
// The other forms of operator new and delete of libstdc++ (arrays, nothrow)
// call these; the aligned ones keep their own pair.
void* operator new(std::size_t size) {
  subscount::testing::Failing& failing = subscount::testing::failing;
  if (failing.active) {
    if (failing.allowed == 0) {
      ++failing.refused;
      throw std::bad_alloc();
    }
    --failing.allowed;
  }
  for (;;) {
    if (void* p = std::malloc(size != 0 ? size : 1))
      return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr)
      throw std::bad_alloc();
    handler();
  }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif
