// LineReader: splits a file into lines, reading it in chunks.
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
// One reader is used by one thread.
#ifndef SUBSCOUNT_TEXT_LINE_READER_H_
#define SUBSCOUNT_TEXT_LINE_READER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "text/codepage.h"

namespace subscount {

class LineReader {
 public:
  static constexpr std::size_t kDefaultChunkSize = 256 * 1024;

  /// Borrows |file| and |code_page|; both must outlive the reader.
  LineReader(ReadableFile& file, const CodePage& code_page,
             std::size_t chunk_size = kDefaultChunkSize);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  /// Reads the next line without its break into |line|, which stays valid
  /// until the next call. Returns false at the end of the file.
  bool ReadLine(std::string_view& line);

  /// True once a read has failed (the reader then behaves as at the end).
  bool read_failed() const { return read_failed_; }

 private:
  /// Refills the buffer; returns false at the end of the file.
  bool Fill();

  ReadableFile& file_;
  const CodePage& code_page_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::string carry_;  // A line that crosses chunks; keeps its capacity.
  bool carry_returned_ = false;  // |carry_| was the last line handed out.
  bool at_start_ = true;
  bool skip_lf_ = false;  // The last line ended at a CR.
  bool eof_ = false;
  bool read_failed_ = false;
};

}  // namespace subscount

#endif  // SUBSCOUNT_TEXT_LINE_READER_H_
