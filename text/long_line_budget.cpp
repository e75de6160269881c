/*
 * Books every share's bytes against one pool under one lock. Growth takes only the difference from
 * free_, or moves the share to the overdraft, and Release undoes whichever it was. Both can wake
 * the readers waiting in Grow, which then try again.
 */
#include "text/long_line_budget.h"

#include <algorithm>

namespace subscount {

bool LongLineBudget::TryGrowLocked(Share& share, std::size_t bytes) {
  if (bytes <= share.bytes)
    return true;
  const std::size_t more = bytes - share.bytes;
  if (!share.overdraft && more > free_) {
    if (overdraft_taken_)
      return false;
    // The overdraft holds the whole line, so what the share took from the
    // budget goes back to it.
    overdraft_taken_ = true;
    share.overdraft = true;
    // With 40 free, a share of 30 that asks for 100 needs 70 more, so it moves to the overdraft
    // and free_ rises to 70.
    free_ += share.bytes;
    room_.notify_all();
  } else if (!share.overdraft) {
    free_ -= more;
  }
  share.bytes = bytes;
  held_ += more;
  peak_held_ = std::max(peak_held_, held_);
  return true;
}

bool LongLineBudget::TryGrow(Share& share, std::size_t bytes) {
  LockGuard lock(lock_);
  return TryGrowLocked(share, bytes);
}

void LongLineBudget::Grow(Share& share, std::size_t bytes) {
  UniqueLock lock(lock_);
  while (!TryGrowLocked(share, bytes)) room_.wait(lock);
}

void LongLineBudget::Release(Share& share) {
  if (!share.holds_any())
    return;
  {
    LockGuard lock(lock_);
    held_ -= share.bytes;
    if (share.overdraft)
      overdraft_taken_ = false;
    else
      free_ += share.bytes;
  }
  share = {};
  room_.notify_all();
}

std::size_t LongLineBudget::peak_held() const {
  LockGuard lock(lock_);
  return peak_held_;
}

}  // namespace subscount
