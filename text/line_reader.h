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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "text/block_index.h"
#include "text/codepage.h"

namespace subscount {

/// Byte offsets [begin, end) of a file; end = kToEnd reads on to the end.
struct ByteRange {
  static constexpr std::uint64_t kToEnd = UINT64_MAX;
  std::uint64_t begin = 0;
  std::uint64_t end = kToEnd;
};

class LineReader {
 public:
  /// Small enough that a chunk and its block index stay in the processor's
  /// cache while its lines are worked on: 32 KiB read about a third faster
  /// than 256 KiB on the kernel benchmarks and the file counts.
  static constexpr std::size_t kDefaultChunkSize = 32 * 1024;

  /// Reads |file| from its current position to its end. Borrows |file| and
  /// |code_page|; both must outlive the reader.
  LineReader(ReadableFile& file, const CodePage& code_page,
             std::size_t chunk_size = kDefaultChunkSize);
  /// Reads the lines of |file| that start in |range|, with ReadAt.
  LineReader(ReadableFile& file, const CodePage& code_page,
             std::size_t chunk_size, ByteRange range);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  /// Reads the next line without its break into |line|, which stays valid
  /// until the next call. Returns false at the end. With |ascii|, also says
  /// whether every byte of the line is below 0x80 (found in the same scan).
  bool ReadLine(std::string_view& line, bool* ascii = nullptr) {
    // The common case, a line that ends inside the current chunk with
    // nothing pending from before, is handled here; the rest goes the
    // long way.
    if (plain_) {
      const std::size_t from = IndexOf(pos_);
      const std::size_t stop = IndexOf(end_);
      const std::size_t at = NextSetBit(bits_.breaks, from, stop);
      if (at != stop &&
          (range_end_ == ByteRange::kToEnd || OffsetOf(pos_) < range_end_)) {
        const char* brk = buffer_.get() + at;
        line = std::string_view(pos_, at - from);
        tab_index_ = {bits_.tabs, from};
        if (ascii != nullptr)
          *ascii = !AnyBitIn(bits_.high, from, at);
        pos_ = brk + 1;
        if (*brk == '\r') {
          if (pos_ == end_) {
            skip_lf_ = true;
            plain_ = false;
          } else if (*pos_ == '\n') {
            ++pos_;
          }
        }
        return true;
      }
    }
    return ReadLineSlow(line, ascii);
  }

  /// Where the TABs of the line last read are, when it lies whole in one
  /// chunk; words is null otherwise. Valid until the next call.
  SeparatorIndex tab_index() const { return tab_index_; }

  /// True once a read has failed (the reader then behaves as at the end).
  bool read_failed() const { return read_failed_; }
  /// The failure of that read.
  std::error_code read_error() const { return read_error_; }

 private:
  /// Refills the buffer; returns false at the end of the file.
  bool Fill();
  bool ReadLineSlow(std::string_view& line, bool* ascii);
  bool ReadNext(std::string_view& line, bool& high);
  std::size_t IndexOf(const char* p) const {
    return static_cast<std::size_t>(p - buffer_.get());
  }
  std::uint64_t OffsetOf(const char* p) const {
    return buffer_offset_ + static_cast<std::uint64_t>(p - buffer_.get());
  }

  ReadableFile& file_;
  const CodePage& code_page_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::unique_ptr<std::uint64_t[]> bit_words_;  // The chunk's block index.
  BlockBits bits_;
  BuildBlockBitsFn build_bits_;
  SeparatorIndex tab_index_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  bool positional_ = false;          // Reads with ReadAt.
  std::uint64_t buffer_offset_ = 0;  // File offset of buffer_[0].
  std::uint64_t next_offset_ = 0;    // Where the next ReadAt starts.
  std::uint64_t range_end_ = ByteRange::kToEnd;
  std::string carry_;  // A line that crosses chunks; keeps its capacity.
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
};

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_LINE_READER_H_
