// LineReader: splits a file, or one byte range of it, into lines, reading
// in chunks into a LineBuffer.
//
// A line ends at LF, at CR LF (one break, also when the CR ends one chunk
// and the LF starts the next) or at a lone CR (text/line_breaks.h). Text
// after the last break is a final line; an empty file has no lines. Lines
// have no length limit. At the very start of the file the code page's
// byte-order mark is skipped. A failing read counts as the end of the file.
//
// Lines come out as the file's bytes, still in its code page: the code pages
// a locale can have never use CR or LF bytes inside a character, so breaks
// are found on bytes and a malformed character can never hide one.
//
// A range reader yields exactly the lines that start inside its range (a
// line starts at offset 0 or right after a break), each read to its end even
// past the range. Readers over ranges that tile a file thus yield, between
// them, every line of the file once.
//
// Lines come two ways. The lines that end inside the current chunk go out
// in one loop over its block index (the inline path: LinesInChunk, over
// WalkChunk); every other line, one that crosses chunks or
// that the file's or the range's start makes special, goes the long way
// (NextLine), after which the inline path takes over again.
//
// One reader is used by one thread; range readers of one file may run on
// several threads at once.
#ifndef SUBSCOUNT_TEXT_LINE_READER_H_
#define SUBSCOUNT_TEXT_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"
#include "text/block_index.h"
#include "text/codepage.h"
#include "text/line_breaks.h"
#include "text/line_buffer.h"

namespace subscount {

/// Byte offsets [begin, end) of a file; end = kToEnd reads on to the end.
/// A line belongs to the range that holds its first byte: one that starts
/// at or past |end| belongs to the next range.
struct ByteRange {
  static constexpr std::uint64_t kToEnd = UINT64_MAX;
  std::uint64_t begin = 0;
  std::uint64_t end = kToEnd;

  /// The rule above for bytes read from file offset |from| on: a line that
  /// starts at or past this index of them is the next range's. kToEnd when
  /// none is.
  std::uint64_t LinesEndIn(std::uint64_t from) const {
    if (end == kToEnd)
      return kToEnd;
    return end > from ? end - from : 0;
  }
};

/// What the reader's scan of a chunk tells about a line besides its bytes.
struct LineFacts {
  bool ascii = false;  // Every byte is below 0x80.
  /// For a reader over code page 936, when the line lies whole in one
  /// chunk: |pairs_ok| says whether every lead byte of the line has its
  /// trail byte. Otherwise nothing is known.
  bool pairs_checked = false;
  bool pairs_ok = false;
  /// Where the line's TABs are, when it lies whole in one chunk; bits is
  /// null otherwise.
  SeparatorIndex tabs;
};

class LineReader {
 public:
  /// Small enough that a chunk and its block index stay in the core's L2
  /// cache while its lines are worked on, also with two workers on each
  /// core; large enough that the read() that fills it costs little beside
  /// the copy. No larger than the smallest line limit (LimitLineLength).
  static constexpr std::size_t kDefaultChunkSize = 64 * 1024;

  /// Reads |file| from its current position to its end, into |buffer|.
  /// Borrows its arguments, which must outlive the reader; |buffer| serves
  /// no other reader meanwhile.
  LineReader(ReadableFile& file, const CodePage& code_page, LineBuffer& buffer);
  /// Reads the lines of |file| that start in |range|, with ReadAt.
  LineReader(ReadableFile& file, const CodePage& code_page, LineBuffer& buffer,
             ByteRange range);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  /// Gives back the room of a long line still held.
  ~LineReader();

  /// Calls |visit|(line, facts) for every line still to come, in order:
  /// its bytes without the break, and what the reader's scan found out
  /// about it, both valid until |visit| returns. The lines that end inside
  /// one chunk are handed out in a loop of its own, which keeps the
  /// reader's state out of memory while |visit| runs. If |visit| throws,
  /// the reader must not be used again.
  template <typename Visit>
  void ForEachLine(Visit&& visit);

