// SplitToList: cuts multibyte text at every occurrence of a separator.
#ifndef SUBSCOUNT_PARSING_FIELD_SPLITTER_H_
#define SUBSCOUNT_PARSING_FIELD_SPLITTER_H_

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "text/block_index.h"
#include "text/multibyte_text.h"

namespace subscount {

/// A list of multibyte text whose slots are reused from one fill to the
/// next, so that refilling it allocates nothing once it has grown. Pieces
/// added by view borrow their bytes, which must outlive the list's content.
class MultiByteList {
 public:
  MultiByteList() = default;
  MultiByteList(const MultiByteList&) = delete;
  MultiByteList& operator=(const MultiByteList&) = delete;

  void Clear();
  /// Appends a piece that borrows its bytes.
  void Add(MultiByteView piece) {
    if (count_ == capacity_)
      Grow(count_ + 1);
    slots_[count_++] = piece;
  }
  /// Appends a copy of |bytes|, held by the list.
  void AddCopy(std::string_view bytes, CodePageId code_page);

  /// Room for |n| more pieces, to be filled in order and then committed
  /// with Commit(); for splitters that know the count in advance.
  MultiByteView* Reserve(std::size_t n) {
    if (count_ + n > capacity_)
      Grow(count_ + n);
    return slots_.get() + count_;
  }
  void Commit(const MultiByteView* end) {
    count_ = static_cast<std::size_t>(end - slots_.get());
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  MultiByteView operator[](std::size_t i) const { return slots_[i]; }

 private:
  void Grow(std::size_t at_least);

  std::unique_ptr<MultiByteView[]> slots_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  std::deque<std::string> owned_;  // A deque: added strings never move.
  std::size_t owned_used_ = 0;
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
void SplitToList(MultiByteView Source, MultiByteView Delimiter,
                 MultiByteList* List, bool KeepEmpty, bool TrimItems,
                 const SeparatorIndex* index = nullptr);

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_FIELD_SPLITTER_H_
