#pragma once

// What astrometry.net's solve-field is asked: the argument list (never a shell line) for solving
// our own star list in a private directory, with the hints that make it fast.

#include <optional>
#include <string>
#include <vector>

namespace solving {

// Image scale, arcseconds a pixel.
struct ScaleBounds {
  double low, high;
};

// How far either side of the expected scale a solve looks: a focal length known to a fifth, and
// a freer search for one known no better than by half.
inline constexpr double kScaleFraction = 0.2;
inline constexpr double kFreerScaleFraction = 0.5;

// The scale that a pixel of `pixelSizeMm` gives at `focalLengthMm`, 206.265 x um / mm, widened
// by `fraction` either way. Nothing for sizes that are not positive and finite.
std::optional<ScaleBounds> ScaleBoundsFor(double pixelSizeMm, double focalLengthMm,
                                          double fraction = kScaleFraction);

struct PositionHint {
  double ra, dec;  // degrees
  double radius;   // degrees
};

struct SolveRequest {
  std::string directory;  // private to this solve: every output goes here
  std::string config;     // the engine's configuration; empty: its own default
  std::string xylist;     // the star list, X, Y, FLUX, brightest first
  int width = 0, height = 0;
  std::optional<ScaleBounds> scale;
  std::optional<PositionHint> position;
  int cpuLimitSeconds = 60;
};

// The files of a solve, inside its directory.
inline constexpr char kWcsFile[] = "solution.wcs";
inline constexpr char kMatchesFile[] = "solution.corr";
// Its creation asks solve-field and its engine to stop.
inline constexpr char kCancelFile[] = "cancel";

std::vector<std::string> SolveFieldArguments(const SolveRequest& request);

}  // namespace solving
