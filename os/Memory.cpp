#include "os/Memory.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace os {

namespace {

// The huge page size of x86-64 and of most 64-bit Arm kernels.
constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;

// Well above what the scanner's threads hold at once, so the heaps are not
// given back between files ...
constexpr int kTrimThreshold = 64 * 1024 * 1024;
// ... and grow in steps that a few files' buffers fit in.
constexpr int kTopPad = 1024 * 1024;

}  // namespace

void KeepFreedHeapMemory() {
  // By default each thread's heap gives back its top as soon as a buffer of
  // a small file (up to 128 KiB) is freed there, and takes it again for the
  // next file: each step changes the address space, which stops every thread
  // of the process that touches new memory meanwhile. Over the benchmark's
  // large files on fifteen threads a scan took a sixth less time with the
  // heaps kept. Peak memory stays as it was: only what was once in use is
  // kept.
  ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  ::mallopt(M_TOP_PAD, kTopPad);
}

void PreferLargePages(void* data, std::size_t size) {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
  const std::uintptr_t last = (start + size) & ~(kLargePage - 1);
  if (last <= first) {
    return;
  }
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void GiveBackFreedHeapMemory() {
  // Under AddressSanitizer or ThreadSanitizer the heap is the sanitizer's:
  // the C library's trim would walk heaps it never made, and crashes there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return;
#else
  ::malloc_trim(0);
#endif
#else
  ::malloc_trim(0);
#endif
}

void PrepareThreadHeap(std::size_t bytes) {
  // Through a volatile pointer: a compiler may drop an allocation freed
  // unused, and that one was once dropped here.
  void* volatile room = std::malloc(bytes);
  std::free(room);
}

bool SetThreadStackSize(std::size_t bytes) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) {
    return false;
  }
  const bool set = ::pthread_attr_setstacksize(&attributes, bytes) == 0 &&
                   ::pthread_setattr_default_np(&attributes) == 0;
  ::pthread_attr_destroy(&attributes);
  return set;
}

}  // namespace os
