// The byte scan of the hot path: finds the next line break and notes on the
// way whether any byte beyond ASCII came before it.
//
// Several kernels do the same work (scalar, SSE2, AVX2); FindLineBreak uses
// the best one the processor has, chosen once. Tests run every kernel on the
// same cases.
#ifndef SUBSCOUNT_TEXT_LINE_SCAN_H_
#define SUBSCOUNT_TEXT_LINE_SCAN_H_

#include <span>

namespace subscount {

/// Returns the first CR or LF in [begin, end), or |end| when there is none,
/// and sets |*high| when a byte of 0x80 or above lies before it (it leaves
/// |*high| alone otherwise, so a caller can gather it over several calls).
using FindLineBreakFn = const char* (*)(const char* begin, const char* end,
                                        bool* high);

struct LineScanKernel {
  const char* name;
  FindLineBreakFn find;
};

/// The kernels this processor can run, the plain scalar one first.
std::span<const LineScanKernel> AvailableLineScanKernels();

/// The best kernel of AvailableLineScanKernels().
const LineScanKernel& BestLineScanKernel();

inline const char* FindLineBreak(const char* begin, const char* end,
                                 bool* high) {
  static const FindLineBreakFn find = BestLineScanKernel().find;
  return find(begin, end, high);
}

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_LINE_SCAN_H_
