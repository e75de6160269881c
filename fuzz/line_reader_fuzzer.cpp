// Differential target: LineReader against a reference splitter.
//
// The input chooses the code page (which decides the byte-order mark that
// is skipped), the reader's chunk size, the sizes the fake file hands out
// on each read, optionally the offset from which reads fail, and whether
// the file is read whole (Read) or in byte ranges that tile it (ReadAt, one
// reader per range); the rest is the file.
//
// The reference splits the bytes before the failing offset by the rules
// alone: a line ends at LF, at CR LF or at a lone CR, text after the last
// break is a line, and a leading mark of the code page is dropped. A line
// starts at offset 0 or right after a break; a range reader yields the
// lines that start in its range, so the readers of a tiling yield every
// line once, in order. Each line's "all ASCII" flag and, where the reader gives
// one, its TAB index are checked against the line's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/simd_targets.h"
#include "platform/file_system.h"
#include "text/codepage.h"
#include "text/line_reader.h"

namespace {

using subscount::fuzz::Show;

// Hands out |content| in pieces of the given sizes, in turn; every read
// from |fail_at| on fails when |fail| is set.
class ChoppyFile final : public subscount::ReadableFile {
 public:
  ChoppyFile(std::string_view content, std::vector<std::size_t> sizes,
             bool fail, std::size_t fail_at)
      : content_(content),
        sizes_(std::move(sizes)),
        fail_(fail),
        fail_at_(fail_at) {}

  std::size_t Read(char* buffer, std::size_t size,
                   std::error_code& error) override {
    std::size_t n = ReadAt(pos_, buffer, size, error);
    pos_ += n;
    return n;
  }

  std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size,
                     std::error_code& error) override {
    FUZZ_CHECK("zero-read", size > 0, "a read asked for no bytes");
    ++reads_;
    std::size_t end = fail_ ? fail_at_ : content_.size();
    if (fail_ && offset >= fail_at_) {
      error = std::make_error_code(std::errc::io_error);
      return 0;
    }
    if (offset >= end)
      return 0;
    std::size_t n = std::min(size, end - static_cast<std::size_t>(offset));
    if (!sizes_.empty())
      n = std::min(n, sizes_[reads_ % sizes_.size()]);
    std::copy_n(content_.data() + offset, n, buffer);
    return n;
  }

  std::uint64_t size() const override { return content_.size(); }

 private:
  std::string_view content_;
  std::vector<std::size_t> sizes_;
  bool fail_;
  std::size_t fail_at_;
  std::size_t pos_ = 0;
  std::size_t reads_ = 0;
};

struct RefLine {
  std::size_t start;  // Offset in the file of the line's first byte.
  std::string text;
};

std::vector<RefLine> ReferenceLines(std::string_view data,
                                    std::string_view bom) {
  std::size_t skip = 0;
  if (!bom.empty() && data.substr(0, bom.size()) == bom)
    skip = bom.size();
  std::vector<RefLine> lines;
  std::size_t start = 0;
  std::string current;
  bool open = false;
  for (std::size_t i = skip; i < data.size(); ++i) {
    char c = data[i];
    if (c == '\n' || c == '\r') {
      lines.push_back({start, current});
      current.clear();
      open = false;
      if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
        ++i;
      start = i + 1;
    } else {
      current.push_back(c);
      open = true;
    }
  }
  if (open)
    lines.push_back({start, current});
  return lines;
}

// Whether every lead byte of |line| (0x81..0xFE) has a trail byte
// (0x40..0x7E, 0x80..0xFE) after it, reading from the start.
bool WellFormed936(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x81 || c > 0xFE)
      continue;
    if (i + 1 == line.size())
      return false;
    const auto t = static_cast<unsigned char>(line[++i]);
    if (t < 0x40 || t == 0x7F || t == 0xFF)
      return false;
  }
  return true;
}

// Reads every line of |reader| and checks it against want[next...], the
// lines expected from it; returns how many it read.
std::size_t ReadAndCompare(subscount::LineReader& reader,
                           const std::vector<RefLine>& want, std::size_t next,
                           std::size_t stop, const std::string& where) {
  std::size_t n = next;
  // Checks the next line's bytes; false if there should be none.
  auto check_bytes = [&](std::string_view line) {
    FUZZ_CHECK("extra-line", n < stop,
               "extra line " + Show(line) + " after line " + std::to_string(n) +
                   where);
    if (n >= stop)
      return false;
    FUZZ_CHECK("line-bytes", line == want[n].text,
               "line " + std::to_string(n) + " is " + Show(line) +
                   ", expected " + Show(want[n].text) + where);
    return true;
  };
  auto check = [&](std::string_view line, const subscount::LineFacts& facts) {
    const bool ascii = facts.ascii;
    const subscount::SeparatorIndex& tabs = facts.tabs;
    if (!check_bytes(line))
      return;
    bool all_ascii = std::all_of(line.begin(), line.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    });
    FUZZ_CHECK("ascii-flag", ascii == all_ascii,
               "ASCII flag wrong for line " + Show(line) + where);
    if (facts.pairs_checked) {
      // The scan's verdict on the line's 936 pairs is the byte-wise one.
      FUZZ_CHECK("pairs-flag", facts.pairs_ok == WellFormed936(line),
                 "936 pair check wrong for line " + Show(line) + where);
    }
    if (tabs.bits != nullptr) {
      // The marks over the line's bytes are its TABs, and the count says
      // how many.
      std::size_t k = 0;
      for (std::size_t i = 0; i < line.size(); ++i) {
        const std::size_t bit = tabs.base + i;
        const bool marked = (tabs.bits[bit >> 6] >> (bit & 63)) & 1;
        FUZZ_CHECK("tab-index", marked == (line[i] == '\t'),
                   "TAB marks wrong at byte " + std::to_string(i) +
                       " of line " + Show(line) + where);
        if (line[i] != '\t')
          continue;
        FUZZ_CHECK("tab-index", k < tabs.count,
                   "TAB index counts fewer than the TAB at byte " +
                       std::to_string(i) + " of line " + Show(line) + where);
        ++k;
      }
      FUZZ_CHECK("tab-index", k == tabs.count,
                 "TAB index has " + std::to_string(tabs.count) +
                     " TABs for line " + Show(line) + where);
    }
    ++n;
  };
  reader.ForEachLine(check);
  std::size_t after_end = 0;
  reader.ForEachLine(
      [&](std::string_view, const subscount::LineFacts&) { ++after_end; });
  FUZZ_CHECK("line-after-end", after_end == 0, "a line after the end" + where);
  return n - next;
}

}  // namespace

