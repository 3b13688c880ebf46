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
template <typename Count>
double MedianLevel(const std::vector<Count>& histogram, std::uint64_t total) {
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
  // Counted in parallel, one histogram a part, then added up. A part counts a few million samples
  // at most (below): 32 bits a level. A part takes 64 K samples at least, so that a small frame's
  // counting costs one histogram, not eight. They are made here, not by the parts' threads: each
  // thread's own malloc arena may keep its histogram's pages after it is let go.
  constexpr std::size_t kLeastSamplesAPart = std::size_t{1} << 16;
  // A bounded sample: every pixel up to 4 million, then evenly spaced ones. The median and MAD
  // of 4 million pixels are those of the frame to far better than a display level.
  constexpr std::size_t kMostSamples = std::size_t{1} << 22;
  const std::size_t stride = std::max<std::size_t>(1, image.Count() / kMostSamples);
  const std::size_t samples = (image.Count() + stride - 1) / stride;
  std::vector<std::vector<std::uint32_t>> parts(PartsOf(samples, kLeastSamplesAPart),
                                                std::vector<std::uint32_t>(kLevels));
  InParallel(
      samples,
      [&](unsigned part, std::size_t first, std::size_t last) {
        std::vector<std::uint32_t>& histogram = parts[part];
        // One loop for each way the frame holds its values, not a choice at every sample.
        const auto count = [&](const auto& valueAt) {
          for (std::size_t i = first; i < last; ++i) {
            const float value = valueAt(i * stride);
            if (!std::isnan(value)) ++histogram[static_cast<std::size_t>(levels.Of(value))];
          }
        };
        if (image.words.empty()) {
          count([&](std::size_t i) { return image.pixels[i]; });
        } else {
          count([&](std::size_t i) { return static_cast<float>(image.words[i]) + image.wordBase; });
        }
      },
      kLeastSamplesAPart);
  // Added up into the first part's, the others let go before the deviations' is made: the frame
  // is the only large thing a viewer holds, and these add to its peak. 32 bits still suffice for
  // the 8 million samples at most.
  std::vector<std::uint32_t>& histogram = parts.front();
  for (std::size_t part = 1; part < parts.size(); ++part) {
    for (std::size_t level = 0; level < histogram.size(); ++level) {
      histogram[level] += parts[part][level];
    }
  }
  parts.resize(1);
  std::uint64_t total = 0;
  for (const std::uint32_t count : histogram) total += count;
  const double medianLevel = MedianLevel(histogram, total);
  // The deviations' histogram, folded about the median's level.
  std::vector<std::uint32_t> deviations(kLevels);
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

StretchTable::StretchTable(const Image& image, StretchMode mode) : bytes_(kLevels) {
  const Levels levels = LevelsOf(image);
  minimum_ = levels.minimum;
  perUnit_ = levels.perUnit;
  const double range = static_cast<double>(image.maximum) - image.minimum;
  const StretchParameters p =
      mode == StretchMode::kAutomatic ? AutomaticStretch(image) : StretchParameters{0, 0, 0, 0.5};
  for (int level = 0; level < kLevels; ++level) {
    const double x = range > 0 ? std::min(1.0, level * levels.step / range) : 0;
    const double lifted = p.shadows < 1 ? (x - p.shadows) / (1 - p.shadows) : 0;
    const double y = MidtonesTransfer(lifted, p.midtones);
    bytes_[static_cast<std::size_t>(level)] = static_cast<std::uint8_t>(std::lround(y * 255));
  }
}

std::uint8_t StretchTable::ByteOf(float value) const {
  if (std::isnan(value) || bytes_.empty()) return 0;
  const Levels levels{minimum_, 1 / perUnit_, perUnit_};
  return bytes_[static_cast<std::size_t>(levels.Of(value))];
}

namespace {

// The byte of each of the 65536 words of a frame held in words.
std::vector<std::uint8_t> WordBytes(const StretchTable& table, float base) {
  std::vector<std::uint8_t> bytes(std::size_t{1} << 16);
  for (std::size_t word = 0; word < bytes.size(); ++word) {
    bytes[word] = table.ByteOf(static_cast<float>(word) + base);
  }
  return bytes;
}

}  // namespace

View8 StretchedView(const Image& image, StretchMode mode) {
  const StretchTable table(image, mode);
  const std::size_t w = static_cast<std::size_t>(image.width);
  const std::size_t h = static_cast<std::size_t>(image.height);
  View8 view(w * h);
  AskForHugePages(view.data(), view.size());
  const bool upwards = image.convention == PixelConvention::kFits;
  const std::vector<std::uint8_t> byWord =
      image.words.empty() ? std::vector<std::uint8_t>{} : WordBytes(table, image.wordBase);
  InParallel(h, [&](unsigned, std::size_t firstRow, std::size_t lastRow) {
    for (std::size_t row = firstRow; row < lastRow; ++row) {
      std::uint8_t* out = &view[(upwards ? h - 1 - row : row) * w];
      if (image.words.empty()) {
        const float* in = &image.pixels[row * w];
        for (std::size_t x = 0; x < w; ++x) out[x] = table.ByteOf(in[x]);
      } else {
        const std::uint16_t* in = &image.words[row * w];
        for (std::size_t x = 0; x < w; ++x) out[x] = byWord[in[x]];
      }
    }
  });
  return view;
}

namespace {

// The display pixels [first, last) that output pixel k covers along one side of `size`, clipped
// to the image; empty where it lies outside.
struct Span {
  int first, last;
};

Span Covered(double start, double scale, int k, int size) {
  if (scale <= 1) {
    const double at = std::floor(start + (k + 0.5) * scale);
    if (at < 0 || at >= size) return {0, 0};
    return {static_cast<int>(at), static_cast<int>(at) + 1};
  }
  const double from = std::max(0.0, std::floor(start + k * scale));
  const double to = std::min(static_cast<double>(size), std::ceil(start + (k + 1) * scale));
  if (from >= to) return {0, 0};
  return {static_cast<int>(from), static_cast<int>(to)};
}

}  // namespace

void DrawView(const Image& image, const StretchTable& table, double left, double top, double scale,
              int columns, int rows, std::uint8_t* out, std::size_t stride) {
  if (columns <= 0 || rows <= 0) return;
  if (!(scale > 0) || !std::isfinite(left) || !std::isfinite(top)) {
    for (int r = 0; r < rows; ++r)
      std::fill_n(out + static_cast<std::size_t>(r) * stride, columns, 0);
    return;
  }
  const int w = image.width, h = image.height;
  std::vector<Span> across(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c)
    across[static_cast<std::size_t>(c)] = Covered(left, scale, c, w);
  const bool upwards = image.convention == PixelConvention::kFits;
  // A thread of its own only for some 64 K display pixels read: the magnifier's few, drawn on
  // every move of the cursor, are read on the calling thread alone.
  constexpr double kPixelsWorthAThread = 65536;
  const double perRow = columns * std::max(1.0, scale) * std::max(1.0, scale);
  const auto leastRows = static_cast<std::size_t>(std::ceil(kPixelsWorthAThread / perRow));
  // A frame held in words is drawn through each word's byte, made once where many are read.
  const bool manyRead = perRow * rows >= kPixelsWorthAThread;
  const std::vector<std::uint8_t> byWord = !image.words.empty() && manyRead
                                               ? WordBytes(table, image.wordBase)
                                               : std::vector<std::uint8_t>{};
  InParallel(
      static_cast<std::size_t>(rows),
      [&](unsigned, std::size_t firstRow, std::size_t lastRow) {
        std::vector<std::uint32_t> sums(static_cast<std::size_t>(columns));
        for (std::size_t r = firstRow; r < lastRow; ++r) {
          std::uint8_t* line = out + r * stride;
          const Span down = Covered(top, scale, static_cast<int>(r), h);
          std::fill(sums.begin(), sums.end(), 0u);
          // One loop for each way the frame holds its values.
          const auto addRow = [&](const auto& byteAt) {
            for (int c = 0; c < columns; ++c) {
              const Span& span = across[static_cast<std::size_t>(c)];
              std::uint32_t sum = 0;
              for (int x = span.first; x < span.last; ++x) sum += byteAt(x);
              sums[static_cast<std::size_t>(c)] += sum;
            }
          };
          for (int d = down.first; d < down.last; ++d) {
            // Display row d is image row h - 1 - d of a FITS image, d of any other.
            const std::size_t first =
                static_cast<std::size_t>(upwards ? h - 1 - d : d) * static_cast<std::size_t>(w);
            if (image.words.empty()) {
              const float* in = &image.pixels[first];
              addRow([&](int x) { return table.ByteOf(in[x]); });
            } else if (!byWord.empty()) {
              const std::uint16_t* in = &image.words[first];
              addRow([&](int x) { return byWord[in[x]]; });
            } else {
              const std::uint16_t* in = &image.words[first];
              addRow(
                  [&](int x) { return table.ByteOf(static_cast<float>(in[x]) + image.wordBase); });
            }
          }
          const auto height = static_cast<std::uint32_t>(down.last - down.first);
          for (int c = 0; c < columns; ++c) {
            const Span& span = across[static_cast<std::size_t>(c)];
            const std::uint32_t count = height * static_cast<std::uint32_t>(span.last - span.first);
            line[c] = count == 0 ? 0
                                 : static_cast<std::uint8_t>(
                                       (sums[static_cast<std::size_t>(c)] + count / 2) / count);
          }
        }
      },
      leastRows);
}

}  // namespace image
