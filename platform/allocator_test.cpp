#include "platform/allocator.h"

#include <gtest/gtest.h>

#if __has_include(<features.h>)
#include <features.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#endif

namespace subscount {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;  // The sanitizer's, not glibc's.
#else
constexpr bool kOwnAllocator = false;
#endif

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

// Run in a process of its own, so that no thread has allocated before the
// tuning. Exits 0 if the tuning holds, else says on stderr what did not.
[[noreturn]] void TuneThenAllocateFromThreads() {
  TuneAllocator();
  // Before anything is freed: glibc raises its mapping threshold of its own
  // after a mapped block is freed.
  void* large = std::malloc(1 << 20);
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
  std::free(large);
  if (arenas != 1 || mapped_blocks != 0) {
    std::fprintf(stderr, "arenas %d, mapped blocks %zu\n", arenas,
                 mapped_blocks);
    std::_Exit(1);
  }
  std::_Exit(0);
}

// Left to its defaults, glibc gives each new thread an arena of its own,
// made and grown by mapping and protecting memory, and maps every block of
// 128 KiB or more one by one. Each of those calls takes the process's
// memory-map lock for writing and stalls every other thread's page faults.
TEST(AllocatorTest, ThreadsShareOneArenaAndLargeBlocksComeFromTheHeap) {
  if (kOwnAllocator)
    GTEST_SKIP() << "a sanitizer's allocator ignores glibc's settings";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(TuneThenAllocateFromThreads(), testing::ExitedWithCode(0), "");
}

#endif  // __GLIBC__

}  // namespace
}  // namespace subscount
