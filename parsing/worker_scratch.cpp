/*
 * Hands each counting thread its own reusable buffers and marks a record's TABs in a bitmap.
 * ForCallingThread() picks the slot by worker index, the last one for a thread outside the pool,
 * and fills it on first use. The buffers outlast the task, so Reset() has to empty them between
 * passes.
 */
#include "parsing/worker_scratch.h"

#include <algorithm>

namespace subscount {

WorkerScratch::WorkerScratch(std::size_t chunk_size, LongLineBudget& budget)
    : line_buffer(chunk_size, budget) {}

void WorkerScratch::Reset() {
  // Room for a long line's text is kept; more went to a longer line.
  const std::size_t keep = line_buffer.long_line();
  KeepRoomOf(converted, keep);
  KeepRoomOf(wide, keep);
  KeepRoomOf(tab_bits, keep / 8);
}

const SeparatorIndex& WorkerScratch::MarkTabs(std::string_view record) {
  // One word more than the full ones: 130 bytes take 3 words, the last with 2 bits in use, and an
  // empty record still gets one zero word.
  const std::size_t words = record.size() / 64 + 1;
  tab_bits.assign(words, 0);
  std::uint64_t* const bits = tab_bits.data();
  const char* const p = record.data();
  std::size_t count = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::size_t from = w * 64;
    const std::size_t n = std::min<std::size_t>(64, record.size() - from);
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) {
      word |= static_cast<std::uint64_t>(p[from + i] == '\t') << i;
    }
    bits[w] = word;
    count += static_cast<std::size_t>(__builtin_popcountll(word));
  }
  // Points into tab_bits, so a Reset() ends its use too.
  tabs = {bits, 0, count};
  return tabs;
}

WorkerScratchTable::WorkerScratchTable(const TaskPool& pool,
                                       std::size_t chunk_size,
                                       LongLineBudget& budget)
    : pool_(pool),
      chunk_size_(chunk_size),
      budget_(budget),
      slots_(pool.max_workers() + 1) {}

WorkerScratch& WorkerScratchTable::ForCallingThread() {
  unsigned index = pool_.CurrentWorkerIndex();
  if (index == TaskPool::kNotAWorker)
    index = pool_.max_workers();
  std::unique_ptr<WorkerScratch>& slot = slots_[index];
  // No lock is needed: a slot has one thread, and slots_ never changes size.
  if (slot == nullptr)
    slot = std::make_unique<WorkerScratch>(chunk_size_, budget_);
  return *slot;
}

}  // namespace subscount
