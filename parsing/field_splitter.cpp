#include "parsing/field_splitter.h"

#include <cstring>

#include "report/errors.h"
#include "report/messages.h"
#include "text/ascii.h"
#include "text/wide_text.h"

namespace subscount {
namespace {

void AddPiece(MultiByteList& list, MultiByteView piece, bool trim,
              const CodePage& default_code_page) {
  if (!trim) {
    list.Add(piece);
    return;
  }
  std::u16string wide;
  piece.code_page->Decode(piece.bytes, wide);
  std::size_t first = 0;
  std::size_t last = wide.size();
  while (first < last && wide[first] <= u' ') ++first;
  while (last > first && wide[last - 1] <= u' ') --last;
  const CodePage& target = default_code_page;
  std::string bytes;
  target.Encode(std::u16string_view(wide).substr(first, last - first), bytes);
  list.AddCopy(bytes, &target);
}

// The next occurrence of |delimiter| in |text| from |from|, or npos.
std::size_t FindDelimiter(std::string_view text, std::string_view delimiter,
                          std::size_t from) {
  if (from >= text.size())
    return std::string_view::npos;
  if (delimiter.size() == 1) {
    const void* hit =
        std::memchr(text.data() + from, delimiter[0], text.size() - from);
    return hit == nullptr ? std::string_view::npos
                          : static_cast<const char*>(hit) - text.data();
  }
  return text.find(delimiter, from);
}

// Calls |visit| with the offset of every |delimiter| byte in |text|, in
// order: found by memchr, or read from |index| when a block scan marked the
// separators already.
template <typename Visit>
void ForEachSeparator(std::string_view text, char delimiter,
                      const SeparatorIndex* index, Visit visit) {
  if (index != nullptr) {
    index->ForEach(visit);
    return;
  }
  const char* const data = text.data();
  const char* const end = data + text.size();
  for (const char* p = data; p < end; ++p) {
    p = static_cast<const char*>(
        std::memchr(p, delimiter, static_cast<std::size_t>(end - p)));
    if (p == nullptr)
      return;
    visit(static_cast<std::size_t>(p - data));
  }
}

// One separator byte, empty pieces kept, no trimming, and the separators
// still to be found (with them known, SplitToList cuts inline). Each
// separator is stored as its offset.
void CutAtByte(MultiByteView source, char delimiter, MultiByteList& list) {
  // A short record takes room for the most separators it could have (one a
  // byte) and is cut in one pass; a long one is counted first, so that it
  // takes only what it needs.
  constexpr std::size_t kCountFrom = 4096;
  const std::size_t size = source.bytes.size();
  std::size_t room = size;
  if (size >= kCountFrom)
    room = ascii::CountByte(source.bytes, delimiter);
  std::uint32_t* const first =
      list.StartCuts(source.bytes.data(), source.code_page, room);
  list.FinishCuts(ascii::ByteOffsets(source.bytes, delimiter, first),
                  static_cast<std::uint32_t>(size));
}

// One separator byte without the compact form: each piece is a view.
void SplitAtByte(MultiByteView source, char delimiter,
                 const SeparatorIndex* index, MultiByteList& list,
                 bool keep_empty) {
  const std::string_view text = source.bytes;
  std::size_t start = 0;
  ForEachSeparator(text, delimiter, index, [&](std::size_t at) {
    if (at > start || keep_empty)
      list.Add({text.substr(start, at - start), source.code_page});
    start = at + 1;
  });
  if (start < text.size() || keep_empty)
    list.Add({text.substr(start), source.code_page});
}

}  // namespace

void MultiByteList::Clear() {
  count_ = 0;
  owned_used_ = 0;
  cut_count_ = 0;
}

void MultiByteList::Add(MultiByteView piece) {
  if (count_ == capacity_) {
    std::size_t capacity = capacity_ < 8 ? 8 : capacity_ * 2;
    auto slots = std::make_unique<MultiByteView[]>(capacity);
    for (std::size_t i = 0; i < count_; ++i) slots[i] = slots_[i];
    slots_ = std::move(slots);
    capacity_ = capacity;
  }
  slots_[count_++] = piece;
}

void MultiByteList::AddCopy(std::string_view bytes, const CodePage* code_page) {
  if (owned_ == nullptr)
    owned_ = std::make_unique<std::deque<std::string>>();
  if (owned_used_ == owned_->size())
    owned_->emplace_back();
  std::string& slot = (*owned_)[owned_used_++];
  slot.assign(bytes);
  Add({slot, code_page});
}

void MultiByteList::GrowCuts(std::size_t separators) {
  std::size_t capacity = owned_capacity_ < 16 ? 16 : owned_capacity_;
  while (capacity < separators) capacity *= 2;
  // Exactly what a very long record needs, not double: such a record may
  // hold hundreds of millions of pieces.
  if (capacity > 2 * separators)
    capacity = separators;
  owned_separators_.reset();
  owned_separators_ = std::make_unique_for_overwrite<std::uint32_t[]>(capacity);
  owned_capacity_ = capacity;
}

namespace internal {

void ThrowNullList() {
  throw AssertionError(std::u16string(messages::kSplitListIsNull));
}

void SplitToListInGeneral(const MultiByteView& source,
                          const MultiByteView& delimiter, MultiByteList* list,
                          SplitOptions options, const SeparatorIndex* index) {
  const bool keep_empty = options.keep_empty;
  const bool trim_items = options.trim_items;
  const CodePage& default_code_page = *options.default_code_page;
  if (list == nullptr)
    ThrowNullList();
  list->Clear();
  if (delimiter.bytes.size() == 1 && !trim_items) {
    const SeparatorIndex* known =
        index != nullptr && index->bits != nullptr ? index : nullptr;
    // Offsets are kept in 32 bits; a longer record takes the general form.
    if (keep_empty && source.bytes.size() < UINT32_MAX) {
      // With its separators known, SplitToList cuts it inline instead.
      CutAtByte(source, delimiter.bytes[0], *list);
    } else {
      SplitAtByte(source, delimiter.bytes[0], known, *list, keep_empty);
    }
    return;
  }
  std::string_view text = source.bytes;
  std::string_view separator = delimiter.bytes;
  std::size_t start = 0;
  if (!separator.empty()) {
    for (;;) {
      std::size_t hit = FindDelimiter(text, separator, start);
      if (hit == std::string_view::npos)
        break;
      if (hit > start || keep_empty) {
        AddPiece(*list, {text.substr(start, hit - start), source.code_page},
                 trim_items, default_code_page);
      }
      start = hit + separator.size();
    }
  }
  if (start < text.size() || keep_empty) {
    AddPiece(*list, {text.substr(start), source.code_page}, trim_items,
             default_code_page);
  }
}

}  // namespace internal

}  // namespace subscount
