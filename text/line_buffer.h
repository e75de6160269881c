// LineBuffer: what a LineReader reads into. A chunk buffer, the block index
// of the chunk in it, and the line that crosses chunks (CarriedLine). A
// thread that reads one file after another lends the same buffer to each of
// its readers in turn, so that a reader allocates nothing.
#ifndef SUBSCOUNT_TEXT_LINE_BUFFER_H_
#define SUBSCOUNT_TEXT_LINE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "text/block_index.h"
#include "text/long_line_budget.h"

namespace subscount {

/// A line longer than this many chunks is long: its room comes from the
/// LongLineBudget, and whatever a thread's strings grew to for it is freed
/// once it is done. Shorter lines keep the room they made for the next.
inline constexpr std::size_t kLongLineChunks = 4;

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

/// The bytes of a line that crosses chunks, gathered from each. Room for a
/// long line's bytes is taken from |budget|; shorter lines use the room the
/// buffer keeps.
class CarriedLine {
 public:
  CarriedLine(std::size_t long_line, LongLineBudget& budget)
      : long_line_(long_line), budget_(budget) {}
  CarriedLine(const CarriedLine&) = delete;
  CarriedLine& operator=(const CarriedLine&) = delete;
  ~CarriedLine() { Clear(); }

  std::string_view text() const { return text_; }
  bool empty() const { return text_.empty(); }

  /// Appends [from, to).
  void Append(const char* from, const char* to) {
    const auto n = static_cast<std::size_t>(to - from);
    if (text_.size() + n > text_.capacity())
      Grow(text_.size() + n);
    text_.append(from, n);
  }
  /// Starts the line with |text|. REQUIRES: empty().
  void Assign(std::string_view text) { text_.assign(text); }

  /// Empties the line, once it has been handed out. The room of a long line
  /// goes back to the budget.
  void Clear() {
    if (share_.holds_any())
      FreeLongLine();
    else
      text_.clear();
  }
  /// Clear(), for a reader that takes the buffer over: room beyond what
  /// the buffer keeps goes too.
  void Reset() {
    Clear();
    KeepRoomOf(text_, long_line_);
  }

 private:
  void Grow(std::size_t bytes);
  void FreeLongLine();

  const std::size_t long_line_;  // Room kept without the budget.
  LongLineBudget& budget_;
  LongLineBudget::Share share_;  // Of a long line.
  std::string text_;
};

class LineBuffer {
 public:
  /// Chunks a read fills at most: the cost of a read() beside its copy is
  /// spread over this many chunks, each indexed and worked on in turn.
  static constexpr std::size_t kDefaultChunksPerRead = 2;

  /// A long line takes its room from |budget|, which must outlive the
  /// buffer. Each read fills up to |chunks_per_read| chunks.
  LineBuffer(std::size_t chunk_size, LongLineBudget& budget,
             std::size_t chunks_per_read = kDefaultChunksPerRead);
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  std::size_t chunk_size() const { return chunk_size_; }
  /// The most one read fills: a whole number of chunks.
  std::size_t read_size() const { return read_size_; }
  /// Lines longer than this are long (see kLongLineChunks).
  std::size_t long_line() const { return kLongLineChunks * chunk_size_; }

  /// Where to read read_size() bytes that start at |file_offset| of a
  /// file: at the same offset within a page as the file's bytes, since the
  /// kernel's copy stalls where its stores land just ahead of its next loads
  /// in the low twelve address bits.
  char* ReadTo(std::uint64_t file_offset) const {
    return bytes_.get() + file_offset % kAlignment;
  }
  static constexpr std::size_t kAlignment = 4096;

  /// The index of the chunk last read.
  BlockIndex& index() { return index_; }
  /// The line that crosses chunks, kept with its room for the readers that
  /// follow.
  CarriedLine& carried() { return carried_; }

 private:
  struct AlignedDelete {
    void operator()(char* bytes) const {
      ::operator delete[](bytes, std::align_val_t{kAlignment});
    }
  };
  std::size_t chunk_size_;
  std::size_t read_size_;
  std::unique_ptr<char[], AlignedDelete> bytes_;
  BlockIndex index_;
  CarriedLine carried_;
};

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_LINE_BUFFER_H_
