#include "platform/allocator.h"

#include <gtest/gtest.h>

#include "platform/testing/sanitizers.h"

#if __has_include(<features.h>)
#include <features.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#endif

namespace subscount {
namespace {

#if defined(__GLIBC__)

// The arenas glibc has made so far: malloc_info lists one <heap> each.
int ArenaCount() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr)
    return -1;
  malloc_info(0, out);
  std::fclose(out);
  int count = 0;
  for (const char* p = text; (p = std::strstr(p, "<heap nr=")) != nullptr; ++p)
    ++count;
  std::free(text);
  return count;
}

// Where a block is kept that nothing else reads, so that the compiler
// cannot leave out its allocation (it does, at -O2).
void* volatile kept_block = nullptr;

// Run in a process of its own, so that no thread has allocated before the
// tuning. Exits 0 if the tuning holds, else says on stderr what did not.
[[noreturn]] void TuneThenAllocateFromThreads() {
  TuneAllocator();
  // Before anything is freed: glibc raises its mapping threshold of its own
  // after a mapped block is freed.
  kept_block = std::malloc(1 << 20);
  const std::size_t mapped_blocks = mallinfo2().hblks;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      std::vector<void*> blocks;
      for (std::size_t size : {64u, 4096u, 300u << 10, 1u << 20})
        blocks.push_back(std::malloc(size));
      for (void* block : blocks) std::free(block);
    });
  }
  for (auto& t : threads) t.join();
  const int arenas = ArenaCount();
  // The heap grows 16 MiB at a time at least, so 24 MiB in 1 MiB blocks
  // grow it once or twice, by no less each time.
  std::vector<void*> heap_blocks;
  heap_blocks.reserve(24);
  std::size_t heap_size = mallinfo2().arena;
  std::size_t growths = 0;
  std::size_t least_growth = SIZE_MAX;
  for (int i = 0; i < 24; ++i) {
    heap_blocks.push_back(std::malloc(1 << 20));
    const std::size_t now = mallinfo2().arena;
    if (now != heap_size) {
      ++growths;
      least_growth = std::min(least_growth, now - heap_size);
      heap_size = now;
    }
  }
  // Blocks freed from the top of the heap stay with it: the 24 MiB and the
  // room above them are below the trim threshold, and above glibc's own.
  for (auto it = heap_blocks.rbegin(); it != heap_blocks.rend(); ++it)
    std::free(*it);
  const std::size_t heap_kept = mallinfo2().arena;
  std::free(kept_block);
  if (arenas != 2 || mapped_blocks != 0 || growths == 0 ||
      least_growth < (16u << 20) || heap_kept != heap_size) {
    std::fprintf(stderr,
                 "arenas %d, mapped blocks %zu, %zu growths, the least of "
                 "%zu bytes, heap %zu of %zu\n",
                 arenas, mapped_blocks, growths, least_growth, heap_kept,
                 heap_size);
    std::_Exit(1);
  }
  std::_Exit(0);
}

// Left to its defaults, glibc gives each new thread an arena of its own,
// made and grown by mapping and protecting memory a little at a time, and
// maps every block of 128 KiB or more one by one. Each of those calls takes
// the process's memory-map lock for writing and stalls every other
// thread's page faults.
TEST(AllocatorTest, ThreadsShareTwoArenasGrownInLargeSteps) {
  if (testing::kSanitizedAllocator)
    GTEST_SKIP() << "a sanitizer's allocator ignores glibc's settings";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(TuneThenAllocateFromThreads(), ::testing::ExitedWithCode(0), "");
}

#endif  // __GLIBC__

}  // namespace
}  // namespace subscount
