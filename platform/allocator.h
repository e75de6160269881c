// Settings of the C library's memory allocator for this program.
#ifndef SUBSCOUNT_PLATFORM_ALLOCATOR_H_
#define SUBSCOUNT_PLATFORM_ALLOCATOR_H_

namespace subscount {

/// Call once, before any thread is started.
///
/// Two arenas grown 16 MiB at a time, blocks of up to 4 MiB from the heap
/// and trimming only past 64 MiB free change the memory map, whose lock
/// stalls every thread's page faults, a few times a run instead of once for
/// each new worker and each large block; the second arena keeps the
/// coordinator, which allocates for every file it starts, from meeting
/// every worker at one arena's lock.
void TuneAllocator();

}  // namespace subscount

#endif  // SUBSCOUNT_PLATFORM_ALLOCATOR_H_
