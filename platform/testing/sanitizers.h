// Whether this build runs under a sanitizer that brings its own allocator
// (ASan or TSan): such an allocator ignores glibc's settings and aborts on
// an allocation it cannot make instead of throwing std::bad_alloc.
#ifndef SUBSCOUNT_PLATFORM_TESTING_SANITIZERS_H_
#define SUBSCOUNT_PLATFORM_TESTING_SANITIZERS_H_

// GCC says so with these macros, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SUBSCOUNT_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SUBSCOUNT_SANITIZED_ALLOCATOR 1
#endif
#endif
#ifndef SUBSCOUNT_SANITIZED_ALLOCATOR
#define SUBSCOUNT_SANITIZED_ALLOCATOR 0
#endif

namespace subscount::testing {

inline constexpr bool kSanitizedAllocator = SUBSCOUNT_SANITIZED_ALLOCATOR;

}  // namespace subscount::testing

#endif  // SUBSCOUNT_PLATFORM_TESTING_SANITIZERS_H_
