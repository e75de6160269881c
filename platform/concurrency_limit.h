// ConcurrencyLimit: at most a given number of holders at once; the others
// wait. Decompressing files take one each, so that the decompressors'
// windows, which are far larger than a plain file's buffers, stay within
// a bound whatever the pool's size.
#ifndef SUBSCOUNT_PLATFORM_CONCURRENCY_LIMIT_H_
#define SUBSCOUNT_PLATFORM_CONCURRENCY_LIMIT_H_

#include <condition_variable>

#include "platform/lock.h"
#include "platform/thread_annotations.h"

namespace subscount {

class ConcurrencyLimit {
 public:
  /// |limit| 0 is taken as 1.
  explicit ConcurrencyLimit(unsigned limit) : free_(limit > 0 ? limit : 1) {}
  ConcurrencyLimit(const ConcurrencyLimit&) = delete;
  ConcurrencyLimit& operator=(const ConcurrencyLimit&) = delete;

  void Acquire() EXCLUDES(lock_) {
    UniqueLock lock(lock_);
    while (free_ == 0) freed_.wait(lock);
    --free_;
  }

  void Release() EXCLUDES(lock_) {
    {
      LockGuard lock(lock_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  Lock lock_;
  std::condition_variable_any freed_;
  unsigned free_ GUARDED_BY(lock_);
};

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_CONCURRENCY_LIMIT_H_
