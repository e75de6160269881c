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
#include "text/codepage.h"
#include "text/multibyte_text.h"

namespace subscount {

/// A list of multibyte text whose storage is reused from one fill to the
/// next, so that refilling it allocates nothing once it has grown. Pieces
/// added by view borrow their bytes, which must outlive the list's content.
///
/// A text cut at every occurrence of one separator byte is held in a compact
/// form: only where each separator lies, four bytes a separator. A record of
/// many short fields then costs a few bytes per field, not a view each, and
/// when a scan of its block already marked the separators, the list borrows
/// those marks, one bit a byte, and costs nothing per field.
class MultiByteList {
 public:
  MultiByteList() = default;
  MultiByteList(const MultiByteList&) = delete;
  MultiByteList& operator=(const MultiByteList&) = delete;

  void Clear();
  /// Appends a piece that borrows its bytes.
  void Add(MultiByteView piece);
  /// Appends a copy of |bytes|, held by the list.
  void AddCopy(std::string_view bytes, const CodePage* code_page);

  /// Makes the list the pieces of the text at |base|, cut at a one-byte
  /// separator, and returns where to write the offset from |base| of each
  /// separator in order, room for |separators| of them. FinishCuts() then
  /// says how many there were. The list must be empty.
  std::uint32_t* StartCuts(const char* base, const CodePage* code_page,
                           std::size_t separators) {
    // Never null, even for no separators: a null list means borrowed bits.
    if (separators > owned_capacity_ || owned_separators_ == nullptr)
      GrowCuts(separators);
    BeginCut(base, code_page, owned_separators_.get());
    return owned_separators_.get();
  }
  /// Ends the cut that StartCuts() began: |separators| were written, and
  /// the text is |size| bytes long.
  void FinishCuts(std::size_t separators, std::uint32_t size) {
    cut_count_ = separators + 1;
    cut_size_ = size;
  }
  /// Makes the list the pieces of |text| between the separators |at| marks,
  /// without a copy: the list borrows |at|'s bits, which must outlive its
  /// content as the text's bytes must.
  void CutAt(const MultiByteView& text, const SeparatorIndex& at) {
    // As BeginCut(), but the pieces added by view or copy are left as they
    // are: a cut hides them, and Clear() empties them. This is the one
    // step of every record, so it stores only what it must.
    cut_base_ = text.bytes.data();
    cut_code_page_ = text.code_page;
    separators_ = nullptr;
    cursor_ = kNoCursor;
    // Member by member: the index was just written field by field, and one
    // wide copy of it would wait for those stores to reach the cache.
    separator_bits_ = at.bits;
    bit_base_ = at.base;
    cut_count_ = at.count + 1;
    cut_size_ = static_cast<std::uint32_t>(text.bytes.size());
  }

  std::size_t size() const { return cut() ? cut_count_ : count_; }
  bool empty() const { return size() == 0; }
  /// Piece |i|. Pieces of a borrowed cut are found from the marks, from
  /// where the last one was found: in order either way, or asked for
  /// again, a piece takes a step or two. That search keeps its place in the
  /// list, so one list is not read from two threads at once.
  MultiByteView operator[](std::size_t i) const {
    if (!cut())
      return slots_[i];
    const std::size_t begin = i == 0 ? 0 : SeparatorAt(i - 1) + 1;
    const std::size_t end = i + 1 == cut_count_ ? cut_size_ : SeparatorAt(i);
    return {std::string_view(cut_base_ + begin, end - begin), cut_code_page_};
  }

 private:
  bool cut() const { return cut_count_ != 0; }
  void GrowCuts(std::size_t separators);
  // Empties the list into the compact form over |separators|, or over
  // borrowed bits when that is null.
  void BeginCut(const char* base, const CodePage* code_page,
                const std::uint32_t* separators) {
    count_ = 0;
    owned_used_ = 0;
    cut_base_ = base;
    cut_code_page_ = code_page;
    separators_ = separators;
    cursor_ = kNoCursor;
  }
  // The offset of separator |k| in the cut text.
  std::size_t SeparatorAt(std::size_t k) const {
    if (separators_ != nullptr)
      return separators_[k];
    const SeparatorIndex bits{separator_bits_, bit_base_, cut_count_ - 1};
    // From the separator found last, forward or back, or from the start
    // when that is nearer: in either order a piece costs a step or two, and
    // so does asking for the same piece again.
    if (cursor_ == kNoCursor || (k < cursor_ && k + 1 < cursor_ - k)) {
      cursor_ = 0;
      bit_at_ = bits.NextAfter(static_cast<std::size_t>(-1));
    }
    for (; cursor_ < k; ++cursor_) bit_at_ = bits.NextAfter(bit_at_);
    for (; cursor_ > k; --cursor_) bit_at_ = bits.PrevBefore(bit_at_);
    return bit_at_;
  }

