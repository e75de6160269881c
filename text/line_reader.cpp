#include "text/line_reader.h"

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
  if (share.bytes == 0 && !share.overdraft)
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

LineBuffer::LineBuffer(std::size_t chunk_size, LongLineBudget& budget)
    : capacity_(std::max<std::size_t>(chunk_size, 1)),
      bytes_(new (std::align_val_t{kAlignment}) char[capacity_ + kAlignment]),
      index_(capacity_),
      budget_(budget) {}

LineBuffer::LineBuffer(std::size_t chunk_size)
    : capacity_(std::max<std::size_t>(chunk_size, 1)),
      bytes_(new (std::align_val_t{kAlignment}) char[capacity_ + kAlignment]),
      index_(capacity_),
      own_budget_(
          std::make_unique<LongLineBudget>(LongLineBudget::kProcessBytes)),
      budget_(*own_budget_) {}

LineReader::LineReader(ReadableFile& file, const CodePage& code_page,
                       std::unique_ptr<LineBuffer> owned, LineBuffer* lent,
                       std::uint64_t first_offset)
    : file_(file),
      code_page_(code_page),
      owned_(std::move(owned)),
      // Every chunk but a file's last is as long as the buffer, so all the
      // reads keep the first one's place within a page.
      buffer_(BufferOf(lent, owned_).ReadTo(first_offset)),
      capacity_(BufferOf(lent, owned_).capacity_),
      index_(BufferOf(lent, owned_).index_),
      check_pairs_(&code_page == &Cp936CodePage()),
      carry_(BufferOf(lent, owned_).carry_),
      line_buffer_(BufferOf(lent, owned_)) {
  // The last reader's line goes.
  DropLongCarry();
  KeepRoomOf(carry_, 4 * capacity_);
}

LineReader::~LineReader() { DropLongCarry(); }

void LineReader::GrowCarry(std::size_t bytes) {
  // A few chunks' worth stays with the buffer and asks for no room.
  const std::size_t kept = 4 * capacity_;
  if (bytes <= kept)
    return;
  // Room doubles, so a long line is copied a few times only; the pages of
  // room not yet written to cost no memory.
  const std::size_t room = std::max(bytes, 2 * carry_.capacity());
  line_buffer_.budget_.Grow(line_buffer_.share_, room);
  carry_.reserve(room);
}

void LineReader::StopAtLongLine() {
  line_too_long_ = true;
  read_failed_ = true;
  read_error_ = std::make_error_code(std::errc::value_too_large);
  eof_ = true;
  pos_ = end_;
}

void LineReader::DropLongCarry() {
  LongLineBudget::Share& share = line_buffer_.share_;
  if (share.bytes != 0 || share.overdraft) {
    std::string().swap(carry_);
    line_buffer_.budget_.Release(share);
  }
}

LineReader::LineReader(ReadableFile& file, const CodePage& code_page,
                       std::size_t chunk_size)
    : LineReader(file, code_page, std::make_unique<LineBuffer>(chunk_size),
                 nullptr, 0) {}

LineReader::LineReader(ReadableFile& file, const CodePage& code_page,
                       std::size_t chunk_size, ByteRange range)
    : LineReader(file, code_page, std::make_unique<LineBuffer>(chunk_size),
                 nullptr, FirstOffset(range)) {
  StartAt(range);
}

LineReader::LineReader(ReadableFile& file, const CodePage& code_page,
                       LineBuffer& buffer)
    : LineReader(file, code_page, nullptr, &buffer, 0) {}

LineReader::LineReader(ReadableFile& file, const CodePage& code_page,
                       LineBuffer& buffer, ByteRange range)
    : LineReader(file, code_page, nullptr, &buffer, FirstOffset(range)) {
  StartAt(range);
}

std::uint64_t LineReader::FirstOffset(ByteRange range) {
  return range.begin > 0 ? range.begin - 1 : 0;
}

void LineReader::StartAt(ByteRange range) {
  positional_ = true;
  range_end_ = range.end;
  if (range.begin > 0) {
    // Start one byte early: the line running into the range from before it
    // (possibly just the break before |range.begin|) comes first and is
    // dropped, and what follows it starts inside the range.
    next_offset_ = FirstOffset(range);
    at_start_ = false;
    skip_first_line_ = true;
  }
}

bool LineReader::Fill() {
  if (eof_)
    return false;
  std::error_code error;
  std::size_t n;
  if (positional_) {
    n = file_.ReadAt(next_offset_, buffer_, capacity_, error);
    buffer_offset_ = next_offset_;
    next_offset_ += n;
  } else {
    buffer_offset_ += static_cast<std::uint64_t>(end_ - buffer_);
    n = file_.Read(buffer_, capacity_, error);
  }
  if (error) {
    read_failed_ = true;
    read_error_ = error;
  }
  if (n == 0) {
    eof_ = true;
    pos_ = end_ = buffer_;
    return false;
  }
  pos_ = buffer_;
  end_ = pos_ + n;
  // One pass over the chunk finds every break, TAB and high byte; lines
  // and fields are then read off the index.
  index_.Build(pos_, n, check_pairs_,
               /*with_tabs=*/!(runs_ && last_chunk_high_));
  last_chunk_high_ = index_.any_high();
  return true;
}

