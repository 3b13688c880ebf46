#include "image/detail/float_sort.h"

#include <array>
#include <bit>
#include <cstdint>

namespace image {

namespace {

// The bits of a float as an unsigned key in the same order: the sign flipped on positives, every
// bit flipped on negatives.
std::uint32_t KeyOf(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

float ValueOf(std::uint32_t key) {
  return std::bit_cast<float>(key & 0x80000000u ? key & 0x7fffffffu : ~key);
}

}  // namespace

void SortFloats(std::vector<float>& values) {
  const std::size_t n = values.size();
  if (n < 2) return;
  std::vector<std::uint32_t> keys(n), other(n);
  std::uint32_t all = ~0u, any = 0;
  for (std::size_t i = 0; i < n; ++i) {
    keys[i] = KeyOf(values[i]);
    all &= keys[i];
    any |= keys[i];
  }
  // Only the bytes that differ somewhere are passed over: a sky's values share their top byte or
  // two, and whole-numbered data their lowest too.
  const std::uint32_t differing = all ^ any;
  for (unsigned shift = 0; shift < 32; shift += 8) {
    if (!((differing >> shift) & 0xff)) continue;
    // Two tables, for the even and odd values: where many values fall in one bucket, each count
    // waits on the last one's store, and two chains run side by side.
    std::array<std::array<std::uint32_t, 256>, 2> counts{};
    for (std::size_t i = 0; i < n; ++i) ++counts[i & 1][(keys[i] >> shift) & 0xff];
    std::uint32_t start = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      const std::uint32_t here = counts[0][b] + counts[1][b];
      counts[0][b] = start;
      start += here;
    }
    for (const std::uint32_t key : keys) other[counts[0][(key >> shift) & 0xff]++] = key;
    keys.swap(other);
  }
  for (std::size_t i = 0; i < n; ++i) values[i] = ValueOf(keys[i]);
}

}  // namespace image