  std::unique_ptr<MultiByteView[]> slots_;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  // A deque: added strings never move. Made by the first AddCopy(), since
  // a deque allocates as it is made, and most lists (one a file) add none.
  std::unique_ptr<std::deque<std::string>> owned_;
  std::size_t owned_used_ = 0;

  // The compact form: piece i ends at separator i (the last one at the
  // text's end), each separator at separators_[i] from cut_base_, and the
  // next piece starts one byte after it. Without separators_ the
  // separators are the borrowed bits, walked from the last one found. The
  // list is in that form when cut_count_ is not 0 (a cut has at least one
  // piece); between StartCuts() and FinishCuts() its pieces are not read.
  // The base and the code page are kept apart: side by side, the
  // compiler merges their stores into one that first builds the pair in a
  // vector register, an instruction more for each cut.
  const char* cut_base_ = nullptr;
  const std::uint32_t* separators_ = nullptr;  // Owned.
  const CodePage* cut_code_page_ = &Cp936CodePage();
  // Borrowed: bit (bit_base_ + i) of separator_bits_ marks byte i.
  const std::uint64_t* separator_bits_ = nullptr;
  std::uint32_t cut_size_ = 0;
  std::size_t bit_base_ = 0;
  // The separator found last: its number, or kNoCursor, and its offset.
  static constexpr std::size_t kNoCursor = static_cast<std::size_t>(-1);
  mutable std::size_t cursor_ = kNoCursor;
  mutable std::size_t bit_at_ = 0;
  std::size_t cut_count_ = 0;
  std::unique_ptr<std::uint32_t[]> owned_separators_;
  std::size_t owned_capacity_ = 0;
};

/// Empties |list|, then appends the pieces of |source| between occurrences
/// of |delimiter| (compared byte for byte; an empty one is never found).
/// Empty pieces are added only when |keep_empty|; with |trim_items| each
/// piece loses its characters up to U+0020 at both ends and is stored in
/// |default_code_page|, the run's code page of records. Pieces that are
/// not trimmed are views of |source|, valid while its bytes are. A null
/// |list| raises AssertionError.
/// |index|, when given, marks where the one-byte |delimiter| occurs in
/// |source| (found by an earlier scan of the block it lies in), and the
/// bytes are then not searched again; with keep_empty and no trimming the
/// list then borrows |index|'s bits too, valid as long as they are.
inline void SplitToList(const MultiByteView& source,
                        const MultiByteView& delimiter, MultiByteList* list,
                        bool keep_empty, bool trim_items,
                        const CodePage& default_code_page,
                        const SeparatorIndex* index = nullptr);

namespace internal {
// How SplitToList was asked to split, in one value that goes in registers.
struct SplitOptions {
  bool keep_empty;
  bool trim_items;
  const CodePage* default_code_page;
};
// Raises the AssertionError of a null list.
[[noreturn]] void ThrowNullList();
// Every case but the one SplitToList handles inline.
void SplitToListInGeneral(const MultiByteView& source,
                          const MultiByteView& delimiter, MultiByteList* list,
                          SplitOptions options, const SeparatorIndex* index);
}  // namespace internal

inline void SplitToList(const MultiByteView& source,
                        const MultiByteView& delimiter, MultiByteList* list,
                        bool keep_empty, bool trim_items,
                        const CodePage& default_code_page,
                        const SeparatorIndex* index) {
  // The job's case, a record whose separators a block scan found, is only
  // a borrow of their bits, done where it is called. The null list is
  // checked inside, so that the only call on the way takes no argument
  // and the caller's source and index may stay in registers.
  if (index != nullptr && index->bits != nullptr && keep_empty && !trim_items &&
      delimiter.bytes.size() == 1 && source.bytes.size() < UINT32_MAX) {
    if (list == nullptr) [[unlikely]]
      internal::ThrowNullList();
    list->CutAt(source, *index);
    return;
  }
  internal::SplitToListInGeneral(source, delimiter, list,
                                 {keep_empty, trim_items, &default_code_page},
                                 index);
}

}  // namespace subscount

#endif  // SUBSCOUNT_PARSING_FIELD_SPLITTER_H_
