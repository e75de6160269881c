#include "parsing/field_splitter.h"

#include <cstring>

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

}  // namespace

void MultiByteList::Clear() {
  items_.clear();
  owned_used_ = 0;
}

void MultiByteList::AddCopy(std::string_view bytes, CodePageId code_page) {
  if (owned_used_ == owned_.size())
    owned_.emplace_back();
  std::string& slot = owned_[owned_used_++];
  slot.assign(bytes);
  items_.push_back({slot, code_page});
}

void SplitToList(MultiByteView Source, MultiByteView Delimiter,
                 MultiByteList* List, bool KeepEmpty, bool TrimItems) {
  if (List == nullptr)
    throw AssertionError(u"SplitToList: List is null");
  List->Clear();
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
