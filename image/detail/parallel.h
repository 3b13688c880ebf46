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

// How many values of [0, count) each part of InParallel takes: an even share of WorkerCount()
// parts, and at least `leastShare` (below which a thread costs more than it saves).
inline std::size_t ShareOf(std::size_t count, std::size_t leastShare) {
  const unsigned parts = WorkerCount();
  return std::max((count + parts - 1) / parts, std::max<std::size_t>(leastShare, 1));
}

// How many parts InParallel runs over `count` values: at least one.
inline unsigned PartsOf(std::size_t count, std::size_t leastShare = 1) {
  const std::size_t share = ShareOf(count, leastShare);
  return static_cast<unsigned>(std::max<std::size_t>(1, (count + share - 1) / share));
}

// Runs work(part, first, last) over [0, count) in PartsOf(count, leastShare) contiguous parts, the
// first on the calling thread.
template <typename Work>
void InParallel(std::size_t count, Work work, std::size_t leastShare = 1) {
  const std::size_t share = ShareOf(count, leastShare);
  const unsigned parts = PartsOf(count, leastShare);
  std::vector<std::thread> threads;
  for (unsigned part = 1; part < parts; ++part) {
    threads.emplace_back(work, part, part * share, std::min(count, (part + 1) * share));
  }
  work(0u, std::size_t{0}, std::min(count, share));
  for (std::thread& thread : threads) thread.join();
}

}  // namespace image
