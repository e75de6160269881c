#include "parsing/field_splitter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/errors.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

const CodePage& CodePageOf(CodePageId id) {
  if (id == kCp936)
    return Cp936CodePage();
  if (id == kCpUtf8)
    return Utf8CodePage();
  if (id == SystemAnsiCodePage().id())
    return SystemAnsiCodePage();
  return DefaultMultiByteCodePage();
}

void AddPiece(MultiByteList& list, MultiByteView piece, bool trim) {
  if (!trim) {
    list.Add(piece);
    return;
  }
  std::u16string wide;
  CodePageOf(piece.code_page).Decode(piece.bytes, wide);
  std::size_t first = 0;
  std::size_t last = wide.size();
  while (first < last && wide[first] <= u' ') ++first;
  while (last > first && wide[last - 1] <= u' ') --last;
  const CodePage& target = DefaultMultiByteCodePage();
  std::string bytes;
  target.Encode(std::u16string_view(wide).substr(first, last - first), bytes);
  list.AddCopy(bytes, target.id());
}

// The next occurrence of |delimiter| in |text| from |from|, or npos.
std::size_t FindDelimiter(std::string_view text, std::string_view delimiter,
                          std::size_t from) {
  if (delimiter.size() == 1) {
    const void* hit =
        std::memchr(text.data() + from, delimiter[0], text.size() - from);
    return hit == nullptr ? std::string_view::npos
                          : static_cast<const char*>(hit) - text.data();
  }
  return text.find(delimiter, from);
}

// The common case, one separator byte and no trimming: every piece is a view
// of the source, and the separators of 16 bytes are found with one compare.
void SplitAtByte(MultiByteView source, char delimiter, MultiByteList& list,
                 bool keep_empty) {
  const char* const text = source.bytes.data();
  const std::size_t size = source.bytes.size();
  std::size_t start = 0;
  auto add = [&](std::size_t hit) {
    if (hit > start || keep_empty) {
      list.Add({std::string_view(text + start, hit - start), source.code_page});
    }
    start = hit + 1;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i d = _mm_set1_epi8(delimiter);
  for (; i + 16 <= size; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, d)));
    while (mask != 0) {
      add(i + static_cast<std::size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
  if (i < size && size >= 16) {
    // The last bytes: load the final 16 again, overlapping what was done,
    // and keep only the new positions.
    __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + size - 16));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, d)));
    mask >>= 16 - (size - i);
    while (mask != 0) {
      add(i + static_cast<std::size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
    i = size;
  }
#endif
  for (; i < size; ++i) {
    if (text[i] == delimiter)
      add(i);
  }
  if (start < size || keep_empty) {
    list.Add({std::string_view(text + start, size - start), source.code_page});
  }
}

// The same, with the separators' positions already known. A text of n
// bytes has at most n + 1 pieces, so the slots are taken up front and
// filled without a check each.
void SplitAtIndexedByte(MultiByteView source, const SeparatorIndex& index,
                        MultiByteList& list, bool keep_empty) {
  const char* const text = source.bytes.data();
  const std::size_t size = source.bytes.size();
  const std::uint64_t* const words = index.words;
  const std::size_t base = index.first_bit;
  const std::size_t end = base + size;
  const CodePageId code_page = source.code_page;
  MultiByteView* out = list.Reserve(size + 1);
  const char* start = text;
  for (std::size_t bit = base; bit < end;) {
    const std::size_t w = bit >> 6;
    std::uint64_t mask = words[w] & (~std::uint64_t{0} << (bit & 63));
    const std::size_t next_word = (w + 1) << 6;
    if (end < next_word)
      mask &= (std::uint64_t{1} << (end & 63)) - 1;
    const char* word_text = text + ((w << 6) - base);
    while (mask != 0) {
      const char* hit = word_text + __builtin_ctzll(mask);
      *out = {std::string_view(start, static_cast<std::size_t>(hit - start)),
              code_page};
      // An empty piece is written and then taken back, without a branch.
      out += keep_empty || hit != start;
      start = hit + 1;
      mask &= mask - 1;
    }
    bit = next_word;
  }
  const char* stop = text + size;
  *out = {std::string_view(start, static_cast<std::size_t>(stop - start)),
          code_page};
  out += keep_empty || stop != start;
  list.Commit(out);
}

}  // namespace

void MultiByteList::Clear() {
  count_ = 0;
  owned_used_ = 0;
}

void MultiByteList::Grow(std::size_t at_least) {
  std::size_t capacity = capacity_ < 8 ? 8 : capacity_ * 2;
  if (capacity < at_least)
    capacity = at_least;
  auto slots = std::make_unique<MultiByteView[]>(capacity);
  for (std::size_t i = 0; i < count_; ++i) slots[i] = slots_[i];
  slots_ = std::move(slots);
  capacity_ = capacity;
}

void MultiByteList::AddCopy(std::string_view bytes, CodePageId code_page) {
  if (owned_used_ == owned_.size())
    owned_.emplace_back();
  std::string& slot = owned_[owned_used_++];
  slot.assign(bytes);
  Add({slot, code_page});
}

void SplitToList(MultiByteView Source, MultiByteView Delimiter,
                 MultiByteList* List, bool KeepEmpty, bool TrimItems,
                 const SeparatorIndex* index) {
  if (List == nullptr)
    throw AssertionError(u"SplitToList: List is null");
  List->Clear();
  if (Delimiter.bytes.size() == 1 && !TrimItems) {
    if (index != nullptr && index->words != nullptr) {
      SplitAtIndexedByte(Source, *index, *List, KeepEmpty);
      return;
    }
    SplitAtByte(Source, Delimiter.bytes[0], *List, KeepEmpty);
    return;
  }
  std::string_view text = Source.bytes;
  std::string_view delimiter = Delimiter.bytes;
  std::size_t start = 0;
  if (!delimiter.empty()) {
    for (;;) {
      std::size_t hit = FindDelimiter(text, delimiter, start);
      if (hit == std::string_view::npos)
        break;
      if (hit > start || KeepEmpty) {
        AddPiece(*List, {text.substr(start, hit - start), Source.code_page},
                 TrimItems);
      }
      start = hit + delimiter.size();
    }
  }
  if (start < text.size() || KeepEmpty) {
    AddPiece(*List, {text.substr(start), Source.code_page}, TrimItems);
  }
}

}  // namespace subscount
