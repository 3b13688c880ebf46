#include "image/stretch.h"

#include "image/detail/huge_pages.h"
#include "image/detail/parallel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace image {

namespace {

constexpr int kLevels = 65536;

// The levels of [minimum, maximum] in 65536 steps; for whole-number data each level is one value.
struct Levels {
  double minimum;
  double step;     // data units a level
  double perUnit;  // levels a data unit: a multiplication where a division would be slow
  int Of(float value) const {
    const double level = (static_cast<double>(value) - minimum) * perUnit;
    return std::clamp(static_cast<int>(level + 0.5), 0, kLevels - 1);
  }
};

Levels LevelsOf(const Image& image) {
  const double range = static_cast<double>(image.maximum) - image.minimum;
  const double step = image.integerValued ? 1.0 : std::max(range / (kLevels - 1), 1e-30);
  return {image.minimum, step, 1 / step};
}

// The first level at which half the counted pixels are reached.
double MedianLevel(const std::vector<std::uint64_t>& histogram, std::uint64_t total) {
  const double half = static_cast<double>(total) / 2;
  double below = 0;
  for (std::size_t level = 0; level < histogram.size(); ++level) {
    const double here = static_cast<double>(histogram[level]);
    if (below + here >= half) return static_cast<double>(level);
    below += here;
  }
  return static_cast<double>(histogram.size() - 1);
}

}  // namespace

double MidtonesTransfer(double x, double m) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  return (m - 1) * x / ((2 * m - 1) * x - m);
}

StretchParameters AutomaticStretch(const Image& image) {
  const Levels levels = LevelsOf(image);
  // Counted in parallel, one histogram a part, then added up.
  std::vector<std::vector<std::uint64_t>> parts(WorkerCount(), std::vector<std::uint64_t>(kLevels));
  // A bounded sample: every pixel up to 4 million, then evenly spaced ones. The median and MAD
  // of 4 million pixels are those of the frame to far better than a display level.
  constexpr std::size_t kMostSamples = std::size_t{1} << 22;
  const std::size_t stride = std::max<std::size_t>(1, image.pixels.size() / kMostSamples);
  const std::size_t samples = (image.pixels.size() + stride - 1) / stride;
  InParallel(samples, [&](unsigned part, std::size_t first, std::size_t last) {
    std::vector<std::uint64_t>& histogram = parts[part];
    for (std::size_t i = first; i < last; ++i) {
      const float value = image.pixels[i * stride];
      if (!std::isnan(value)) ++histogram[static_cast<std::size_t>(levels.Of(value))];
    }
  });
  std::vector<std::uint64_t> histogram(kLevels);
  std::uint64_t total = 0;
  for (const auto& part : parts) {
    for (int level = 0; level < kLevels; ++level) {
      histogram[static_cast<std::size_t>(level)] += part[static_cast<std::size_t>(level)];
      total += part[static_cast<std::size_t>(level)];
    }
  }
  const double medianLevel = MedianLevel(histogram, total);
  // The deviations' histogram, folded about the median's level.
  std::vector<std::uint64_t> deviations(kLevels);
  for (int level = 0; level < kLevels; ++level) {
    const int distance = static_cast<int>(std::lround(std::fabs(level - medianLevel)));
    deviations[static_cast<std::size_t>(std::min(distance, kLevels - 1))] +=
        histogram[static_cast<std::size_t>(level)];
  }
  const double madLevels = MedianLevel(deviations, total);

  const double range = static_cast<double>(image.maximum) - image.minimum;
  StretchParameters p{};
  if (range <= 0) return {0, 0, 0, 0.5};
  p.median = medianLevel * levels.step / range;
  p.mad = madLevels * levels.step / range;
  p.shadows = std::clamp(p.median - 2.8 * 1.4826 * p.mad, 0.0, 1.0);
  const double d = p.shadows < 1 ? (p.median - p.shadows) / (1 - p.shadows) : 0;
  // A flat background (MAD 0) leaves nothing to balance: show it linearly.
  p.midtones = d > 0 ? MidtonesTransfer(d, 0.25) : 0.5;
  return p;
}

View8 StretchedView(const Image& image, StretchMode mode) {
  const Levels levels = LevelsOf(image);
  const double range = static_cast<double>(image.maximum) - image.minimum;
  const StretchParameters p =
      mode == StretchMode::kAutomatic ? AutomaticStretch(image) : StretchParameters{0, 0, 0, 0.5};
  // One byte for each level, computed once.
  std::array<std::uint8_t, kLevels> table;
  for (int level = 0; level < kLevels; ++level) {
    const double x = range > 0 ? std::min(1.0, level * levels.step / range) : 0;
    const double lifted = p.shadows < 1 ? (x - p.shadows) / (1 - p.shadows) : 0;
    const double y = MidtonesTransfer(lifted, p.midtones);
    table[static_cast<std::size_t>(level)] = static_cast<std::uint8_t>(std::lround(y * 255));
  }
  const std::size_t w = static_cast<std::size_t>(image.width);
  const std::size_t h = static_cast<std::size_t>(image.height);
  View8 view(w * h);
  AskForHugePages(view.data(), view.size());
  const bool upwards = image.convention == PixelConvention::kFits;
  InParallel(h, [&](unsigned, std::size_t firstRow, std::size_t lastRow) {
    for (std::size_t row = firstRow; row < lastRow; ++row) {
      const float* in = &image.pixels[row * w];
      std::uint8_t* out = &view[(upwards ? h - 1 - row : row) * w];
      for (std::size_t x = 0; x < w; ++x) {
        const float value = in[x];
        out[x] = std::isnan(value) ? 0 : table[static_cast<std::size_t>(levels.Of(value))];
      }
    }
  });
  return view;
}

}  // namespace image
