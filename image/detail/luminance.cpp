#include "image/detail/luminance.h"

#include "image/detail/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace image {

void AccumulatePlane(const float* values, float* sum, long long count, int plane, int planes) {
  if (plane == 0) {
    std::copy(values, values + count, sum);
  } else {
    for (long long i = 0; i < count; ++i) sum[i] += values[i];
  }
  if (plane == planes - 1) {
    const float share = 1.0f / static_cast<float>(planes);
    for (long long i = 0; i < count; ++i) sum[i] *= share;
  }
}

void MosaicLuminance(Image& image) {
  const int w = image.width;
  const int h = image.height;
  if (w < 2 || h < 2) return;
  image.mosaicLuminance = true;
  const auto index = [w](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
  };
  // Rows are filtered across first, then down, with two rows kept back: the filter needs the
  // original of the row above once it has been overwritten.
  std::vector<float> above(static_cast<std::size_t>(w)), current(static_cast<std::size_t>(w));
  MosaicAcross(&image.pixels[index(0, 0)], w, above.data());
  MosaicAcross(&image.pixels[index(0, 0)], w, current.data());
  std::vector<float> below(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    MosaicAcross(&image.pixels[index(0, std::min(y + 1, h - 1))], w, below.data());
    MosaicDown(above.data(), current.data(), below.data(), w, &image.pixels[index(0, y)]);
    std::swap(above, current);
    std::swap(current, below);
  }
}

void MosaicAcross(const float* row, int width, float* out) {
  if (width == 1) {
    out[0] = 4 * row[0];
    return;
  }
  out[0] = 3 * row[0] + row[1];
  for (int x = 1; x < width - 1; ++x) out[x] = row[x - 1] + 2 * row[x] + row[x + 1];
  out[width - 1] = row[width - 2] + 3 * row[width - 1];
}

void MosaicDown(const float* above, const float* row, const float* below, int width, float* out) {
  for (int x = 0; x < width; ++x) out[x] = (above[x] + 2 * row[x] + below[x]) / 16;
}

namespace {

// The range as measured, and whether the values are whole numbers of a 16-bit span.
void SetRange(Image& image, float low, float high, bool knownWhole) {
  image.minimum = low;
  image.maximum = high;
  image.integerValued = high - low <= 65535;
  if (image.integerValued && !knownWhole) {
    // A narrow range says nothing of the magnitude (-2e38 to -2e38 + 1): trunc, not a cast.
    for (const float value : image.pixels) {
      if (!std::isnan(value) && std::trunc(value) != value) {
        image.integerValued = false;
        break;
      }
    }
  }
}

}  // namespace

bool Summarise(Image& image, bool knownWhole) {
  std::vector<ValueRange> parts(WorkerCount());
  InParallel(image.pixels.size(), [&](unsigned index, std::size_t first, std::size_t last) {
    parts[index].Take(image.pixels.data() + first, last - first);
  });
  ValueRange all;
  for (const ValueRange& part : parts) all.Take(part);
  if (std::isinf(all.low) || std::isinf(all.high)) {
    if (all.low > all.high) return false;  // nothing but NaN
    // Infinities are kept out like blanks: they would leave no range to stretch.
    for (float& value : image.pixels) {
      if (std::isinf(value)) value = NAN;
    }
    return Summarise(image, knownWhole);
  }
  SetRange(image, all.low, all.high, knownWhole);
  return true;
}

bool FinishFrame(Image& image, bool mosaic, bool knownWhole, std::optional<ValueRange> range) {
  if (mosaic) {
    MosaicLuminance(image);
    range.reset();  // the filter narrows what was measured before it
  }
  if (range && std::isfinite(range->low) && std::isfinite(range->high)) {
    // The range already measured: no second pass over the frame, only the early-ending look for
    // a fraction where the type does not rule one out.
    SetRange(image, range->low, range->high, knownWhole);
    return true;
  }
  return Summarise(image, knownWhole);
}

}  // namespace image
