#include "parsing/worker_scratch.h"

#include <algorithm>

#include "text/cp936.h"

namespace subscount {

RunSpace::RunSpace(std::size_t size)
    : capacity(size),
      room(std::make_unique_for_overwrite<char[]>(size +
                                                  cp936::kUtf8To936Slack)),
      index(size) {}

WorkerScratch::WorkerScratch(std::size_t chunk_size)
    : line_buffer(chunk_size) {}

void WorkerScratch::Reset() {
  // Room for a few chunks' worth of text is kept; more went to a long line.
  const std::size_t keep = 4 * chunk_size();
  KeepRoomOf(converted, keep);
  KeepRoomOf(wide, keep);
}

RunSpace& WorkerScratch::RunRoom(std::size_t size) {
  if (run_ == nullptr || run_->capacity < size)
    run_ = std::make_unique<RunSpace>(std::max(size, chunk_size()));
  return *run_;
}

WorkerScratchTable::WorkerScratchTable(const TaskPool& pool)
    : pool_(pool), slots_(pool.max_workers() + 1) {}

WorkerScratch& WorkerScratchTable::ForCallingThread(std::size_t chunk_size) {
  unsigned index = pool_.CurrentWorkerIndex();
  if (index == TaskPool::kNotAWorker)
    index = pool_.max_workers();
  std::unique_ptr<WorkerScratch>& slot = slots_[index];
  if (slot == nullptr || slot->chunk_size() != chunk_size)
    slot = std::make_unique<WorkerScratch>(chunk_size);
  return *slot;
}

}  // namespace subscount
