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

}  // namespace os
