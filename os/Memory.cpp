#include "os/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace os {

namespace {

// The huge page size of x86-64 and of most 64-bit Arm kernels.
constexpr std::uintptr_t kLargePage = 2 * 1024 * 1024;

}  // namespace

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

}  // namespace os
