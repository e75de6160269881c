// SplitToList: cuts multibyte text at every occurrence of a separator.
#ifndef SUBSCOUNT_PARSING_FIELD_SPLITTER_H_
#define SUBSCOUNT_PARSING_FIELD_SPLITTER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "text/block_index.h"
#include "text/multibyte_text.h"

namespace subscount {

/// A list of multibyte text whose storage is reused from one fill to the
/// next, so that refilling it allocates nothing once it has grown. Pieces
/// added by view borrow their bytes, which must outlive the list's content.
///
/// A text cut at every occurrence of one separator byte is held in a compact
/// form: only where each piece ends, four bytes a piece. A record of many
/// short fields then costs a few bytes per field, not a view each.
class MultiByteList {
 public:
  MultiByteList() = default;
  MultiByteList(const MultiByteList&) = delete;
  MultiByteList& operator=(const MultiByteList&) = delete;

  void Clear();
  /// Appends a piece that borrows its bytes.
  void Add(MultiByteView piece);
  /// Appends a copy of |bytes|, held by the list.
  void AddCopy(std::string_view bytes, CodePageId code_page);

  /// Makes the list the |pieces| pieces of the text at |base|, cut at a
  /// one-byte separator, and returns where to write, for each piece in
  /// order, the offset from |base| at which it ends; the next piece starts
  /// one byte later. The list must be empty.
  std::uint32_t* StartCuts(const char* base, CodePageId code_page,
                           std::size_t pieces) {
    if (pieces > ends_capacity_)
      GrowCuts(pieces);
    count_ = 0;
    owned_used_ = 0;
    cut_ = true;
    cut_base_ = base;
    cut_code_page_ = code_page;
    cut_count_ = pieces;
    return ends_.get();
  }
  /// Sets the number of pieces written after StartCuts(), when it gave room
  /// for more than there were.
  void FinishCuts(std::size_t pieces) { cut_count_ = pieces; }
  /// Makes the list the pieces of |text| between the separators |at| marks.
  void CutAt(const MultiByteView& text, const SeparatorIndex& at) {
    const std::size_t count = at.count;
    std::uint32_t* const out =
        StartCuts(text.bytes.data(), text.code_page, count + 1);
    const std::uint32_t* const positions = at.positions;
    const auto base = static_cast<std::uint32_t>(at.base);
    for (std::size_t i = 0; i < count; ++i) out[i] = positions[i] - base;
    out[count] = static_cast<std::uint32_t>(text.bytes.size());
  }

  std::size_t size() const { return cut_ ? cut_count_ : count_; }
  bool empty() const { return size() == 0; }
  MultiByteView operator[](std::size_t i) const {
    if (!cut_)
      return slots_[i];
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1] + 1;
    return {std::string_view(cut_base_ + begin, ends_[i] - begin),
            cut_code_page_};
  }

 private:
  void GrowCuts(std::size_t pieces);

  std::unique_ptr<MultiByteView[]> slots_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  std::deque<std::string> owned_;  // A deque: added strings never move.
  std::size_t owned_used_ = 0;

  bool cut_ = false;
  const char* cut_base_ = nullptr;
  CodePageId cut_code_page_ = kCp936;
  std::unique_ptr<std::uint32_t[]> ends_;
  std::size_t cut_count_ = 0;
  std::size_t ends_capacity_ = 0;
};

/// Empties |List|, then appends the pieces of |Source| between occurrences
/// of |Delimiter| (compared byte for byte; an empty one is never found).
/// Empty pieces are added only when |KeepEmpty|; with |TrimItems| each piece
/// loses its characters up to U+0020 at both ends and is stored in
/// DefaultMultiByteCodePage. Pieces that are not trimmed are views of
/// |Source|, valid while its bytes are. A null |List| raises AssertionError.
/// |index|, when given, marks where the one-byte |Delimiter| occurs in
/// |Source| (found by an earlier scan of the block it lies in), and the
/// bytes are then not searched again.
inline void SplitToList(const MultiByteView& Source,
                        const MultiByteView& Delimiter, MultiByteList* List,
                        bool KeepEmpty, bool TrimItems,
                        const SeparatorIndex* index = nullptr);

namespace internal {
// Every case but the one SplitToList handles inline.
void SplitToListInGeneral(const MultiByteView& Source,
                          const MultiByteView& Delimiter, MultiByteList* List,
                          bool KeepEmpty, bool TrimItems,
                          const SeparatorIndex* index);
}  // namespace internal

inline void SplitToList(const MultiByteView& Source,
                        const MultiByteView& Delimiter, MultiByteList* List,
                        bool KeepEmpty, bool TrimItems,
                        const SeparatorIndex* index) {
  // The job's case, a record whose separators a block scan found, is only
  // a copy of their offsets, done where it is called.
  if (List != nullptr && index != nullptr && index->positions != nullptr &&
      KeepEmpty && !TrimItems && Delimiter.bytes.size() == 1 &&
      Source.bytes.size() < UINT32_MAX) {
    List->CutAt(Source, *index);
    return;
  }
  internal::SplitToListInGeneral(Source, Delimiter, List, KeepEmpty, TrimItems,
                                 index);
}

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_FIELD_SPLITTER_H_
