// Differential target: SplitToList against a reference splitter.
//
// The input chooses a delimiter of 0 to 3 bytes, the KeepEmpty and
// TrimItems flags, the source's code page and the default multibyte code
// page; the rest is the source. Each input is split twice into the same
// list (other flags first), so a list whose slots are reused must give the
// same pieces as a fresh one. With a one-byte delimiter the second split
// may also get an index of where the delimiter occurs, as the line reader
// hands it over: the bits of the text at an offset inside words whose other
// bits (the bytes before and after the text in its block) are set or clear
// at random; only the text's own bits may count. The reference cuts at every
// occurrence of the delimiter from left to right (an empty one is never found),
// drops empty pieces unless KeepEmpty, and with TrimItems decodes each piece,
// drops characters up to U+0020 at both ends and encodes the rest in the
// default code page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/simd_targets.h"
#include "parsing/field_splitter.h"
#include "report/errors.h"
#include "text/block_index.h"
#include "text/codepage.h"
#include "text/wide_text.h"

namespace {

using subscount::CodePage;
using subscount::MultiByteList;
using subscount::MultiByteView;
using subscount::fuzz::Show;

struct Piece {
  std::string bytes;
  const CodePage* code_page;
};

std::vector<Piece> Reference(std::string_view text, const CodePage* text_cp,
                             std::string_view delimiter, bool keep_empty,
                             bool trim, const CodePage& target) {
  std::vector<std::string> raw;
  if (delimiter.empty()) {
    raw.emplace_back(text);
  } else {
    std::size_t start = 0;
    for (;;) {
      std::size_t hit = std::string_view::npos;
      for (std::size_t i = start; i + delimiter.size() <= text.size(); ++i) {
        if (text.compare(i, delimiter.size(), delimiter) == 0) {
          hit = i;
          break;
        }
      }
      if (hit == std::string_view::npos)
        break;
      raw.emplace_back(text.substr(start, hit - start));
      start = hit + delimiter.size();
    }
    raw.emplace_back(text.substr(start));
  }
  std::vector<Piece> out;
  for (const std::string& piece : raw) {
    if (piece.empty() && !keep_empty)
      continue;
    if (!trim) {
      out.push_back({piece, text_cp});
      continue;
    }
    std::u16string wide;
    text_cp->Decode(piece, wide);
    std::size_t first = 0;
    std::size_t last = wide.size();
    while (first < last && wide[first] <= u' ') ++first;
    while (last > first && wide[last - 1] <= u' ') --last;
    std::string bytes;
    target.Encode(std::u16string_view(wide).substr(first, last - first), bytes);
    out.push_back({bytes, &target});
  }
  return out;
}

void SplitAndCompare(MultiByteView source, std::string_view delimiter,
                     MultiByteList& list, bool keep_empty, bool trim,
                     const CodePage& target,
                     const subscount::SeparatorIndex* index = nullptr) {
  subscount::SplitToList(source, {delimiter, source.code_page}, &list,
                         keep_empty, trim, target, index);
  std::vector<Piece> want = Reference(source.bytes, source.code_page, delimiter,
                                      keep_empty, trim, target);
  std::string where =
      " splitting " + Show(source.bytes) + " at " + Show(delimiter) +
      (keep_empty ? " keep" : "") + (trim ? " trim" : "") +
      (index != nullptr ? " indexed from " + std::to_string(index->base) : "");
  FUZZ_CHECK("piece-count", list.size() == want.size(),
             std::to_string(list.size()) + " pieces, expected " +
                 std::to_string(want.size()) + where);
  const char* begin = source.bytes.data();
  const char* end = begin + source.bytes.size();
  for (std::size_t i = 0; i < want.size() && i < list.size(); ++i) {
    MultiByteView got = list[i];
    FUZZ_CHECK("piece-bytes", got.bytes == want[i].bytes,
               "piece " + std::to_string(i) + " is " + Show(got.bytes) +
                   ", expected " + Show(want[i].bytes) + where);
    FUZZ_CHECK(
        "piece-code-page", got.code_page == want[i].code_page,
        "piece " + std::to_string(i) + " has the wrong code page" + where);
    if (!trim && !got.bytes.empty()) {
      FUZZ_CHECK("piece-view",
                 got.bytes.data() >= begin &&
                     got.bytes.data() + got.bytes.size() <= end,
                 "an untrimmed piece is not a view of the source" + where);
    }
  }
  // Out of order too: a list that finds its pieces step by step must not
  // depend on the order they are asked for in.
  for (std::size_t i = std::min(want.size(), list.size()); i-- > 0;) {
    FUZZ_CHECK("piece-bytes", list[i].bytes == want[i].bytes,
               "piece " + std::to_string(i) + " asked for last to first is " +
                   Show(list[i].bytes) + ", expected " + Show(want[i].bytes) +
                   where);
  }
}

}  // namespace

