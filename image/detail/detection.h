#pragma once

// What stands out of the sky, by one rule wherever a star is looked for: the star list, the
// click and the neighbours a fit leaves out. A peak of the 3 x 3 mean (whose noise is a third of
// one pixel's) must stand 5 of those noises above the local sky, and there must be a sky to
// stand above: a frame of one pixel, or a flat one, has none. On a colour mosaic the list and a
// neighbour, which takes pixels from the star beside it, are held to the mosaic's true noise
// (MeanOfNineNoise); a click is not, since the user aims at the star: held to it, 12 of 4000 faint
// mosaic stars (SNR 5 to 10) clicked on gave no star.

#include <string>

namespace image {

inline constexpr double kDetectionSigmas = 5;
// Fewer sky pixels than this measure no noise worth the name.
inline constexpr int kLeastSkyPixels = 8;

// The noise of the mean of 3 x 3 pixels of noise `noise` each: a third of it where each pixel's
// noise is its own. On a colour mosaic's luminance the 3 x 3 binomial filter shares each pixel's
// noise with its neighbours (correlations 1, 2/3 and 1/6 at 0, 1 and 2 pixels apart, per axis), so
// that three in a row vary 6/9 as much as one, not 3/9: two thirds of it.
inline constexpr double MeanOfNineNoise(double noise, bool mosaic = false) {
  return mosaic ? noise * 2 / 3 : noise / 3;
}

// How far above the sky a 3 x 3 mean must stand, for pixels of noise `noise`.
inline constexpr double DetectionMargin(double noise, bool mosaic = false) {
  return kDetectionSigmas * MeanOfNineNoise(noise, mosaic);
}

// A hot pixel or a cosmic ray is one pixel far above all eight of its neighbours; a star, however
// sharp, shares its light with them: one of 0.9 px FWHM centred on a pixel still puts 12 % of the
// central pixel's excess into its brightest neighbour, and 1.1 px puts 19 %. The width a fit gives
// does not tell them apart, since both fit as narrow as one pixel.
inline constexpr double kLeastNeighbourShare = 0.06;
// Noises that a neighbour's excess must clear to count as shared light.
inline constexpr double kNeighbourSigmas = 3;

// Whether a peak pixel `excess` above the sky, whose brightest neighbour stands `neighbourExcess`
// above it, on pixels of noise `noise`, is a lone pixel rather than a star.
inline bool IsLonePixel(double excess, double neighbourExcess, double noise) {
  return neighbourExcess < kLeastNeighbourShare * excess + kNeighbourSigmas * noise;
}

// Whether the 3 x 3 mean, `mean(x, y)`, peaks at (x, y): strictly above the neighbours before it
// in raster order and at least as high as those after, so that a flat top (a saturated core) is
// one peak, at its first pixel. A neighbour with no mean (NaN) keeps the place from being a peak.
template <typename Mean>
bool IsPeakOf(const Mean& mean, int x, int y) {
  const double here = mean(x, y);
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      if (i == 0 && j == 0) continue;
      const double there = mean(x + i, y + j);
      const bool before = j < 0 || (j == 0 && i < 0);
      if (before ? !(here > there) : !(here >= there)) return false;
    }
  }
  return true;
}

// Whether (x, y) is a peak's pixel or one of its flat top's: at least as high as all eight
// neighbours. Where a click looks for the peak nearest it, a saturated core's first pixel may lie
// beyond the search radius while the rest of the core lies within.
template <typename Mean>
bool IsOnTopOf(const Mean& mean, int x, int y) {
  const double here = mean(x, y);
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      if ((i != 0 || j != 0) && !(here >= mean(x + i, y + j))) return false;
    }
  }
  return true;
}

// Whether `height` above a sky of `skyPixels` pixels of noise `noise` is a detection.
inline bool StandsOut(double height, double noise, int skyPixels) {
  return skyPixels >= kLeastSkyPixels && noise > 0 && height >= DetectionMargin(noise);
}

}  // namespace image
