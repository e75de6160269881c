#include "text/line_reader.h"

#include <algorithm>

namespace subscount {
namespace {

// Where a reader of |range| reads first: one byte early inside the file, so
// that the line running into the range from before it (possibly just the
// break before |range.begin|) comes first and is passed over, and what
// follows it starts inside the range.
std::uint64_t FirstOffset(ByteRange range) {
  return range.begin > 0 ? range.begin - 1 : 0;
}

}  // namespace

LineReader::LineReader(ReadableFile& file, const CodePage& code_page,
                       LineBuffer& buffer)
    : LineReader(file, code_page, buffer, ByteRange{}, /*positional=*/false) {}

LineReader::LineReader(ReadableFile& file, const CodePage& code_page,
                       LineBuffer& buffer, ByteRange range)
    : LineReader(file, code_page, buffer, range, /*positional=*/true) {}

LineReader::LineReader(ReadableFile& file, const CodePage& code_page,
                       LineBuffer& buffer, ByteRange range, bool positional)
    : file_(file),
      code_page_(code_page),
      range_(range),
      positional_(positional),
      check_pairs_(&code_page == &Cp936CodePage()),
      // Every read but a file's last fills the buffer, so all the reads
      // keep the first one's place within a page.
      read_to_(buffer.ReadTo(FirstOffset(range))),
      read_size_(buffer.read_size()),
      chunk_size_(buffer.chunk_size()),
      base_(read_to_),
      index_(buffer.index()),
      carried_(buffer.carried()),
      start_(range.begin > 0 ? Start::kLineBefore : Start::kFileStart),
      next_offset_(FirstOffset(range)) {
  // The last reader's line goes.
  carried_.Reset();
}

LineReader::~LineReader() { carried_.Clear(); }

bool LineReader::Fill() {
  if (eof_)
    return false;
  if (rest_ == rest_end_) {
    // One read for several chunks: each is then indexed and worked on in
    // turn, small enough to stay in the cache while it is. Near a range's
    // end a read takes one chunk, so that no more is read past the end
    // than with reads of one chunk.
    const std::size_t size =
        range_.LinesEndIn(next_offset_) < read_size_ ? chunk_size_ : read_size_;
    std::error_code error;
    const std::size_t got =
        positional_ ? file_.ReadAt(next_offset_, read_to_, size, error)
                    : file_.Read(read_to_, size, error);
    if (error)
      read_error_ = error;
    rest_ = read_to_;
    rest_end_ = read_to_ + got;
  }
  base_ = rest_;
  const std::size_t n =
      std::min(chunk_size_, static_cast<std::size_t>(rest_end_ - rest_));
  rest_ += n;
  buffer_offset_ = next_offset_;
  next_offset_ += n;
  if (n == 0) {
    eof_ = true;
    pos_ = end_ = base_;
    return false;
  }
  pos_ = base_;
  end_ = base_ + n;
  // One pass over the chunk finds every break, TAB and high byte; lines
  // and fields are then read off the index.
  index_.Build(base_, n, check_pairs_);
  start_limit_ = range_.LinesEndIn(buffer_offset_);
  stop_mark_ = index_.breaks();
  if (start_limit_ > 0 && start_limit_ <= n) {
    // The line after the first break at or past the limit's byte before
    // starts at or past the limit.
    stop_mark_ =
        std::min(stop_mark_, index_.FirstBreakFrom(start_limit_ - 1) + 1);
  }
  return true;
}

void LineReader::SkipByteOrderMark() {
  const std::string_view bom = code_page_.bom();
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
    carried_.Assign(bom.substr(0, matched));
}

bool LineReader::AtLineStart() {
  for (;;) {
    if (pos_ == end_ && !Fill())
      return false;
    if (!skip_lf_)
      return true;
    skip_lf_ = false;
    pos_ = SkipLfAfterCr(pos_);
  }
}

bool LineReader::NextLine(std::string_view& line, LineFacts& facts) {
  // The inline path's marks describe the chunk as it was; they are set
  // again once a line has been read.
  plain_ = false;
  bool more;
  if (start_ == Start::kFileStart) {
    start_ = Start::kInLines;
    SkipByteOrderMark();
    // The file's first line starts at offset 0, mark included, which is
    // in the range.
    more = ReadLineOn(line, facts, /*keep=*/true);
  } else {
    if (start_ == Start::kLineBefore) {
      start_ = Start::kInLines;
      // The line before the range is only passed over, never collected:
      // it may be very long, and several ranges may start inside it.
      std::string_view before;
      LineFacts ignored;
      if (!ReadLineOn(before, ignored, /*keep=*/false))
        return false;
    }
    more = AtLineStart() && OwnsLineAt(pos_) &&
           ReadLineOn(line, facts, /*keep=*/true);
  }
  // Unless a CR waits for its LF, the inline path may take the next line.
  plain_ = more && !skip_lf_ && pos_ != end_;
  return more;
}

bool LineReader::CarryOrStop(const char* from, const char* to) {
  if (carried_.text().size() + static_cast<std::size_t>(to - from) >
      max_line_) {
    line_too_long_ = true;
    read_error_ = std::make_error_code(std::errc::value_too_large);
    eof_ = true;
    pos_ = end_;
    return false;
  }
  carried_.Append(from, to);
  return true;
}

bool LineReader::ReadLineOn(std::string_view& line, LineFacts& facts,
                            bool keep) {
  // A partial mark kept from the file's start is part of the first line.
  bool crossed = !carried_.empty();
  bool high = false;
  for (char c : carried_.text()) high |= static_cast<unsigned char>(c) >= 0x80;
  for (;;) {
    if (pos_ == end_ && !Fill()) {
      // End of file: whatever was collected is the final line.
      if (!crossed)
        return false;
      line = carried_.text();
      facts = {};
      facts.ascii = !high;
      return true;
    }
    const BreakMark* mark =
        index_.break_marks() + index_.FirstBreakFrom(IndexOf(pos_));
    const std::size_t from = IndexOf(pos_);
    const std::size_t at = mark->at;
    if (index_.any_high() && AnyBitIn(index_.high_bits(), from, at))
      high = true;
    if (base_ + at == end_) {
      // The index's end mark: the line goes on in the next chunk. One that
      // is passed over and runs past the range's end leaves the range no
      // line at all: the next one starts after its end.
      if (!keep && !OwnsLineAt(end_)) {
        eof_ = true;
        pos_ = end_;
        return false;
      }
      if (keep && !CarryOrStop(pos_, end_))
        return false;
      crossed = true;
      pos_ = end_;
      continue;
    }
    const std::size_t tabs_before = mark->tabs_before;
    const PastBreak past = StepOverBreak(base_, end_, mark);
    pos_ = past.next;
    skip_lf_ = past.cr_at_end;
    next_mark_ = static_cast<std::size_t>(mark - index_.break_marks());
    next_tab_ = tabs_before;
    facts = {};
    facts.ascii = !high;
    if (crossed) {
      if (keep && !CarryOrStop(base_ + from, base_ + at))
        return false;
      line = carried_.text();
    } else {
      line = std::string_view(base_ + from, at - from);
      facts.tabs = index_.TabsIn(from, at);
      if (check_pairs_) {
        facts.pairs_checked = true;
        facts.pairs_ok = !AnyBitIn(index_.broken_pair_bits(), from, at + 1);
      }
    }
    return true;
  }
}

}  // namespace subscount
