#pragma once

// What stands out of the sky, by one rule wherever a star is looked for: the star list, the
// click and the neighbours a fit leaves out. A peak of the 3 x 3 mean (whose noise is a third of
// one pixel's) must stand 5 of those noises above the local sky, and there must be a sky to
// stand above: a frame of one pixel, or a flat one, has none. On a colour mosaic the list and a
// neighbour, which takes pixels from the star beside it, are held to the mosaic's true noise
// (MeanOfNineNoise), a click to 3/4 of that margin (kClickShareOfMosaicMargin).

#include <cmath>
#include <cstddef>
#include <string>

#include "image/detail/luminance.h"
#include "image/image.h"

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

// Where the user clicks, a star is looked for: held to the full margin of a mosaic's true noise,
// 12 to 17 of 600 faint undersampled stars on a mosaic (SNR 5 to 10) gave no star, where SEP's
// extraction missed 1 or 2; held to a third of a pixel's noise, as for independent pixels, 4178 of
// 10000 clicks on a mosaic's empty sky found a "star". At 3/4 of the margin, 1 to 3 of those 600
// stars are missed and 170 of those clicks find one.
inline constexpr double kClickShareOfMosaicMargin = 0.75;

inline constexpr double ClickMargin(double noise, bool mosaic) {
  return mosaic ? kClickShareOfMosaicMargin * DetectionMargin(noise, true) : DetectionMargin(noise);
}

// Whether `height` above a sky of `skyPixels` pixels of noise `noise` is a detection where the user
// clicks.
inline bool StandsOut(double height, double noise, int skyPixels, bool mosaic = false) {
  return skyPixels >= kLeastSkyPixels && noise > 0 && height >= ClickMargin(noise, mosaic);
}

// A star that a click aims at may be too faint for its 3 x 3 mean to stand out and still stand
// out under a filter matched better to its width: the 3 x 3 binomial (1 2 1 by 1 2 1, the kernel
// of a mosaic's luminance, kMosaicTaps), whose
// middle weight holds twice the mean's signal to noise on a star sharper than a pixel, and the
// 5 x 5 mean, with 1.4 times it on a star of 5 px FWHM. Each is held to kDetectionSigmas of its
// own noise. On faint stars with wide wings (Moffat beta 1.6, SNR 5 to 10) a click missed 20 in
// 200 where it missed 33 without them, and SEP's windowed centre from its extraction 34 to 42.
inline constexpr double kWideTaps[5] = {0.2, 0.2, 0.2, 0.2, 0.2};

// The noise of a separable filter with `taps` along each axis (summing to 1), as a share of one
// pixel's: on a colour mosaic's luminance its pixels' noise is correlated as
// kMosaicNoiseCorrelation says. The sum is the variance's share along one axis, and so over both
// axes the deviation's.
template <std::size_t N>
constexpr double FilterNoiseShare(const double (&taps)[N], bool mosaic) {
  double share = 0;
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) {
      const std::size_t apart = i > j ? i - j : j - i;
      const double correlation = apart == 0            ? 1
                                 : mosaic && apart < 3 ? kMosaicNoiseCorrelation[apart]
                                                       : 0;
      share += taps[i] * taps[j] * correlation;
    }
  }
  return share;
}

// The filter with `taps` at (x, y) of `view`; -inf where it reaches past the view or meets a NaN.
template <std::size_t N>
double FilteredAt(const ImageView& view, int x, int y, const double (&taps)[N]) {
  constexpr int kHalf = static_cast<int>(N / 2);
  if (x - kHalf < 1 || y - kHalf < 1 || x + kHalf > view.width || y + kHalf > view.height) {
    return -HUGE_VAL;
  }
  double sum = 0;
  for (std::size_t j = 0; j < N; ++j) {
    for (std::size_t i = 0; i < N; ++i) {
      const float value = view.At(x + static_cast<int>(i) - kHalf, y + static_cast<int>(j) - kHalf);
      if (std::isnan(value)) return -HUGE_VAL;
      sum += taps[i] * taps[j] * value;
    }
  }
  return sum;
}

// A peak's light under those two filters.
struct OtherScales {
  double binomial = -HUGE_VAL, wide = -HUGE_VAL;
};

inline OtherScales OtherScalesAt(const ImageView& view, int x, int y) {
  return {FilteredAt(view, x, y, kMosaicTaps), FilteredAt(view, x, y, kWideTaps)};
}

// Whether `height` under the filter with `taps` stands out of a sky of `skyPixels` pixels of noise
// `noise`.
template <std::size_t N>
bool StandsOutUnder(const double (&taps)[N], double height, double noise, int skyPixels,
                    bool mosaic) {
  return skyPixels >= kLeastSkyPixels && noise > 0 &&
         height >= kDetectionSigmas * noise * FilterNoiseShare(taps, mosaic);
}

// Whether either stands out of a sky at `level`.
inline bool StandsOutAtOtherScales(const OtherScales& scales, double level, double noise,
                                   int skyPixels, bool mosaic) {
  return StandsOutUnder(kMosaicTaps, scales.binomial - level, noise, skyPixels, mosaic) ||
         StandsOutUnder(kWideTaps, scales.wide - level, noise, skyPixels, mosaic);
}

// Below this share of the 3 x 3 mean's margin no star stands out under the other filters either:
// a star sharper than a pixel that just stands out under the binomial has its mean half way there,
// a wide one under the 5 x 5 mean 0.6 to 0.7 of the way. It spares their look at most places.
inline constexpr double kLeastShareOfMargin = 0.4;

}  // namespace image
