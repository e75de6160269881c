/*
 * Finds the first CR or LF in a byte range, sixteen bytes at a time where SSE2 is compiled in,
 * with a byte loop for the rest.
 */
#include "text/line_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace subscount {

const char* FindLineBreakScalar(const char* begin, const char* end) {
  for (const char* p = begin; p != end; ++p) {
    if (*p == '\n' || *p == '\r')
      return p;
  }
  return end;
}

const char* FindLineBreak(const char* begin, const char* end) {
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  // Each load reads sixteen bytes, so a shorter tail is left to the scalar loop.
  while (end - p >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits =
        _mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr));
    int mask = _mm_movemask_epi8(hits);
    // Bit i stands for p[i]; a mask of 0x24 gives p + 2.
    if (mask != 0)
      return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  return FindLineBreakScalar(p, end);
}

}  // namespace subscount
