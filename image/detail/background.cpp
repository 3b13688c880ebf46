#include "image/detail/background.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "image/detail/detection.h"
#include "image/detail/float_sort.h"

namespace image {

namespace {

// Clipped at 3 sigma about the median until nothing more goes, at most 8 rounds. Sorted first:
// what a round keeps is then one run of the values, its median the run's middle, and clipping
// moves the run's ends inwards.
LocalSky ClippedSky(std::vector<float>& values) {
  SortFloats(values);
  LocalSky sky;
  std::size_t from = 0, to = values.size();  // the run kept: [from, to)
  double firstDeviation = 0;
  for (int round = 0; round < 8 && to - from >= 3; ++round) {
    const std::size_t count = to - from, middle = from + count / 2;
    const double median =
        count % 2 ? values[middle] : (double{values[middle]} + values[middle - 1]) / 2;
    // Four running sums, where one would wait on each addition in turn.
    double sums[4] = {0, 0, 0, 0};
    std::size_t k = from;
    for (; k + 4 <= to; k += 4) {
      for (int lane = 0; lane < 4; ++lane) {
        const double d = values[k + static_cast<std::size_t>(lane)] - median;
        sums[lane] += d * d;
      }
    }
    for (; k < to; ++k) sums[0] += (values[k] - median) * (values[k] - median);
    const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    const double deviation = std::sqrt(sum / static_cast<double>(count - 1));
    sky = {median, deviation, static_cast<int>(count)};
    if (round == 0) firstDeviation = deviation;
    while (from < to && std::fabs(values[from] - median) > 3 * deviation) ++from;
    while (to > from && std::fabs(values[to - 1] - median) > 3 * deviation) --to;
    if (to - from == count || deviation == 0) break;
    // A sky clipped to black, mostly zeros, loses its last ones to the clip and is left with one
    // value and no noise, as a flat frame has, though it had some: a click on a bright star there
    // found nothing. Below the black nothing can be told, and its noise is the whole spread of
    // what the annulus holds, the first round's: a star must stand out of all of it.
    if (values[from] == values[to - 1]) {
      sky = {values[from], firstDeviation, static_cast<int>(to - from), true};
      break;
    }
  }
  return sky;
}

}  // namespace

LocalSky MeasureLocalSky(const ImageView& image, double cx, double cy, double inner, double outer) {
  const PixelBox box = BoxAround(image, cx, cy, outer);
  // The annulus row by row: along a row the distance falls then rises, so that its pixels are one
  // span, or two on either side of the hole. Each end is found from its chord, a pixel wider than
  // its rounding, by the same test of each pixel's distance that decides it.
  struct Span {
    int y, from, to;        // columns from..to, inclusive
    bool holdsNan = false;  // told below
  };
  // Two a row at most, written in place: pushed back, each span took a call.
  std::vector<Span> spans(static_cast<std::size_t>(std::max(0, 2 * (box.bottom - box.top + 1))));
  std::size_t count = 0;
  for (int y = box.top; y <= box.bottom; ++y) {
    const double dy2 = (y - cy) * (y - cy);
    if (dy2 > outer * outer) continue;
    const auto r2 = [&](int x) { return (x - cx) * (x - cx) + dy2; };
    const double halfChord = std::sqrt(outer * outer - dy2);
    int from = std::max(box.left, static_cast<int>(std::floor(cx - halfChord)) - 1);
    int to = std::min(box.right, static_cast<int>(std::ceil(cx + halfChord)) + 1);
    while (from <= to && r2(from) > outer * outer) ++from;
    while (to >= from && r2(to) > outer * outer) --to;
    if (from > to) continue;
    if (dy2 >= inner * inner) {
      spans[count++] = {y, from, to};
      continue;
    }
    const double innerChord = std::sqrt(inner * inner - dy2);
    int holeFrom = std::max(from, static_cast<int>(std::floor(cx - innerChord)) - 1);
    int holeTo = std::min(to, static_cast<int>(std::ceil(cx + innerChord)) + 1);
    while (holeFrom <= holeTo && !(r2(holeFrom) < inner * inner)) ++holeFrom;
    while (holeTo >= holeFrom && !(r2(holeTo) < inner * inner)) --holeTo;
    if (holeFrom > holeTo) {
      spans[count++] = {y, from, to};
      continue;
    }
    if (from < holeFrom) spans[count++] = {y, from, holeFrom - 1};
    if (holeTo < to) spans[count++] = {y, holeTo + 1, to};
  }
  spans.resize(count);
  const auto firstOf = [&](const Span& span) {
    return static_cast<std::size_t>(span.y - 1) * static_cast<std::size_t>(image.width) +
           static_cast<std::size_t>(span.from - 1);
  };
  const auto lengthOf = [](const Span& span) {
    return static_cast<std::size_t>(span.to - span.from + 1);
  };
  // How many of the annulus's pixels are not NaN, and which spans hold one: words never do, and
  // floats are counted without a write, so that only the pixels kept below are copied.
  std::size_t taken = 0;
  for (Span& span : spans) {
    const std::size_t length = lengthOf(span);
    std::size_t nans = 0;
    if (!image.words) {
      const float* row = image.pixels + firstOf(span);
      for (std::size_t k = 0; k < length; ++k) nans += std::isnan(row[k]);
    }
    span.holdsNan = nans > 0;
    taken += length - nans;
  }
  // A bounded sample of a wide annulus, every k-th of its pixels that are not NaN, in order: five
  // hundred give the level to 5 % of the noise and the noise to 3 %, well within what the fit needs
  // (it fits the sky's level itself), at a fraction of the clipping's cost on the three thousand
  // around a wide star.
  constexpr std::size_t kMostPixels = 500;
  const std::size_t stride = taken > kMostPixels ? (taken + kMostPixels - 1) / kMostPixels : 1;
  // Every stride-th of `taken`, from the first: sized once, and written without a check of room.
  std::vector<float> values((taken + stride - 1) / stride);
  float* out = values.data();
  // The next pixel kept, as an offset among the pixels not NaN from the present span's start.
  std::size_t next = 0;
  for (const Span& span : spans) {
    const std::size_t first = firstOf(span), length = lengthOf(span);
    if (span.holdsNan) {
      const float* row = image.pixels + first;
      std::size_t counted = 0;
      for (std::size_t k = 0; k < length; ++k) {
        if (std::isnan(row[k])) continue;
        if (counted++ == next) {
          *out++ = row[k];
          next += stride;
        }
      }
      next -= counted;
      continue;
    }
    std::size_t k = next;
    if (image.words) {
      for (; k < length; k += stride) {
        *out++ = static_cast<float>(image.words[first + k]) + image.wordBase;
      }
    } else {
      for (; k < length; k += stride) *out++ = image.pixels[first + k];
    }
    next = k - length;
  }
  return ClippedSky(values);
}

double HigherSideLevel(const ImageView& image, double cx, double cy, double inner, double outer,
                       const LocalSky& whole) {
  const PixelBox box = BoxAround(image, cx, cy, outer);
  std::vector<float> halves[4];  // left of the centre, right, above, below
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) {
      const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const float value = image.At(x, y);
      if (r2 < inner * inner || r2 > outer * outer || std::isnan(value)) continue;
      if (x < cx) halves[0].push_back(value);
      if (x > cx) halves[1].push_back(value);
      if (y < cy) halves[2].push_back(value);
      if (y > cy) halves[3].push_back(value);
    }
  }
  double lowest = HUGE_VAL, highest = -HUGE_VAL;
  int fewest = 0;
  for (std::vector<float>& half : halves) {
    const LocalSky sky = ClippedSky(half);
    if (sky.pixels < kLeastSkyPixels) continue;
    lowest = std::min(lowest, sky.level);
    highest = std::max(highest, sky.level);
    fewest = fewest ? std::min(fewest, sky.pixels) : sky.pixels;
  }
  if (!fewest) return whole.level;
  // A median of n values of noise s varies by sqrt(pi / 2) s / sqrt(n); two halves' medians differ
  // by sqrt(2) times that.
  const double spread = std::sqrt(std::numbers::pi / fewest) * whole.noise;
  return highest - lowest > kBendSigmas * spread ? std::max(whole.level, highest) : whole.level;
}

}  // namespace image
