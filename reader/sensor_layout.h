#pragma once

// Where a camera raw file's values lie once LibRaw has unpacked them, and their conversion into a
// frame: the visible area less its black levels. The layout comes from the file, so it is checked
// against the values there are before a value is read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/detail/raw_conversion.h"

namespace reader {

struct SensorLayout {
  std::size_t rawWidth = 0, rawHeight = 0;  // the sensor's, in pixels
  std::size_t pitch = 0;                    // values from one row to the next
  std::size_t top = 0, left = 0;            // the visible area's first pixel
  std::size_t width = 0, height = 0;        // and its size
  int samples = 1;  // values a pixel: 1 for a mosaic or a grey sensor, 3 or 4 for colour
  int colours = 1;  // of those, how many are averaged
  // A mosaic's black levels over one period of its colours and its pattern, by visible row and
  // column modulo `blackRows` and `blackColumns`; for colour, one a value of a pixel.
  std::size_t blackRows = 1, blackColumns = 1;
  std::vector<float> black;
};

// Whether the layout holds together and lies within `values` values.
bool Consistent(const SensorLayout& layout, std::size_t values);

// The visible area into `out` (width x height floats, row after row from the top-left pixel).
// Values below black stay negative: the sky's noise keeps its mean, which a measurement needs.
// `mosaic`: the values go through the mosaic's luminance filter on their way, in the same pass,
// which the sensor's values left as they are allow. Only for a consistent layout. Gives the range
// of what it wrote, NaN left out, measured while each row is still in cache.
image::ValueRange ConvertSensor(const SensorLayout& layout, const std::uint16_t* values, float* out,
                                bool mosaic = false);
image::ValueRange ConvertSensor(const SensorLayout& layout, const float* values, float* out,
                                bool mosaic = false);

}  // namespace reader
