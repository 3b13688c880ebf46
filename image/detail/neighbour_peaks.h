#pragma once

// Other stars near a measured one: local maxima of the 3 x 3 mean, 5 sigma above the sky, with a
// dip between them and the star that a wing's noise does not make. The fit leaves out the pixels
// nearer one of them than the star, and one close by makes the star blended.

#include <cmath>
#include <vector>

#include "image/image.h"

namespace image {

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

// Whether (x, y) lies nearer one of `peaks` than the star's own centre (ownX, ownY): on a
// neighbour's side, where its light is more than the star's.
bool NearerANeighbour(const std::vector<NeighbourPeak>& peaks, double x, double y, double ownX,
                      double ownY);

// The separate peaks from 2 to `reach` pixels of (peakX, peakY), nearest first. Pixels at or above
// `ownTop` joined to the peak are the star's own clipped top, whatever bumps a calibration left
// on it: no peak on them is a separate star.
std::vector<NeighbourPeak> SeparatePeaks(const ImageView& image, int peakX, int peakY, int reach,
                                         const PeakNoise& sky, double ownTop = HUGE_VAL);

}  // namespace image