  /// Makes a line that grows past |bytes|, which must be at least the
  /// chunk size, end the reading as a failed read would, with
  /// line_too_long() set; 0: no limit.
  void LimitLineLength(std::uint64_t bytes) {
    max_line_ = bytes != 0 ? bytes : UINT64_MAX;
  }
  /// Whether the reading ended at a line longer than the limit.
  bool line_too_long() const { return line_too_long_; }

  /// True once a read has failed (the reader then behaves as at the end).
  bool read_failed() const { return static_cast<bool>(read_error_); }
  /// The failure of that read.
  std::error_code read_error() const { return read_error_; }

 private:
  // What comes before the reader's first line.
  enum class Start {
    kFileStart,   // The byte-order mark, if any.
    kLineBefore,  // The line that runs into the range from before it.
    kInLines,     // Nothing: past either.
  };

  LineReader(ReadableFile& file, const CodePage& code_page, LineBuffer& buffer,
             ByteRange range, bool positional);

  // The inline path, while |plain_|. WalkChunk steps over the lines that
  // end inside the current chunk from |pos_| on, and that the range owns,
  // calling |on_line|(from, to, tabs) for each with its first and end
  // index in the chunk and its number of TABs; false when there is none.
  template <typename OnLine>
  bool WalkChunk(OnLine&& on_line);
  // Hands those lines to |visit| one by one; |kAscii| says the chunk holds
  // only ASCII, and the loop then keeps fewer values live.
  template <bool kAscii, typename Visit>
  bool LinesInChunk(Visit& visit);

  // The long way: the next line, wherever it ends; false at the end. Sets
  // up the inline path for the lines after it.
  bool NextLine(std::string_view& line, LineFacts& facts);
  // Reads the line that goes on from |pos_| (after what the carried line
  // holds) to its break or the end of the file; with |keep| false it is
  // only passed over.
  // Appends [from, to) to the carried line, or ends the reading when that
  // makes it longer than |max_line_|: every line longer than a chunk is
  // carried, so the limit, which is no shorter, needs checking here only.
  bool CarryOrStop(const char* from, const char* to);
  bool ReadLineOn(std::string_view& line, LineFacts& facts, bool keep);
  // Moves |pos_| to where the next line starts, across chunks; false at
  // the end.
  bool AtLineStart();
  void SkipByteOrderMark();
  // Reads and indexes the next chunk; false at the end of the file.
  bool Fill();

  // Whether a line that starts at |p| in the chunk is the range's.
  bool OwnsLineAt(const char* p) const { return IndexOf(p) < start_limit_; }
  std::size_t IndexOf(const char* p) const {
    return static_cast<std::size_t>(p - base_);
  }

