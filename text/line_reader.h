// LineReader: splits a file, or one byte range of it, into lines, reading
// in chunks.
//
// A line ends at LF, at CR LF (one break, also when the CR ends one chunk
// and the LF starts the next) or at a lone CR. Text after the last break is
// a final line; an empty file has no lines. Lines have no length limit. At
// the very start of the file the code page's byte-order mark is skipped. A
// failing read counts as the end of the file.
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
// One reader is used by one thread; range readers of one file may run on
// several threads at once.
#ifndef SUBSCOUNT_TEXT_LINE_READER_H_
#define SUBSCOUNT_TEXT_LINE_READER_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/lock.h"
#include "platform/thread_annotations.h"
#include "text/block_index.h"
#include "text/codepage.h"
#include "text/line_breaks.h"

namespace subscount {

/// Byte offsets [begin, end) of a file; end = kToEnd reads on to the end.
struct ByteRange {
  static constexpr std::uint64_t kToEnd = UINT64_MAX;
  std::uint64_t begin = 0;
  std::uint64_t end = kToEnd;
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

/// Empties |text| for its next use, and frees its room too when that is
/// over |bytes|: a thread keeps its line and record strings from one file
/// to the next, but not what one very long line made them.
template <typename Text>
void KeepRoomOf(Text& text, std::size_t bytes) {
  if (text.capacity() * sizeof(typename Text::value_type) > bytes) {
    Text().swap(text);
  } else {
    text.clear();
  }
}

/// Memory for lines that outgrow a reader's few chunks, shared by the line
/// readers of a run: many readers that meet long lines at the same time
/// would otherwise each hold one. A reader takes room for its line
/// from the budget as the line grows; once the budget is spent, one reader
/// at a time may go beyond it (it holds the overdraft), and the others wait
/// for room. So at most the budget and one line beyond it are held at
/// once, and a line longer than the budget is still read whole.
///
/// A reader waits only while another holds the overdraft, and the holder of
/// the overdraft never waits: it ends its line and lets go.
class LongLineBudget {
 public:
  /// The room of one reader's line.
  struct Share {
    std::size_t bytes = 0;   // Held, counted against the budget unless...
    bool overdraft = false;  // ...the reader holds the overdraft.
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

/// A chunk buffer and its block index, what a LineReader reads into. A
/// thread that reads one file after another can lend the same buffer to
/// each of its readers in turn, so that a reader allocates nothing.
class LineBuffer {
 public:
  /// A line that outgrows a few chunks takes its room from |budget|, which
  /// must outlive the buffer.
  LineBuffer(std::size_t chunk_size, LongLineBudget& budget);
  /// A buffer with a budget of its own, for a reader that reads alone.
  explicit LineBuffer(std::size_t chunk_size);
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  std::size_t chunk_size() const { return capacity_; }
  /// Where to read chunk_size() bytes that start at |file_offset| of a
  /// file: at the same offset within a page as the file's bytes, since the
  /// kernel's copy stalls where its stores land just ahead of its next loads
  /// in the low twelve address bits.
  char* ReadTo(std::uint64_t file_offset) const {
    return bytes_.get() + file_offset % kAlignment;
  }
  static constexpr std::size_t kAlignment = 4096;

 private:
  friend class LineReader;
  struct AlignedDelete {
    void operator()(char* bytes) const {
      ::operator delete[](bytes, std::align_val_t{kAlignment});
    }
  };
  std::size_t capacity_;
  std::unique_ptr<char[], AlignedDelete> bytes_;
  BlockIndex index_;
  // A reader's line that crosses chunks, kept with its capacity for the
  // readers that follow up to a few chunks; the room of a longer one is
  // |share_| of |budget_|, and goes when the line has been handed out.
  std::string carry_;
  std::unique_ptr<LongLineBudget> own_budget_;  // When none was lent.
  LongLineBudget& budget_;
  LongLineBudget::Share share_;
};

class LineReader {
 public:
  /// Small enough that a chunk and its block index stay in the core's cache
  /// while its lines are worked on, also with two workers on each core.
  static constexpr std::size_t kDefaultChunkSize = 32 * 1024;

