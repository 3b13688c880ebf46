/*
 * Turns the solver's output files into a Solution and measures things on it. ReadSolution hands
 * both paths to the reader process, builds the WCS from the header that comes back and copies the
 * table's rows, stopping at the first error. The other two functions only read a finished
 * Solution: one rates its scale, the other looks up a star by pixel position.
 */
#include "solving/solution.h"

#include <cmath>

#include "calculation/angle_units.h"
#include "calculation/sky_distance.h"
#include "reader/client.h"

namespace solving {

SolutionResult ReadSolution(const std::filesystem::path& wcs,
                            const std::filesystem::path& matches) {
  std::error_code ignored;
  if (!std::filesystem::exists(wcs, ignored)) return {std::nullopt, SolutionError::kNotSolved, {}};
  // Read in the reader process, as every file from outside is: a hostile table header crashes
  // cfitsio as it moves into the table.
  reader::SolutionReading read = reader::ReadSolutionFiles(wcs, matches);
  if (read.error != reader::SolutionStatus::kNone) {
    // The code is carried over by number, so the two enums must keep equal values.
    return {std::nullopt, static_cast<SolutionError>(read.error), read.detail};
  }
  std::optional<image::WorldCoordinates> world = image::WorldCoordinates::FromHeader(read.wcs);
  if (!world) return {std::nullopt, SolutionError::kMalformedWcs, read.detail};
  std::vector<CatalogueStar> stars;
  stars.reserve(read.matches.size());
  for (const reader::CatalogueRow& row : read.matches) {
    stars.push_back({row.x, row.y, row.ra, row.dec});
  }
  return {Solution{std::move(*world), std::move(stars)}, SolutionError::kNone, {}};
}

std::optional<double> ScaleRelativeError(const Solution& solution) {
  const std::vector<CatalogueStar>& m = solution.matches;
  if (m.size() < 4) return std::nullopt;
  // Their centroid on the sky, by the mean of unit vectors.
  double cx = 0, cy = 0, cz = 0;
  // Averaging RA itself would fail across 0: 359 and 1 degrees would give 180. The sum is not
  // divided, since atan2 needs only ratios.
  for (const CatalogueStar& s : m) {
    const double ra = s.ra * kRadiansPerDegree, dec = s.dec * kRadiansPerDegree;
    cx += std::cos(dec) * std::cos(ra);
    cy += std::cos(dec) * std::sin(ra);
    cz += std::sin(dec);
  }
  const double centreRa = std::atan2(cy, cx) * kDegreesPerRadian;
  const double centreDec = std::atan2(cz, std::hypot(cx, cy)) * kDegreesPerRadian;
  double residuals = 0, spread = 0;
  for (const CatalogueStar& s : m) {
    const auto fitted = solution.world.PixelToSky(s.x, s.y);
    if (!fitted) return std::nullopt;
    residuals += std::pow(GreatCircleArcseconds(fitted->ra, fitted->dec, s.ra, s.dec), 2);
    spread += std::pow(GreatCircleArcseconds(centreRa, centreDec, s.ra, s.dec), 2);
  }
  // Two coordinates a star; a similarity's four parameters taken from them.
  const double perAxis = std::sqrt(residuals / (2.0 * static_cast<double>(m.size()) - 4));
  if (!(spread > 0)) return std::nullopt;
  // Four stars, each 1 arcsecond off and 1000 from the centroid: sqrt(4 / 4) = 1 over sqrt(4e6) =
  // 2000 gives 0.0005.
  return perAxis / std::sqrt(spread);
}

std::optional<CatalogueStar> NearestMatch(const Solution& solution, double x, double y,
                                          double reach) {
  std::optional<CatalogueStar> nearest;
  // Starting at the reach makes it the limit too: a star exactly that far counts, and of two
  // equally near the later wins.
  double best = reach;
  for (const CatalogueStar& s : solution.matches) {
    const double distance = std::hypot(s.x - x, s.y - y);
    if (distance <= best) {
      best = distance;
      nearest = s;
    }
  }
  return nearest;
}

}  // namespace solving
