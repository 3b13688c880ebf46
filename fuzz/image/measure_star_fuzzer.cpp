// MeasureStar on small images made of the input's bytes, clicked anywhere: it must not crash or
// read out of bounds, and what it finds lies inside the image, with finite figures.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/image/image_of_bytes.h"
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
  const image::Image im = ImageOfBytes(width, height, data, size);
  const image::StarMeasurement m = image::MeasureStar(im, x, y, radius);
  if (m.error == image::MeasureError::kNone) {
    if (!(m.x >= 0.5 && m.x <= width + 0.5 && m.y >= 0.5 && m.y <= height + 0.5)) std::abort();
    if (!std::isfinite(m.fwhm) || !std::isfinite(m.snr)) std::abort();
  }
  return 0;
}