  /// Reads |file| from its current position to its end. Borrows |file| and
  /// |code_page|; both must outlive the reader.
  LineReader(ReadableFile& file, const CodePage& code_page,
             std::size_t chunk_size = kDefaultChunkSize);
  /// Reads the lines of |file| that start in |range|, with ReadAt.
  LineReader(ReadableFile& file, const CodePage& code_page,
             std::size_t chunk_size, ByteRange range);
  /// The same, reading into |buffer|, which must outlive the reader and
  /// serve no other reader meanwhile.
  LineReader(ReadableFile& file, const CodePage& code_page, LineBuffer& buffer);
  LineReader(ReadableFile& file, const CodePage& code_page, LineBuffer& buffer,
             ByteRange range);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  /// Gives back the room of a long line still held.
  ~LineReader();

  /// Reads the next line without its break into |line|, which stays valid
  /// until the next call. Returns false at the end. With |ascii|, also says
  /// whether every byte of the line is below 0x80 (found in the same scan).
  bool ReadLine(std::string_view& line, bool* ascii = nullptr) {
    // The common case, a line that ends inside the current chunk with
    // nothing pending from before, is handled inline; the rest goes the
    // long way.
    if (plain_ && LinesInChunk<Lines::kFirst>(
                      [&](std::string_view l, const LineFacts& facts) {
                        line = l;
                        facts_ = facts;
                      })) {
      if (ascii != nullptr)
        *ascii = facts_.ascii;
      return true;
    }
    return ReadLineSlow(line, ascii);
  }

  /// Calls |visit|(line, facts) for every line still to come, in order,
  /// with what ReadLine() and facts() would give for it. The
  /// lines that end inside one chunk are handed out in a loop of its own,
  /// which keeps the reader's state out of memory while |visit| runs. If
  /// |visit| throws, the reader must not be used again.
  template <typename Visit>
  void ForEachLine(Visit&& visit);

  /// As ForEachLine, except where the lines that end inside one chunk hold
  /// bytes beyond ASCII: those come as one run, |visit_run|(text, lines),
  /// where |text| is the |lines| lines with the break after each but the
  /// last. Meant for a caller that converts every line with a conversion
  /// that keeps breaks as they are: the run converts at once, which is
  /// cheaper than line by line. |text| stays valid until |visit_run|
  /// returns.
  template <typename Visit, typename VisitRun>
  void ForEachLineOrRun(Visit&& visit, VisitRun&& visit_run);

  /// What is known of the line last read. Valid until the next call.
  const LineFacts& facts() const { return facts_; }

  /// Makes a line that grows past |bytes|, which must be at least the
  /// chunk size, end the reading as a failed read would, with
  /// line_too_long() set; 0: no limit.
  void LimitLineLength(std::uint64_t bytes) {
    max_line_ = bytes != 0 ? bytes : UINT64_MAX;
  }
  /// Whether the reading ended at a line longer than the limit.
  bool line_too_long() const { return line_too_long_; }

  /// True once a read has failed (the reader then behaves as at the end).
  bool read_failed() const { return read_failed_; }
  /// The failure of that read.
  std::error_code read_error() const { return read_error_; }

 private:
  LineReader(ReadableFile& file, const CodePage& code_page,
             std::unique_ptr<LineBuffer> owned, LineBuffer* lent,
             std::uint64_t first_offset);
  // The buffer a reader reads into: the one lent to it, else its own.
  static LineBuffer& BufferOf(LineBuffer* lent,
                              const std::unique_ptr<LineBuffer>& owned) {
    return lent != nullptr ? *lent : *owned;
  }
  void StartAt(ByteRange range);
  // Where a reader of |range| reads first.
  static std::uint64_t FirstOffset(ByteRange range);
  /// How LinesInChunk hands out lines: each, only the first, or all as one
  /// run.
  enum class Lines { kEach, kFirst, kRun };
  /// While |plain_|: hands the lines that end inside the current chunk to
  /// |visit| as |kHow| says, and says whether there was one.
  template <Lines kHow, typename Visit>
  bool LinesInChunk(Visit&& visit);
  /// LinesInChunk, told with |kAscii| that the chunk holds only ASCII: its
  /// loop then keeps fewer values live.
  template <Lines kHow, bool kAscii, typename Visit>
  bool LinesInChunkOf(Visit&& visit);
  /// ForEachLine, and with |kRuns| ForEachLineOrRun.
  template <bool kRuns, typename Visit, typename VisitRun>
  void VisitLines(Visit&& visit, VisitRun&& visit_run);
  /// Refills the buffer; returns false at the end of the file.
  bool Fill();
  bool ReadLineSlow(std::string_view& line, bool* ascii);
  bool ReadNext(std::string_view& line, bool& high);
  // Appends [from, to) to the carried line, with room from the budget when
  // the line outgrows a few chunks.
  void Carry(const char* from, const char* to) {
    const auto n = static_cast<std::size_t>(to - from);
    // Every line longer than a chunk is carried, so the limit, which is
    // no shorter, needs checking here only.
    if (carry_.size() + n > max_line_)
      return StopAtLongLine();
    if (carry_.size() + n > carry_.capacity())
      GrowCarry(carry_.size() + n);
    carry_.append(from, n);
  }
  void GrowCarry(std::size_t bytes);
  // Ends the reading as a failed read, for a line past |max_line_|.
  void StopAtLongLine();
  // Frees the room of a long carried line and gives it back to the budget.
  void DropLongCarry();
  std::size_t IndexOf(const char* p) const {
    return static_cast<std::size_t>(p - buffer_);
  }
  std::uint64_t OffsetOf(const char* p) const {
    return buffer_offset_ + static_cast<std::uint64_t>(p - buffer_);
  }

