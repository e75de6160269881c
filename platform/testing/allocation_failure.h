// FailAllocations: makes the calling thread run out of memory at a chosen
// allocation, for tests of what code leaves behind when operator new throws
// std::bad_alloc in the middle of it.
#ifndef SUBSCOUNT_PLATFORM_TESTING_ALLOCATION_FAILURE_H_
#define SUBSCOUNT_PLATFORM_TESTING_ALLOCATION_FAILURE_H_

#include <cstddef>

#include "platform/testing/sanitizers.h"

namespace subscount::testing {

/// While one lives, operator new on the thread that made it throws
/// std::bad_alloc once |allowed| more allocations have been made; other
/// threads allocate as usual. One at a time on a thread. The test binary's
/// operator new is replaced for this, except where a sanitizer brings its
/// own (kSanitizedAllocator): there nothing fails, and a test skips.
class FailAllocations {
 public:
  explicit FailAllocations(std::size_t allowed = 0);
  ~FailAllocations();
  FailAllocations(const FailAllocations&) = delete;
  FailAllocations& operator=(const FailAllocations&) = delete;

  /// The allocations refused so far.
  std::size_t refused() const;
};

}  // namespace subscount::testing

#endif  // SUBSCOUNT_PLATFORM_TESTING_ALLOCATION_FAILURE_H_
