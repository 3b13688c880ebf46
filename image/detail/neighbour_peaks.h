#pragma once

// Other stars near a measured one: local maxima of the 3 x 3 mean, 5 sigma above the sky, with a
// dip between them and the star that a wing's noise does not make. The fit leaves out the pixels
// nearer one of them than the star, and one close by makes the star blended.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "image/detail/detection.h"
#include "image/image.h"

namespace image {

class SmoothedBox;

struct NeighbourPeak {
  double x, y;      // image coordinates; the middle of a flat top, where it has one
  double distance;  // from the star's peak, pixels
};

// The sky around the star, and the variance a unit of signal adds where the gain is known (0
// otherwise: estimated from the residuals, it is inflated by the very blend it is to find).
struct PeakNoise {
  double level;
  double noise;
  double perSignal;
};

// The noise of a 3 x 3 mean at `value`: the sky's, and the star's own where the gain is known.
inline double MeanNoiseAt(const PeakNoise& sky, double value, bool mosaic) {
  return MeanOfNineNoise(
      std::sqrt(sky.noise * sky.noise + std::max(0.0, value - sky.level) * sky.perSignal), mosaic);
}

// The lowest 3 x 3 mean on the straight line from (x0, y0) to (x1, y1), two looks a pixel, both
// ends left out, and never above `from`: the valley between two peaks.
template <typename Mean>
double DipBetween(const Mean& mean, int x0, int y0, int x1, int y1, double from) {
  double dip = from;
  const int steps = static_cast<int>(std::ceil(std::hypot(x1 - x0, y1 - y0) * 2));
  for (int t = 1; t < steps; ++t) {
    const double f = static_cast<double>(t) / steps;
    dip = std::min(dip, mean(static_cast<int>(std::lround(x0 + f * (x1 - x0))),
                             static_cast<int>(std::lround(y0 + f * (y1 - y0)))));
  }
  return dip;
}

// Whether a peak `here` high, `height` above the sky, stands out of the valley `dip` towards
// another as a star must stand out of the sky: by kDetectionSigmas noises `spread` of the mean at
// its level, and by 5 % of its height. Short of it, it is a bump of the other's. With 3 noises,
// the noise on a faint wide star's own wing made "neighbours" of it that took part of the star
// from its fit: 7 to 9 faint stars in 4000 missed by 2 px.
inline bool StandsApart(double here, double dip, double height, double spread) {
  return here - dip > std::max(kDetectionSigmas * spread, 0.05 * height);
}

// Whether (x, y) lies nearer one of `peaks` than the star's own centre (ownX, ownY): on a
// neighbour's side, where its light is more than the star's.
bool NearerAnyOf(const std::vector<NeighbourPeak>& peaks, double x, double y, double ownX,
                 double ownY);
// Asked of every pixel of a window, most often with no neighbour at all: that case is told here.
inline bool NearerANeighbour(const std::vector<NeighbourPeak>& peaks, double x, double y,
                             double ownX, double ownY) {
  return !peaks.empty() && NearerAnyOf(peaks, x, y, ownX, ownY);
}

// The separate peaks about one peak (peakX, peakY), searched at several reaches, the 3 x 3 means
// made once for all the searches within `widest` (and again, wider, for one beyond it): a
// measurement searches twice or three times, and the means were most of each search. A pixel's
// mean does not depend on the box it is made in, so that each search gives what a search of its
// own would. Borrows `image`.
class PeakSearch {
 public:
  PeakSearch(const ImageView& image, int peakX, int peakY, int widest);
  ~PeakSearch();
  // The separate peaks from 2 to `reach` pixels of the peak, nearest first. Pixels at or above
  // `ownTop` joined to the peak are the star's own clipped top, whatever bumps a calibration left
  // on it: no peak on them is a separate star.
  std::vector<NeighbourPeak> Within(int reach, const PeakNoise& sky, double ownTop = HUGE_VAL);

 private:
  const ImageView& image_;
  int peakX_, peakY_;
  int widest_;  // the reach the means are made for, once made
  std::unique_ptr<SmoothedBox> means_;
};

}  // namespace image
