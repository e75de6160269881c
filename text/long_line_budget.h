// LongLineBudget: the memory that lines longer than a few chunks may hold at
// once, shared by the line readers of a run.
#ifndef SUBSCOUNT_TEXT_LONG_LINE_BUDGET_H_
#define SUBSCOUNT_TEXT_LONG_LINE_BUDGET_H_

#include <condition_variable>
#include <cstddef>

#include "platform/lock.h"
#include "platform/thread_annotations.h"

namespace subscount {

/// Many readers that meet long lines at the same time would otherwise each
/// hold one. A reader takes room for its line from the budget as the line
/// grows; once the budget is spent, one reader at a time may go beyond it
/// (it holds the overdraft), and the others wait for room. So at most the
/// budget and one line beyond it are held at once, and a line longer than
/// the budget is still read whole.
///
/// A reader waits only while another holds the overdraft, and the holder of
/// the overdraft never waits: it ends its line and lets go.
class LongLineBudget {
 public:
  /// The room of one reader's line.
  struct Share {
    std::size_t bytes = 0;   // Held, counted against the budget unless...
    bool overdraft = false;  // ...the reader holds the overdraft.

    bool holds_any() const { return bytes != 0 || overdraft; }
  };

  explicit LongLineBudget(std::size_t bytes) : free_(bytes) {}
  LongLineBudget(const LongLineBudget&) = delete;
  LongLineBudget& operator=(const LongLineBudget&) = delete;

  /// The size of the budget the readers of a process share.
  static constexpr std::size_t kProcessBytes = 8u << 20;

  /// Makes |share| hold |bytes| (more than it holds), waiting while neither
  /// the budget nor the overdraft can give them.
  void Grow(Share& share, std::size_t bytes) EXCLUDES(lock_);
  /// Grow() without the wait: false when it would have to.
  bool TryGrow(Share& share, std::size_t bytes) EXCLUDES(lock_);
  /// Gives back all that |share| holds.
  void Release(Share& share) EXCLUDES(lock_);

  /// The most bytes the shares held at once, overdraft included.
  std::size_t peak_held() const EXCLUDES(lock_);

 private:
  bool TryGrowLocked(Share& share, std::size_t bytes) REQUIRES(lock_);

  mutable Lock lock_;
  std::condition_variable_any room_;
  std::size_t free_ GUARDED_BY(lock_);
  bool overdraft_taken_ GUARDED_BY(lock_) = false;
  std::size_t held_ GUARDED_BY(lock_) = 0;
  std::size_t peak_held_ GUARDED_BY(lock_) = 0;
};

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_LONG_LINE_BUDGET_H_
