#pragma once

// A star measured where the user clicked: a pure function of the image, the click and the search
// radius, as a centroid is.

#include "image/image.h"

namespace image {

enum class MeasureError {
  kNone = 0,
  kOutsideImage,  // the click lies outside the image
  kNoStar,        // nothing stands out of the sky within the search radius (detection.h)
};

const char* MeasureErrorText(MeasureError error);

struct StarMeasurement {
  MeasureError error = MeasureError::kNone;
  double x = 0, y = 0;            // the centre, in the image's coordinates
  double xError = 0, yError = 0;  // its standard error on each axis, pixels
  double fwhm = 0;                // pixels, the geometric mean of the two axes
  double peak = 0;                // above the background, data units
  double flux = 0;                // above the background within 1.5 FWHM, data units
  double snr = 0;                 // of that flux
  double profileFlux = 0;         // of the fitted profile, wings included; 0 where none was fitted
  double background = 0;          // data units a pixel
  double noise = 0;               // the background's standard deviation
  bool saturated = false;         // the core reaches SATURATE or is flat at the data's maximum
  bool nearEdge = false;          // the fitting window runs off the image
  bool blended = false;           // another peak within about 2 FWHM
  // The profile fit did not hold to the star (it wandered off its core, out of the search radius
  // or towards another peak): the centre is the core's centre of light, and less sure.
  bool centreOfLight = false;
  // The sky around is cut to black, as a processed picture's often is: what lies under the black
  // is unknown, and the noise, and so the SNR and the errors, are the spread of what is above it.
  bool skyCutToBlack = false;
};

inline constexpr double kDefaultSearchRadius = 10;
// A search radius below this is taken as this.
inline constexpr double kLeastSearchRadius = 3;

// `x`, `y`: the click, in the image's coordinates; `searchRadius` in image pixels.
// `saturation`: the header's SATURATE where it has one. `gain`: electrons per data unit, where
// known; otherwise the star's own noise tells it.
StarMeasurement MeasureStar(const ImageView& image, double x, double y,
                            double searchRadius = kDefaultSearchRadius,
                            std::optional<double> saturation = std::nullopt,
                            std::optional<double> gain = std::nullopt);

// The same on an Image, with its header's SATURATE and GAIN.
StarMeasurement MeasureStar(const Image& image, double x, double y,
                            double searchRadius = kDefaultSearchRadius);

}  // namespace image