  ReadableFile& file_;
  const CodePage& code_page_;
  std::unique_ptr<LineBuffer> owned_;  // When no buffer was lent.
  char* const buffer_;
  const std::size_t capacity_;
  BlockIndex& index_;  // Of the chunk in the buffer.
  // While |plain_|: the first break at or after pos_, as an index into the
  // break list, and the number of TABs before pos_.
  std::size_t next_mark_ = 0;
  std::size_t next_tab_ = 0;
  LineFacts facts_;
  const bool check_pairs_;  // Whether the index checks 936 pairs.
  // Set by ForEachLineOrRun: a chunk that follows one with bytes beyond
  // ASCII is likely to be handed out as a run too, so its index leaves the
  // TABs out (the run's own index finds them).
  bool runs_ = false;
  bool last_chunk_high_ = false;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  bool positional_ = false;          // Reads with ReadAt.
  std::uint64_t buffer_offset_ = 0;  // File offset of buffer_[0].
  std::uint64_t next_offset_ = 0;    // Where the next ReadAt starts.
  std::uint64_t range_end_ = ByteRange::kToEnd;
  std::string& carry_;  // A line that crosses chunks: the buffer's.
  LineBuffer& line_buffer_;
  bool carry_returned_ = false;  // |carry_| was the last line handed out.
  bool at_start_ = true;
  bool plain_ = false;       // No state is pending: the inline path may run.
  bool first_line_ = false;  // The next line is the file's first.
  bool skip_first_line_ = false;  // It belongs to the range before.
  bool discard_ = false;          // Passing over that line.
  bool skip_lf_ = false;          // The last line ended at a CR.
  bool eof_ = false;
  bool read_failed_ = false;
  std::error_code read_error_;
  std::uint64_t max_line_ = UINT64_MAX;
  bool line_too_long_ = false;
};

template <LineReader::Lines kHow, typename Visit>
bool LineReader::LinesInChunk(Visit&& visit) {
  if constexpr (kHow == Lines::kEach) {
    if (!index_.any_high())
      return LinesInChunkOf<kHow, true>(visit);
  }
  return LinesInChunkOf<kHow, false>(visit);
}

template <LineReader::Lines kHow, bool kAscii, typename Visit>
bool LineReader::LinesInChunkOf(Visit&& visit) {
  // The reader's state is copied into locals for the loop and written back
  // after it: |visit| may store through pointers the compiler cannot tell
  // from the members.
  const char* const base = buffer_;
  const char* const end = end_;
  const BreakMark* const marks = index_.break_marks();
  const std::uint64_t* const tab_bits = index_.tab_bits();
  const std::uint64_t* const high = index_.high_bits();
  const bool any_high = !kAscii && index_.any_high();
  // A chunk with no broken pair has only well-formed lines: no line needs
  // a look at its bits. A pair breaks only after a lead byte, which is
  // beyond ASCII.
  const bool pairs_checked = index_.broken_pair_bits() != nullptr;
  const std::uint64_t* const broken =
      !kAscii && index_.any_broken_pair() ? index_.broken_pair_bits() : nullptr;
  const auto stop = static_cast<std::uint32_t>(end - base);
  // Lines must start before the range's end.
  std::uint64_t start_limit = UINT64_MAX;
  if (range_end_ != ByteRange::kToEnd) {
    start_limit = range_end_ > buffer_offset_ ? range_end_ - buffer_offset_ : 0;
  }
  // The next mark, as a pointer: one register, no index to scale.
  const BreakMark* m = marks + next_mark_;
  std::size_t t = next_tab_;
  const char* pos = pos_;
  bool cr_at_end = false;
  bool any = false;
  [[maybe_unused]] const char* const run_start = pos;
  [[maybe_unused]] std::size_t run_end = 0;
  [[maybe_unused]] std::size_t run_lines = 0;
  // After a line, the next one starts just past the last mark passed, so
  // both ends of the loop are one mark to stop at: the end mark, or the
  // mark after the first at or past the byte before the range's end,
  // whichever comes first. The first line is checked as it stands.
  if (m->at == stop || static_cast<std::size_t>(pos - base) >= start_limit)
    return false;
  const BreakMark* m_stop = marks + index_.breaks();
  if constexpr (kHow != Lines::kFirst) {
    if (start_limit != UINT64_MAX) {
      m_stop =
          std::min(m_stop, marks + index_.FirstBreakFrom(start_limit - 1) + 1);
    }
  }
  for (;;) {
    const BreakMark mark = *m;
    const auto from = static_cast<std::size_t>(pos - base);
    const char* const brk = base + mark.at;
    const std::size_t tabs_in_line = mark.tabs_before - t;
    t = mark.tabs_before;
    ++m;
    const PastBreak past = SkipBreak(brk, end);
    // A CR LF pair has a mark for each byte.
    if (past.next != brk + 1)
      ++m;
    pos = past.next;
    if (past.cr_at_end)
      cr_at_end = true;
    if constexpr (kHow == Lines::kRun) {
      run_end = mark.at;
      ++run_lines;
    } else {
      // Made afresh for each line, so that the compiler may keep it in
      // registers unless |visit| takes a copy.
      LineFacts facts;
      facts.ascii = !any_high || !AnyBitIn(high, from, mark.at);
      facts.pairs_checked = pairs_checked;
      // The break is checked too: it may stand where a trail should.
      facts.pairs_ok = broken != nullptr ? !AnyBitIn(broken, from, mark.at + 1)
                                         : pairs_checked;
      facts.tabs = {tab_bits, from, tabs_in_line};
      // A block index covers under 2^31 bytes, so the line's length fits
      // in 31 bits; the mask says so to the compiler, which then drops
      // |visit|'s checks for longer records.
      const std::size_t length = (mark.at - from) & 0x7FFFFFFF;
      visit(std::string_view(base + from, length),
            static_cast<const LineFacts&>(facts));
    }
    any = true;
    if (kHow == Lines::kFirst || cr_at_end || m >= m_stop)
      break;
  }
  if constexpr (kHow == Lines::kRun) {
    if (any) {
      visit(std::string_view(run_start, static_cast<std::size_t>(
                                            base + run_end - run_start)),
            run_lines);
    }
  }
  pos_ = pos;
  next_mark_ = static_cast<std::size_t>(m - marks);
  next_tab_ = t;
  if (cr_at_end) {
    skip_lf_ = true;
    plain_ = false;
  }
  return any;
}

template <bool kRuns, typename Visit, typename VisitRun>
void LineReader::VisitLines(Visit&& visit, VisitRun&& visit_run) {
  if constexpr (kRuns)
    runs_ = true;
  for (;;) {
    if (plain_) {
      // A chunk indexed without its TABs goes as a run even if it is all
      // ASCII: the run's index has them.
      bool as_run = false;
      if constexpr (kRuns) {
        as_run = index_.tab_bits() == nullptr ||
                 (index_.any_high() &&
                  AnyBitIn(index_.high_bits(), IndexOf(pos_), IndexOf(end_)));
        if (as_run)
          LinesInChunk<Lines::kRun>(visit_run);
      }
      if (!as_run)
        LinesInChunk<Lines::kEach>(visit);
    }
    std::string_view line;
    if (!ReadLineSlow(line, nullptr))
      return;
    visit(line, static_cast<const LineFacts&>(facts_));
  }
}

template <typename Visit>
void LineReader::ForEachLine(Visit&& visit) {
  VisitLines<false>(visit, [](std::string_view, std::size_t) {});
}

template <typename Visit, typename VisitRun>
void LineReader::ForEachLineOrRun(Visit&& visit, VisitRun&& visit_run) {
  VisitLines<true>(visit, visit_run);
}

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_LINE_READER_H_
