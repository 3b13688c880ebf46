#pragma once

// Work over a large image split across the machine's cores (at most 8: past that the memory bus,
// not the cores, bounds a pass over a frame).

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace image {

inline unsigned WorkerCount() {
  return std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
}

// Runs work(part, first, last) over [0, count) in at most WorkerCount() contiguous parts of at
// least `leastShare` each (below which a thread costs more than it saves), the first on the
// calling thread.
template <typename Work>
void InParallel(std::size_t count, Work work, std::size_t leastShare = 1) {
  const unsigned parts = WorkerCount();
  const std::size_t share =
      std::max((count + parts - 1) / parts, std::max<std::size_t>(leastShare, 1));
  std::vector<std::thread> threads;
  for (unsigned part = 1; part < parts && part * share < count; ++part) {
    threads.emplace_back(work, part, part * share, std::min(count, (part + 1) * share));
  }
  work(0u, std::size_t{0}, std::min(count, share));
  for (std::thread& thread : threads) thread.join();
}

}  // namespace image
