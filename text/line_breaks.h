// Line breaks: a line ends at LF, at CR LF (one break) or at a lone CR.
#ifndef SUBSCOUNT_TEXT_LINE_BREAKS_H_
#define SUBSCOUNT_TEXT_LINE_BREAKS_H_

namespace subscount {

/// What lies past a line break.
struct PastBreak {
  const char* next;  // Where the next line starts.
  /// The break is a CR that ends the text, so an LF that starts the text
  /// after it is part of this break.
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

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_LINE_BREAKS_H_
