#pragma once

// A weighted least-squares fit of an elliptical Moffat profile on a tilted sky plane, by
// Levenberg-Marquardt with an exact Jacobian:
//   model(x, y) = B + Bx dx + By dy + A (1 + q (a dx^2 + 2 b dx dy + c dy^2))^-beta,
//   dx = x - x0, dy = y - y0, q = 2^(1/beta) - 1.
// With q the form a, b, c is the half maximum's ellipse whatever beta, so that the core's width
// and the wings' fall are fitted apart; on the plain form they trade against each other, and the
// fit crawls along that valley, for tens of steps at low SNR.
// Each pixel's model is the mean over s x s points of the pixel, so that undersampled stars are
// fitted as the sensor integrates them. Pixel variances are sky + k * (star's model): with k the
// inverse gain this is the Poisson likelihood's own weighting, refitted until it settles.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace image {

enum MoffatParameter { kX0, kY0, kAmplitude, kSky, kSkyX, kSkyY, kA, kB, kC, kBeta, kParameters };

using MoffatParameters = std::array<double, kParameters>;

// A pixel's mark in the window: a byte, not std::vector<bool>'s bit, since the fit reads each
// pixel's marks on every pass.
using PixelMarks = std::vector<std::uint8_t>;

// The pixels to fit: a rectangle of the image, its values, and which of them take part.
struct FitWindow {
  int left = 1, top = 1;  // image coordinates of the first pixel
  int width = 0, height = 0;
  std::vector<float> values;  // row by row
  PixelMarks included;        // 0 for NaN and for saturated pixels
  // Pixels that take the fit's supersampling: the core, where the profile curves; elsewhere a
  // pixel's centre stands for it. Empty: every pixel.
  PixelMarks fine;
  // The pixels' noise is shared with their neighbours' through the 3 x 3 binomial filter of a
  // colour mosaic's luminance: the errors then come from the noise's own covariance.
  bool mosaicNoise = false;
  // The star's core is clipped and left out: the fit places it by its wings.
  bool clippedCore = false;
  // A brighter star's light taken off each pixel, row by row, whose photons' noise stays in it;
  // empty where none was.
  std::vector<float> lightTakenOff;
  int Samples(std::size_t pixel, int supersample) const {
    return fine.empty() || fine[pixel] ? supersample : 1;
  }
};

// The weighted normal matrix of a fit, whose inverse is its parameters' covariance.
using MoffatNormal = std::array<MoffatParameters, kParameters>;

struct MoffatFit {
  MoffatParameters parameters{};
  MoffatParameters standardErrors{};  // from the inverse of the weighted normal matrix
  MoffatNormal normal{};
  double perSignal = 0;  // the variance a unit of signal adds, as used or estimated
  bool converged = false;
};

// `skyVariance`: the background's variance a pixel; `perSignal`: the variance a unit of the
// star's signal adds (1 / gain), or nothing to estimate it from the residuals, at most the
// brightest pixel's light above the sky. The profile is no narrower than half a pixel along
// either axis, beta within 1.1 to 20.
MoffatFit FitMoffat(const FitWindow& window, const MoffatParameters& start, int supersample,
                    double skyVariance, std::optional<double> perSignal);

// Shifts of the parameters whose outer products sum to their covariance, the inverse of `normal`:
// what is worked out from a fitted profile moves by its own error along each, and their squares
// sum to its variance. None where the matrix is singular.
std::vector<MoffatParameters> ErrorShifts(const MoffatNormal& normal);

// The full width at half maximum of the profile along its two principal axes, geometric mean.
double MoffatFwhm(const MoffatParameters& p);

// The profile's whole flux above the sky, to infinity; 0 where the profile has none that is finite.
double MoffatFlux(const MoffatParameters& p);

}  // namespace image