bool LineReader::ReadLineSlow(std::string_view& line, bool* ascii) {
  // The inline path's marks describe the chunk as it was; they are set
  // again below once a line has been read.
  plain_ = false;
  if (at_start_) {
    at_start_ = false;
    std::string_view bom = code_page_.bom();
    // The mark may be spread over several small chunks; gather just enough
    // bytes to tell, and hand back what is not the mark.
    std::size_t matched = 0;
    while (matched < bom.size()) {
      if (pos_ == end_ && !Fill())
        break;
      if (*pos_ != bom[matched])
        break;
      ++pos_;
      ++matched;
    }
    if (matched < bom.size())
      carry_.assign(bom.substr(0, matched));
    // The file's first line starts at offset 0, mark included.
    first_line_ = true;
  }
  bool high = false;
  if (skip_first_line_) {
    skip_first_line_ = false;
    // The line before the range is only passed over, never collected:
    // it may be very long, and several ranges may start inside it.
    discard_ = true;
    const bool more = ReadNext(line, high);
    discard_ = false;
    if (!more)
      return false;
    high = false;
  }
  if (!ReadNext(line, high))
    return false;
  facts_.ascii = !high;
  if (ascii != nullptr)
    *ascii = !high;
  // Once a line has been handed out that did not go through the carry
  // buffer, and no CR waits for its LF, the next line may take the inline
  // path.
  plain_ = !carry_returned_ && !skip_lf_ && pos_ != end_ && !eof_;
  if (plain_) {
    next_mark_ = index_.FirstBreakFrom(IndexOf(pos_));
    next_tab_ = index_.TabsBefore(IndexOf(pos_));
  }
  return true;
}

bool LineReader::ReadNext(std::string_view& line, bool& high) {
  facts_.tabs = {};
  facts_.pairs_checked = false;
  if (carry_returned_) {
    carry_returned_ = false;
    DropLongCarry();
    carry_.clear();
  }
  bool have_carry = !carry_.empty();
  // A partial mark kept from the file's start is part of the first line.
  for (char c : carry_) high |= static_cast<unsigned char>(c) >= 0x80;
  bool started = have_carry || first_line_;
  first_line_ = false;
  for (;;) {
    if (pos_ == end_ && !Fill()) {
      // End of file: whatever was collected is the final line.
      skip_lf_ = false;
      if (!have_carry)
        return false;
      line = carry_;
      carry_returned_ = true;
      return true;
    }
    if (skip_lf_) {
      skip_lf_ = false;
      if (*pos_ == '\n' && ++pos_ == end_)
        continue;
    }
    if (!started) {
      // A line starting at or after the range's end belongs to the next.
      if (range_end_ != ByteRange::kToEnd && OffsetOf(pos_) >= range_end_) {
        return false;
      }
      started = true;
    }
    const std::size_t from = IndexOf(pos_);
    // The index's end mark stands at the chunk's end.
    const std::size_t at = index_.break_marks()[index_.FirstBreakFrom(from)].at;
    if (index_.any_high() && AnyBitIn(index_.high_bits(), from, at))
      high = true;
    const char* brk = buffer_ + at;
    if (brk == end_) {
      // The line goes on in the next chunk. One that is passed over and
      // runs past the range's end leaves the range no line at all: the
      // next one starts after its end.
      if (discard_ && range_end_ != ByteRange::kToEnd &&
          OffsetOf(end_) >= range_end_) {
        eof_ = true;
        pos_ = end_;
        return false;
      }
      if (!discard_)
        Carry(pos_, end_);
      have_carry = true;
      pos_ = end_;
      continue;
    }
    const char* start = pos_;
    const PastBreak past = SkipBreak(brk, end_);
    pos_ = past.next;
    skip_lf_ = past.cr_at_end;
    if (have_carry) {
      if (!discard_)
        Carry(start, brk);
      line = carry_;
      carry_returned_ = true;
    } else {
      line = std::string_view(start, static_cast<std::size_t>(brk - start));
      facts_.tabs = index_.TabsIn(IndexOf(start), IndexOf(brk));
      if (check_pairs_) {
        facts_.pairs_checked = true;
        facts_.pairs_ok = !AnyBitIn(index_.broken_pair_bits(), IndexOf(start),
                                    IndexOf(brk) + 1);
      }
    }
    return true;
  }
}

}  // namespace subscount
