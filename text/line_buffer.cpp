#include "text/line_buffer.h"

#include <algorithm>

namespace subscount {

void CarriedLine::Grow(std::size_t bytes) {
  // Up to a long line the room is the buffer's own, and the string grows
  // as strings do.
  if (bytes <= long_line_)
    return;
  // Room doubles, so a long line is copied a few times only; the pages of
  // room not yet written to cost no memory.
  const std::size_t room = std::max(bytes, 2 * text_.capacity());
  budget_.Grow(share_, room);
  text_.reserve(room);
}

void CarriedLine::FreeLongLine() {
  std::string().swap(text_);
  budget_.Release(share_);
}

LineBuffer::LineBuffer(std::size_t chunk_size, LongLineBudget& budget,
                       std::size_t chunks_per_read)
    : chunk_size_(std::max<std::size_t>(chunk_size, 1)),
      read_size_(chunk_size_ * std::max<std::size_t>(chunks_per_read, 1)),
      bytes_(new (std::align_val_t{kAlignment}) char[read_size_ + kAlignment]),
      index_(chunk_size_),
      carried_(long_line(), budget) {}

}  // namespace subscount
