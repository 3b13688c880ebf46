// MeasureStar on small images made of the input's bytes, clicked anywhere: it must not crash or
// read out of bounds, and what it finds lies inside the image, with finite figures.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/measure_star.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const int width = 1 + data[0] % 48;
  const int height = 1 + data[1] % 48;
  const double x = data[2] / 255.0 * (width + 4) - 2;
  const double y = data[3] / 255.0 * (height + 4) - 2;
  const double radius = data[4] % 24;
  data += 8;
  size -= 8;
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
  const image::StarMeasurement m = image::MeasureStar(im, x, y, radius);
  if (m.error == image::MeasureError::kNone) {
    if (!(m.x >= 0.5 && m.x <= width + 0.5 && m.y >= 0.5 && m.y <= height + 0.5)) std::abort();
    if (!std::isfinite(m.fwhm) || !std::isfinite(m.snr)) std::abort();
  }
  return 0;
}
