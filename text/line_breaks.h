// Line breaks: a line ends at LF, at CR LF (one break) or at a lone CR. The
// rule is written here once; every loop over lines steps over breaks with
// these functions.
#ifndef SUBSCOUNT_TEXT_LINE_BREAKS_H_
#define SUBSCOUNT_TEXT_LINE_BREAKS_H_

#include "text/block_index.h"

namespace subscount {

/// What lies past a line break.
struct PastBreak {
  const char* next;  // Where the next line starts.
  /// The break is a CR that ends the text, so an LF that starts the text
  /// after it is part of this break (see SkipLfAfterCr).
  bool cr_at_end;
};

/// Steps over the break at |brk|, a CR or LF byte before |end|: over both
/// bytes of a CR LF pair, else over the one.
inline PastBreak SkipBreak(const char* brk, const char* end) {
  PastBreak past{brk + 1, false};
  if (*brk == '\r') {
    if (past.next == end) {
      past.cr_at_end = true;
    } else if (*past.next == '\n') {
      ++past.next;
    }
  }
  return past;
}

/// Where the next line starts in |text|, which follows text that ended in
/// a CR (PastBreak::cr_at_end): past an LF, which finishes that break.
/// REQUIRES: |text| holds a byte.
inline const char* SkipLfAfterCr(const char* text) {
  return *text == '\n' ? text + 1 : text;
}

/// SkipBreak() over a block [base, end) that a BlockIndex has indexed, for
/// the break of |*mark|, which it also moves to the mark after the break:
/// each byte of a CR LF pair has a mark.
inline PastBreak StepOverBreak(const char* base, const char* end,
                               const BreakMark*& mark) {
  const char* const brk = base + mark->at;
  const PastBreak past = SkipBreak(brk, end);
  ++mark;
  if (past.next != brk + 1)
    ++mark;
  return past;
}

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_LINE_BREAKS_H_