namespace {

int CheckInput(const std::uint8_t* data, std::size_t size) {
  subscount::fuzz::FuzzInput in(data, size);
  const std::size_t flags = in.InRange(0, 255);
  const subscount::CodePage& code_page =
      (flags & 1) != 0 ? subscount::Utf8CodePage() : subscount::Cp936CodePage();
  const bool fail = (flags & 2) != 0;
  const bool ranged = (flags & 4) != 0;
  const bool last_to_end = (flags & 8) != 0;
  std::size_t chunk = (flags & 16) != 0 ? in.InRange(1, 8) : in.InRange(1, 300);
  std::vector<std::size_t> sizes(in.InRange(0, 8));
  for (std::size_t& s : sizes) s = in.InRange(1, 9);
  std::size_t fail_at = in.InRange(0, 65535);
  std::vector<std::size_t> cuts(ranged ? in.InRange(0, 6) : 0);
  for (std::size_t& c : cuts) c = in.InRange(1, 65535);
  std::string content = in.Rest();
  fail_at = std::min(fail_at, content.size());

  std::string_view delivered(content);
  if (fail)
    delivered = delivered.substr(0, fail_at);
  std::vector<RefLine> want = ReferenceLines(delivered, code_page.bom());
  ChoppyFile file(content, sizes, fail, fail_at);
  std::string where = std::string(" in ") + Show(delivered) + " (" +
                      std::string(code_page.name()) + ", chunk " +
                      std::to_string(chunk);

  if (!ranged) {
    where += ")";
    subscount::LongLineBudget budget(subscount::LongLineBudget::kProcessBytes);
    subscount::LineBuffer buffer(chunk, budget);
    subscount::LineReader reader(file, code_page, buffer);
    std::size_t n = ReadAndCompare(reader, want, 0, want.size(), where);
    FUZZ_CHECK("line-count", n == want.size(),
               std::to_string(n) + " lines, expected " +
                   std::to_string(want.size()) + where);
    FUZZ_CHECK("read-failed-flag", reader.read_failed() == fail,
               "read_failed() is wrong" + where);
    return 0;
  }

  // Ranges [b0, b1), [b1, b2), ... over the file, the last one to the end
  // (or ending at the file's size).
  std::vector<std::uint64_t> bounds{0};
  for (std::size_t c : cuts) {
    if (content.empty())
      break;
    bounds.push_back(c % content.size());
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  for (std::uint64_t b : bounds) where += " " + std::to_string(b);
  where += last_to_end ? "..)" : ".." + std::to_string(content.size()) + ")";
  std::size_t next = 0;
  for (std::size_t r = 0; r < bounds.size(); ++r) {
    subscount::ByteRange range;
    range.begin = bounds[r];
    if (r + 1 < bounds.size()) {
      range.end = bounds[r + 1];
    } else if (!last_to_end) {
      range.end = std::max<std::uint64_t>(content.size(), range.begin + 1);
    }
    std::size_t stop = next;
    while (stop < want.size() && want[stop].start < range.end) ++stop;
    subscount::LongLineBudget budget(subscount::LongLineBudget::kProcessBytes);
    subscount::LineBuffer buffer(chunk, budget);
    subscount::LineReader reader(file, code_page, buffer, range);
    std::size_t n = ReadAndCompare(reader, want, next, stop,
                                   where + " range " + std::to_string(r));
    FUZZ_CHECK("range-line-count", next + n == stop,
               "range " + std::to_string(r) + " gave " + std::to_string(n) +
                   " lines, expected " + std::to_string(stop - next) + where);
    next = stop;
  }
  FUZZ_CHECK("line-count", next == want.size(),
             "the ranges gave " + std::to_string(next) + " lines, expected " +
                 std::to_string(want.size()) + where);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  return subscount::fuzz::ForEachSimdTarget(
      [&] { return CheckInput(data, size); });
}
