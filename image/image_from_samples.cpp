/*
 * Builds a single-plane raster image from float samples, averaging three planes into one. Shape,
 * size, sample count and memory are checked before the pixels are allocated; Summarise then has
 * the last word.
 */
#include <cmath>

#include "image/image.h"
#include "image/image_limits.h"
#include "image/luminance.h"

namespace image {

LoadResult ImageFromSamples(int width, int height, int planes, const std::vector<float>& samples,
                            bool integerValued) {
  if (width < 1 || height < 1 || (planes != 1 && planes != 3)) {
    return {{}, ImageError::kUnsupportedShape};
  }
  // Widened before multiplying, so that two large int sides cannot overflow.
  const std::int64_t pixels = std::int64_t{width} * height;
  if (pixels > kMaxPixels) return {{}, ImageError::kTooLarge};
  if (static_cast<std::int64_t>(samples.size()) != pixels * planes) {
    return {{}, ImageError::kTruncated};
  }
  if (!FitsInMemory(pixels)) return {{}, ImageError::kTooLarge};
  Image image;
  image.width = width;
  image.height = height;
  image.convention = PixelConvention::kRaster;
  image.colour = planes == 3;
  image.pixels.resize(static_cast<std::size_t>(pixels));
  for (std::int64_t i = 0; i < pixels; ++i) {
    float sum = 0;
    // Samples are interleaved: with 3 planes, pixel 2 averages samples 6, 7 and 8. One NaN makes
    // the pixel NaN.
    for (int p = 0; p < planes; ++p) sum += samples[static_cast<std::size_t>(i * planes + p)];
    image.pixels[static_cast<std::size_t>(i)] = sum / static_cast<float>(planes);
  }
  // A mean of whole numbers may not be whole: 1, 2, 2 gives 1.67.
  if (!Summarise(image, integerValued && planes == 1)) return {{}, ImageError::kNoValidPixels};
  return {std::move(image), ImageError::kNone};
}

}  // namespace image
