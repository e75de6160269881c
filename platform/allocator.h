// Settings of the C library's memory allocator for this program.
#ifndef SUBSCOUNT_PLATFORM_ALLOCATOR_H_
#define SUBSCOUNT_PLATFORM_ALLOCATOR_H_

namespace subscount {

/// Call once, before any thread is started.
///
/// Every worker thread keeps one reading buffer of a few hundred KiB for
/// its whole life and otherwise allocates little. By default glibc gives
/// each new thread an arena of its own (mapped, partly unmapped, then grown
/// by mprotect) and maps blocks of 128 KiB and more one by one. Each of
/// those calls takes the process's memory-map lock for writing, and while
/// it waits or holds it every other thread's page faults wait too: the
/// first touch of each new worker's buffers stalled the start of a run for
/// tens of milliseconds. Two arenas, each grown 16 MiB at a time, blocks
/// up to 4 MiB from the heap, and a heap trimmed only when 64 MiB at its
/// top are free keep the memory mapped a few times in a run. The second
/// arena is for the coordinator's sake: it allocates for every file it
/// starts, and with one arena it met every worker at the arena's lock,
/// which sleeps as soon as it is contended; now it meets half of them.
void TuneAllocator();

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_ALLOCATOR_H_
