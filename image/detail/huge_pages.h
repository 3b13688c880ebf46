#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace image {

// A large frame's buffer is written once, all of it: in 2 MB pages that is 50 page faults instead
// of 25,000, which otherwise cost as much as filling it. Only a hint; the kernel may ignore it.
// Below 64 MB the faults cost less than the kernel's search for free huge pages can stall.
inline void AskForHugePages(void* start, std::size_t bytes) {
  constexpr std::size_t kWorthIt = std::size_t{64} << 20;
  if (bytes < kWorthIt) return;
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  const auto first = (reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace image
