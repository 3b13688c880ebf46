#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace image {

// Below this a buffer's page faults cost less than the kernel's search for free huge pages can
// stall. A 6000 x 4000 frame's 48 MB of 16-bit words opened in 18-19 ms in small pages, 9 so.
inline constexpr std::size_t kHugePagesWorthIt = std::size_t{32} << 20;

// A large frame's buffer is written once, all of it: in 2 MB pages that is 50 page faults instead
// of 25,000, which otherwise cost as much as filling it. Only a hint; the kernel may ignore it.
inline void AskForHugePages(void* start, std::size_t bytes) {
  if (bytes < kHugePagesWorthIt) return;
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  const auto first = (reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace image
