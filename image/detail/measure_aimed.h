#pragma once

// The measurement of the star aimed at by a click, as MeasureStar makes it before it looks beside
// a much brighter star (star_on_a_wing.h), and the profile it fitted.

#include <optional>

#include "image/detail/moffat_fit.h"
#include "image/image.h"
#include "image/measure_star.h"

namespace image {

// The annulus of the local sky, pixels from the click or the peak.
inline constexpr double kSkyInner = 12, kSkyOuter = 24;

// How finely the profile fit samples its pixels: as the star's width asks (finely near its core),
// or over 3 x 3 points a pixel throughout, for a profile to be taken off the image: 6 px from a
// star of 3 px FWHM, a pixel's middle is a few per cent off the light the pixel holds.
enum class Sampling { kAsWidthAsks, kFineThroughout };

// The star aimed at within `radius` (at least kLeastSearchRadius) of the click; and its profile,
// where the fit placed its centre. `lightTakenOff`: where a brighter star's light was taken off
// the image, that light, pixel for pixel on the same grid, for its photons' noise. `leastNoise`:
// the least the sky's noise is taken as, the sky told as cut to black where it is raised to it.
StarMeasurement MeasureAimed(const ImageView& image, double x, double y, double radius,
                             std::optional<double> saturation, std::optional<double> gain,
                             std::optional<MoffatFit>& profile,
                             const ImageView* lightTakenOff = nullptr,
                             Sampling sampling = Sampling::kAsWidthAsks, double leastNoise = 0);

}  // namespace image
