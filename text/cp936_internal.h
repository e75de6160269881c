// What the UTF-8 -> 936 kernels (cp936_utf8.cpp, one Highway source for
// every target) share with the rest of the code page (cp936.cpp).
#ifndef SUBSCOUNT_TEXT_CP936_INTERNAL_H_
#define SUBSCOUNT_TEXT_CP936_INTERNAL_H_

#include <cstdint>
#include <vector>

#include "text/cp936.h"

namespace subscount::cp936::internal {

/// The bytes of every BMP code unit (as EncodeChar gives them), indexed by
/// the unit.
const std::uint16_t* EncodeTable();

/// The best kernel of the processor, through Highway's dispatch.
char* EncodeWithBestTarget(const unsigned char* p, const unsigned char* end,
                           char* w);

/// Appends the Highway kernels the processor can run, the best one last.
void AppendUtf8To936Kernels(std::vector<Utf8To936Kernel>& kernels);

}  // namespace subscount::cp936::internal

#endif  // SUBSCOUNT_TEXT_CP936_INTERNAL_H_
