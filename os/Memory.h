#pragma once

#include <cstddef>

namespace os {

// Asks the kernel to back the not yet touched memory of a large buffer with
// huge pages where it can: filling a buffer of hundreds of megabytes then
// takes a few hundred page faults instead of tens of thousands. Only advice:
// nothing changes where it is not followed.
void PreferLargePages(void* data, std::size_t size);

// Lets the heap keep what is freed, and grow a megabyte at a time, for a
// program whose threads allocate and free much the same buffers file after
// file. Only a setting of the allocator: nothing else changes.
void KeepFreedHeapMemory();

// Gives the pages the heaps hold free back to the system, in every thread's
// heap: for a program whose threads at times hold much more than usual, each
// in a heap of its own and each at another time, so that the heaps together
// would otherwise keep the sum of their highest marks.
void GiveBackFreedHeapMemory();

// Makes the calling thread's heap now, with room for `bytes`, rather than at
// its first allocation: the C library gives each new thread a heap of its own
// and setting it up changes the address space, which stops every thread of
// the process that touches new memory meanwhile.
void PrepareThreadHeap(std::size_t bytes);

// Gives the threads started from now on stacks of `bytes` instead of the
// default (the stack limit, often 8 MiB), for a program whose threads start
// and end in numbers and need little stack. Only a default: false when the
// system refuses it, and nothing changes.
bool SetThreadStackSize(std::size_t bytes);

}  // namespace os
