#include "image/detail/neighbour_peaks.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "image/detail/detection.h"
#include "image/detail/flat_top.h"
#include "image/detail/joined_places.h"
#include "image/detail/smoothed_box.h"

namespace image {

bool NearerAnyOf(const std::vector<NeighbourPeak>& peaks, double x, double y, double ownX,
                 double ownY) {
  const double own = (x - ownX) * (x - ownX) + (y - ownY) * (y - ownY);
  return std::any_of(peaks.begin(), peaks.end(), [&](const NeighbourPeak& other) {
    return (x - other.x) * (x - other.x) + (y - other.y) * (y - other.y) < own;
  });
}

namespace {

// The pixels of `box` at or above `top` joined to (x, y) through such pixels, marked row by row;
// none where (x, y) is below it.
std::vector<char> TopJoinedTo(const ImageView& image, const PixelBox& box, int x, int y,
                              double top) {
  const int width = box.right - box.left + 1;
  std::vector<char> marks(static_cast<std::size_t>(width) * (box.bottom - box.top + 1), 0);
  const auto mark = [&](int i, int j) -> char& {
    return marks[static_cast<std::size_t>(j - box.top) * width + (i - box.left)];
  };
  if (!(image.At(x, y) >= top)) return marks;
  for (const auto& [i, j] :
       JoinedPlaces(box, x, y, [&](int u, int v) { return image.At(u, v) >= top; })) {
    mark(i, j) = 1;
  }
  return marks;
}

// Candidates keep a pixel from the image's edge, so that each has all eight neighbours.
PixelBox CandidatesWithin(const ImageView& image, int peakX, int peakY, int reach) {
  return {std::max(2, peakX - reach), std::min(image.width - 1, peakX + reach),
          std::max(2, peakY - reach), std::min(image.height - 1, peakY + reach)};
}

// The box a search reads: its candidates, their neighbours and the peak.
PixelBox SearchedBox(const PixelBox& candidates, int peakX, int peakY) {
  return {std::min(candidates.left - 1, peakX), std::max(candidates.right + 1, peakX),
          std::min(candidates.top - 1, peakY), std::max(candidates.bottom + 1, peakY)};
}

bool Empty(const PixelBox& box) { return box.left > box.right || box.top > box.bottom; }

// The search itself, on means made for a box that holds `box`.
std::vector<NeighbourPeak> SeparatePeaksOn(const ImageView& image, const SmoothedBox& smoothed,
                                           const PixelBox& candidates, const PixelBox& box,
                                           int peakX, int peakY, int reach, const PeakNoise& sky,
                                           double ownTop) {
  std::vector<NeighbourPeak> peaks;
  const auto mean = [&](int x, int y) { return smoothed.At(x, y); };
  const std::vector<char> own = TopJoinedTo(image, box, peakX, peakY, ownTop);
  const int boxWidth = box.right - box.left + 1;
  // On the star's own top, or beside it: a peak of the 3 x 3 mean there is the top's.
  const auto onOwnTop = [&](int i, int j) {
    for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      if (own[static_cast<std::size_t>(j + dj - box.top) * boxWidth + (i + di - box.left)]) {
        return true;
      }
    }
    return false;
  };
  const auto spread = [&](double value) { return MeanNoiseAt(sky, value, image.mosaicLuminance); };
  const double threshold = kDetectionSigmas * spread(sky.level);
  for (int j = candidates.top; j <= candidates.bottom; ++j) {
    const int dy = j - peakY;
    // The row's columns within reach: |dx| up to the largest whole `half` with half^2 + dy^2 no
    // more than reach^2, so that most pixels are passed over by the height test alone.
    int half = static_cast<int>(std::sqrt(std::max(0, reach * reach - dy * dy)));
    while (half > 0 && half * half + dy * dy > reach * reach) --half;
    while ((half + 1) * (half + 1) + dy * dy <= reach * reach) ++half;
    const int from = std::max(candidates.left, peakX - half);
    const int to = std::min(candidates.right, peakX + half);
    if (from > to) continue;
    const double* means = smoothed.From(from, j);
    const std::size_t count = static_cast<std::size_t>(to - from + 1);
    for (std::size_t k = NextStandingOut(means, 0, count, sky.level, threshold); k < count;
         k = NextStandingOut(means, k + 1, count, sky.level, threshold)) {
      const int i = from + static_cast<int>(k);
      const double here = means[k];
      const int dx = i - peakX;
      if (dx * dx + dy * dy < 4) continue;
      if (!IsPeakOf(mean, i, j) || onOwnTop(i, j)) {
        continue;
      }
      const double distance = std::hypot(dx, dy);
      // Separate where it stands out of the valley towards the star.
      if (StandsApart(here, DipBetween(mean, peakX, peakY, i, j, here), here - sky.level,
                      spread(here))) {
        const auto [x, y] = MiddleOfFlatTop(mean, box, i, j);
        peaks.push_back({x, y, distance});
      }
    }
  }
  std::sort(peaks.begin(), peaks.end(),
            [](const NeighbourPeak& a, const NeighbourPeak& b) { return a.distance < b.distance; });
  return peaks;
}

}  // namespace

PeakSearch::PeakSearch(const ImageView& image, int peakX, int peakY, int widest)
    : image_(image), peakX_(peakX), peakY_(peakY), widest_(widest) {}

PeakSearch::~PeakSearch() = default;

std::vector<NeighbourPeak> PeakSearch::Within(int reach, const PeakNoise& sky, double ownTop) {
  const PixelBox candidates = CandidatesWithin(image_, peakX_, peakY_, reach);
  if (Empty(candidates)) return {};
  if (!means_ || reach > widest_) {
    widest_ = std::max(widest_, reach);
    const PixelBox widest = CandidatesWithin(image_, peakX_, peakY_, widest_);
    means_ = std::make_unique<SmoothedBox>(image_, SearchedBox(widest, peakX_, peakY_));
  }
  return SeparatePeaksOn(image_, *means_, candidates, SearchedBox(candidates, peakX_, peakY_),
                         peakX_, peakY_, reach, sky, ownTop);
}

}  // namespace image
