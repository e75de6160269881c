// Settings of the C library's memory allocator for this program.
#ifndef SUBSCOUNT_PLATFORM_ALLOCATOR_H_
#define SUBSCOUNT_PLATFORM_ALLOCATOR_H_

namespace subscount {

/// Call once, before any thread is started.
///
/// Every worker thread keeps one reading buffer of a few hundred KiB for
/// its whole life and otherwise allocates little. By default glibc gives
/// each new thread an arena of its own (mapped, then partly unmapped) and
/// maps blocks of 128 KiB and more one by one; every unmapping makes the
/// kernel flush the other threads' TLBs at once. One arena, blocks up to
/// 4 MiB from the heap and no trimming of it keep the memory mapped once
/// (64 files of 32 MiB on 15 cores: 116 -> 105 ms; one such file: 13.7 ->
/// 10.7 ms).
void TuneAllocator();

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_ALLOCATOR_H_
