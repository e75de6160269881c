// Clang's thread-safety annotations: which lock guards a member, which
// locks a function needs, takes or lets go. The "tsa" preset builds with
// -Wthread-safety so that clang checks them; other compilers see nothing.
//
// libstdc++'s std::mutex and std::scoped_lock carry no annotations: guarded
// state takes a Lock, and LockGuard or UniqueLock (platform/lock.h).
#ifndef SUBSCOUNT_PLATFORM_THREAD_ANNOTATIONS_H_
#define SUBSCOUNT_PLATFORM_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define SUBSCOUNT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define SUBSCOUNT_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks; |x| names the kind in messages.
#define CAPABILITY(x) SUBSCOUNT_THREAD_ANNOTATION(capability(x))
// A class that holds a lock for the lifetime of its objects (a guard).
#define SCOPED_CAPABILITY SUBSCOUNT_THREAD_ANNOTATION(scoped_lockable)

// A member that is read and written only while lock |x| is held.
#define GUARDED_BY(x) SUBSCOUNT_THREAD_ANNOTATION(guarded_by(x))
// A pointer member whose pointee is read and written only under lock |x|.
#define PT_GUARDED_BY(x) SUBSCOUNT_THREAD_ANNOTATION(pt_guarded_by(x))
// Locks that are taken in this order.
#define ACQUIRED_BEFORE(...) \
  SUBSCOUNT_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) \
  SUBSCOUNT_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// A function that is called with the locks held, and leaves them held.
#define REQUIRES(...) \
  SUBSCOUNT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) \
  SUBSCOUNT_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// A function that takes the locks (no argument: the object itself).
#define ACQUIRE(...) \
  SUBSCOUNT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) \
  SUBSCOUNT_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
// A function that lets go of the locks (no argument: the object itself).
#define RELEASE(...) \
  SUBSCOUNT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) \
  SUBSCOUNT_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) \
  SUBSCOUNT_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
// A function that takes the locks when it returns its first argument
// (true or false); the other arguments name the locks.
#define TRY_ACQUIRE(...) \
  SUBSCOUNT_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE_SHARED(...) \
  SUBSCOUNT_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
// A function that must not be called with the locks held (it takes them).
#define EXCLUDES(...) SUBSCOUNT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that fails unless the lock is held; the analysis then assumes
// it is.
#define ASSERT_CAPABILITY(x) SUBSCOUNT_THREAD_ANNOTATION(assert_capability(x))
#define ASSERT_SHARED_CAPABILITY(x) \
  SUBSCOUNT_THREAD_ANNOTATION(assert_shared_capability(x))
// A function that returns a reference to lock |x|.
#define RETURN_CAPABILITY(x) SUBSCOUNT_THREAD_ANNOTATION(lock_returned(x))
// A function the analysis skips: one whose locking it cannot follow.
#define NO_THREAD_SAFETY_ANALYSIS \
  SUBSCOUNT_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // SUBSCOUNT_PLATFORM_THREAD_ANNOTATIONS_H_