  ReadableFile& file_;
  const CodePage& code_page_;
  const ByteRange range_;
  const bool positional_;   // Reads with ReadAt.
  const bool check_pairs_;  // Whether the index checks 936 pairs.
  char* const read_to_;     // Where each read lands.
  const std::size_t read_size_;
  const std::size_t chunk_size_;
  char* base_;  // The current chunk: a piece of the last read.
  // What the last read brought that no chunk has taken yet.
  char* rest_ = nullptr;
  char* rest_end_ = nullptr;
  BlockIndex& index_;     // Of the chunk at |base_|.
  CarriedLine& carried_;  // A line that crosses chunks.
  Start start_;
  std::uint64_t buffer_offset_ = 0;  // File offset of base_[0].
  std::uint64_t next_offset_ = 0;    // Where the next read starts.
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  // Of the chunk: where the range's lines stop (ByteRange::LinesEndIn), and
  // the mark the inline path stops at: the end mark, or the one after the
  // first break at or past the byte before that limit.
  std::uint64_t start_limit_ = ByteRange::kToEnd;
  std::size_t stop_mark_ = 0;
  // While |plain_|: the first break at or after |pos_|, as an index into
  // the break list, and the number of TABs before |pos_|.
  std::size_t next_mark_ = 0;
  std::size_t next_tab_ = 0;
  bool plain_ = false;    // Nothing is pending: the inline path may run.
  bool skip_lf_ = false;  // The last chunk ended in a CR.
  bool eof_ = false;
  std::error_code read_error_;
  std::uint64_t max_line_ = UINT64_MAX;
  bool line_too_long_ = false;
};

template <typename OnLine>
__attribute__((always_inline)) inline bool LineReader::WalkChunk(
    OnLine&& on_line) {
  // The reader's state is copied into locals for the loop and written back
  // after it: |on_line| may store through pointers the compiler cannot
  // tell from the members.
  const char* const base = base_;
  const char* const end = end_;
  const BreakMark* const marks = index_.break_marks();
  const auto stop = static_cast<std::uint32_t>(end - base);
  // The next mark, as a pointer: one register, no index to scale.
  const BreakMark* m = marks + next_mark_;
  std::size_t t = next_tab_;
  const char* pos = pos_;
  // The first line is checked as it stands; after a line, the next one
  // starts just past the last mark passed, so both ends of the loop are one
  // mark to stop at.
  if (m->at == stop || !OwnsLineAt(pos))
    return false;
  const BreakMark* const m_stop = marks + stop_mark_;
  // Only the chunk's last byte can be a CR whose LF may start the next
  // chunk, and past it the loop is at the end mark, so that it stops.
  bool cr_at_end;
  do {
    const BreakMark mark = *m;
    const auto from = static_cast<std::size_t>(pos - base);
    const std::size_t tabs_in_line = mark.tabs_before - t;
    t = mark.tabs_before;
    const PastBreak past = StepOverBreak(base, end, m);
    pos = past.next;
    cr_at_end = past.cr_at_end;
    on_line(from, static_cast<std::size_t>(mark.at), tabs_in_line);
  } while (m < m_stop);
  pos_ = pos;
  next_mark_ = static_cast<std::size_t>(m - marks);
  next_tab_ = t;
  if (cr_at_end) {
    skip_lf_ = true;
    plain_ = false;
  }
  return true;
}

template <bool kAscii, typename Visit>
bool LineReader::LinesInChunk(Visit& visit) {
  const char* const base = base_;
  const std::uint64_t* const tab_bits = index_.tab_bits();
  const std::uint64_t* const high = index_.high_bits();
  const bool any_high = !kAscii && index_.any_high();
  // A chunk with no broken pair has only well-formed lines: no line needs
  // a look at its bits. A pair breaks only after a lead byte, which is
  // beyond ASCII.
  const bool pairs_checked = index_.broken_pair_bits() != nullptr;
  const std::uint64_t* const broken =
      !kAscii && index_.any_broken_pair() ? index_.broken_pair_bits() : nullptr;
  return WalkChunk([&](std::size_t from, std::size_t to,
                       std::size_t tabs) __attribute__((always_inline)) {
    // Made afresh for each line, so that the compiler may keep it in
    // registers unless |visit| takes a copy.
    LineFacts facts;
    facts.ascii = !any_high || !AnyBitIn(high, from, to);
    facts.pairs_checked = pairs_checked;
    // The break is checked too: it may stand where a trail should.
    facts.pairs_ok =
        broken != nullptr ? !AnyBitIn(broken, from, to + 1) : pairs_checked;
    facts.tabs = {tab_bits, from, tabs};
    // A block index covers under 2^31 bytes, so the line's length fits in
    // 31 bits; the mask says so to the compiler, which then drops |visit|'s
    // checks for longer records.
    const std::size_t length = (to - from) & 0x7FFFFFFF;
    visit(std::string_view(base + from, length),
          static_cast<const LineFacts&>(facts));
  });
}

template <typename Visit>
void LineReader::ForEachLine(Visit&& visit) {
  for (;;) {
    if (plain_) {
      if (index_.any_high())
        LinesInChunk<false>(visit);
      else
        LinesInChunk<true>(visit);
    }
    std::string_view line;
    LineFacts facts;
    if (!NextLine(line, facts))
      return;
    visit(line, static_cast<const LineFacts&>(facts));
    // A long line's room goes as soon as it has been handed out.
    carried_.Clear();
  }
}

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_LINE_READER_H_