namespace {

int CheckInput(const std::uint8_t* data, std::size_t size) {
  subscount::fuzz::FuzzInput in(data, size);
  std::size_t flags = in.InRange(0, 255);
  std::string delimiter = in.Bytes(flags & 3);
  bool keep_empty = (flags & 4) != 0;
  bool trim = (flags & 8) != 0;
  const CodePage* source_cp = (flags & 16) != 0 ? &subscount::Utf8CodePage()
                                                : &subscount::Cp936CodePage();
  const subscount::CodePage& default_code_page =
      (flags & 32) != 0 ? subscount::Utf8CodePage()
                        : subscount::Cp936CodePage();
  bool null_empty = (flags & 64) != 0;
  bool indexed = (flags & 128) != 0 && delimiter.size() == 1;
  std::size_t first_bit = in.InRange(0, 200);
  std::size_t junk = in.InRange(0, 255);
  std::string text = in.Rest();

  MultiByteView source{text, source_cp};
  // An empty source may also come as a view of no storage at all (not
  // while that recorded finding is tolerated: the sanitizer would stop).
  if (text.empty() && null_empty && !subscount::fuzz::Known("null-source")) {
    source.bytes = std::string_view();
  }

  MultiByteList list;
  SplitAndCompare(source, delimiter, list, !keep_empty, !trim,
                  default_code_page);
  if (indexed) {
    // The separators as a block index marks them: bits from a base that
    // the text need not start at, with other marks before and after the
    // text that the index leaves out.
    const std::size_t end_bit = first_bit + text.size();
    std::vector<std::uint64_t> bits(subscount::WordsFor(end_bit + 8) + 1, 0);
    auto set = [&](std::size_t bit) { bits[bit >> 6] |= 1ull << (bit & 63); };
    for (std::size_t k = 0; k < first_bit; ++k) {
      if ((junk >> (k % 8)) & 1)
        set(k);
    }
    for (std::size_t k = 0; k < junk / 32; ++k) set(end_bit + k);
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == delimiter[0]) {
        set(first_bit + i);
        ++count;
      }
    }
    subscount::SeparatorIndex index{bits.data(), first_bit, count};
    SplitAndCompare(source, delimiter, list, keep_empty, trim,
                    default_code_page, &index);
    // The same list again, for the text without its first byte: nothing of
    // the last cut may carry over.
    if (!text.empty()) {
      const bool first_marked = text[0] == delimiter[0];
      subscount::SeparatorIndex rest{bits.data(), first_bit + 1,
                                     count - (first_marked ? 1 : 0)};
      SplitAndCompare({std::string_view(text).substr(1), source_cp}, delimiter,
                      list, keep_empty, trim, default_code_page, &rest);
    }
  } else {
    SplitAndCompare(source, delimiter, list, keep_empty, trim,
                    default_code_page);
  }

  bool raised = false;
  try {
    subscount::SplitToList(source, {delimiter, source_cp}, nullptr, keep_empty,
                           trim, default_code_page);
  } catch (const subscount::AssertionError&) {
    raised = true;
  }
  FUZZ_CHECK("null-list", raised, "a null list did not raise AssertionError");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  return subscount::fuzz::ForEachSimdTarget(
      [&] { return CheckInput(data, size); });
}
