#include "image/detail/float_sort.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <utility>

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
  // Written before they are read, so not zeroed first.
  std::unique_ptr<std::uint32_t[]> first(new std::uint32_t[n]), second(new std::uint32_t[n]);
  std::uint32_t* keys = first.get();
  std::uint32_t* other = second.get();
  std::uint32_t all = ~0u, any = 0;
  for (std::size_t i = 0; i < n; ++i) {
    keys[i] = KeyOf(values[i]);
    all &= keys[i];
    any |= keys[i];
  }
  // Only the bytes that differ somewhere are passed over: a sky's values share their top byte or
  // two, and whole-numbered data their lowest too.
  const std::uint32_t differing = all ^ any;
  if (!differing) return;  // all the same bits
  const unsigned last = static_cast<unsigned>(std::bit_width(differing) - 1) / 8;  // highest byte
  for (unsigned byte = 0; byte <= last; ++byte) {
    if (!((differing >> (8 * byte)) & 0xff)) continue;
    // Each key's byte read as a byte, where a shift and a mask by a byte number known only at run
    // time took three instructions of the few that each pass spends on a value.
    const unsigned char* digits = reinterpret_cast<const unsigned char*>(keys) +
                                  (std::endian::native == std::endian::little ? byte : 3 - byte);
    const auto digit = [&](std::size_t i) { return digits[4 * i]; };
    // Two tables, for the even and odd values: where many values fall in one bucket, each count
    // waits on the last one's store, and two chains run side by side.
    std::array<std::array<std::uint32_t, 256>, 2> counts{};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
      ++counts[0][digit(i)];
      ++counts[1][digit(i + 1)];
    }
    if (i < n) ++counts[0][digit(i)];
    std::uint32_t start = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      const std::uint32_t here = counts[0][b] + counts[1][b];
      counts[0][b] = start;
      start += here;
    }
    // The last pass puts the values themselves in their places.
    if (byte == last) {
      for (std::size_t j = 0; j < n; ++j) values[counts[0][digit(j)]++] = ValueOf(keys[j]);
      return;
    }
    for (std::size_t j = 0; j < n; ++j) other[counts[0][digit(j)]++] = keys[j];
    std::swap(keys, other);
  }
}

}  // namespace image
