#include "image/detail/background.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace image {

namespace {

// `pivot`: a place that partitions the values (none before it above it, none after it below), or
// the size where none is known. The median's own place partitions them on return; from it the
// next round's median, a few places off once the clipping has taken a few from either end, is
// selected among the values on one side only.
double Median(std::vector<float>& values, std::size_t& pivot) {
  const std::size_t middle = values.size() / 2;
  const auto at = [&](std::size_t k) { return values.begin() + static_cast<long>(k); };
  if (pivot >= values.size()) {
    std::nth_element(values.begin(), at(middle), values.end());
  } else if (middle < pivot) {
    std::nth_element(values.begin(), at(middle), at(pivot));
  } else if (middle > pivot) {
    std::nth_element(at(pivot + 1), at(middle), values.end());
  }
  pivot = middle;
  double median = values[middle];
  if (values.size() % 2 == 0) {
    median =
        (median + *std::max_element(values.begin(), values.begin() + static_cast<long>(middle))) /
        2;
  }
  return median;
}

}  // namespace

LocalSky MeasureLocalSky(const ImageView& image, double cx, double cy, double inner, double outer) {
  std::vector<float> values;
  const PixelBox box = BoxAround(image, cx, cy, outer);
  if (box.right >= box.left && box.bottom >= box.top) {
    values.reserve(static_cast<std::size_t>(box.right - box.left + 1) *
                   static_cast<std::size_t>(box.bottom - box.top + 1));
  }
  for (int y = box.top; y <= box.bottom; ++y) {
    // The row's chord of the outer circle, a pixel wider than its rounding, and the test below
    // deciding at its ends: the box's corners and the inner circle need not be walked.
    const double dy2 = (y - cy) * (y - cy);
    if (dy2 > outer * outer) continue;
    const double halfChord = std::sqrt(outer * outer - dy2);
    const int from = std::max(box.left, static_cast<int>(std::floor(cx - halfChord)) - 1);
    const int to = std::min(box.right, static_cast<int>(std::ceil(cx + halfChord)) + 1);
    const double innerChord = dy2 < inner * inner ? std::sqrt(inner * inner - dy2) : -1;
    const int holeFrom = static_cast<int>(std::ceil(cx - innerChord)) + 1;
    const int holeTo = static_cast<int>(std::floor(cx + innerChord)) - 1;
    for (int x = from; x <= to; ++x) {
      if (x >= holeFrom && x <= holeTo) {
        x = holeTo + 1;
        if (x > to) break;
      }
      const double r2 = (x - cx) * (x - cx) + dy2;
      if (r2 < inner * inner || r2 > outer * outer) continue;
      const float value = image.At(x, y);
      if (!std::isnan(value)) values.push_back(value);
    }
  }
  // A bounded sample of a wide annulus, every k-th pixel: five hundred give the level to 5 % of
  // the noise and the noise to 3 %, well within what the fit needs (it fits the sky's level
  // itself), at a fraction of the clipping's cost on the three thousand around a wide star.
  constexpr std::size_t kMostPixels = 500;
  if (values.size() > kMostPixels) {
    const std::size_t stride = (values.size() + kMostPixels - 1) / kMostPixels;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < values.size(); k += stride) values[kept++] = values[k];
    values.resize(kept);
  }
  LocalSky sky;
  std::size_t pivot = values.size();
  for (int round = 0; round < 8 && values.size() >= 3; ++round) {
    // The median reorders the values, which the clipping below does not mind.
    const double median = Median(values, pivot);
    // Four running sums, where one would wait on each addition in turn.
    double sums[4] = {0, 0, 0, 0};
    std::size_t k = 0;
    for (; k + 4 <= values.size(); k += 4) {
      for (int lane = 0; lane < 4; ++lane) {
        const double d = values[k + static_cast<std::size_t>(lane)] - median;
        sums[lane] += d * d;
      }
    }
    for (; k < values.size(); ++k) sums[0] += (values[k] - median) * (values[k] - median);
    const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    const double deviation = std::sqrt(sum / static_cast<double>(values.size() - 1));
    sky = {median, deviation, static_cast<int>(values.size())};
    // Clipped in order, so that the median's place still partitions what is kept.
    std::size_t kept = 0, beforePivot = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (std::fabs(values[i] - median) > 3 * deviation) {
        beforePivot += i < pivot;
        continue;
      }
      values[kept++] = values[i];
    }
    if (kept == values.size() || deviation == 0) break;
    values.resize(kept);
    pivot -= beforePivot;
  }
  return sky;
}

}  // namespace image
