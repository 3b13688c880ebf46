#pragma once

// The image the star fuzz targets measure: `width` x `height` pixels, two bytes each of `data`
// (0xFFFF a blank, NaN), zero past the input's end, with its range as a loader gives it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/image.h"

inline image::Image ImageOfBytes(int width, int height, const std::uint8_t* data,
                                 std::size_t size) {
  image::Image im;
  im.width = width;
  im.height = height;
  im.pixels.resize(static_cast<std::size_t>(width) * height);
  float low = INFINITY, high = -INFINITY;
  for (std::size_t i = 0; i < im.pixels.size(); ++i) {
    float value = 0;
    if ((i + 1) * 2 <= size) {
      std::uint16_t sample;
      std::memcpy(&sample, data + i * 2, 2);
      value = sample == 0xFFFF ? NAN : static_cast<float>(sample);
    }
    im.pixels[i] = value;
    if (!std::isnan(value)) {
      low = std::min(low, value);
      high = std::max(high, value);
    }
  }
  im.minimum = low;
  im.maximum = high;
  return im;
}
