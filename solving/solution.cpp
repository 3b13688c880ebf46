#include "solving/solution.h"

#include <cmath>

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

std::optional<CatalogueStar> NearestMatch(const Solution& solution, double x, double y,
                                          double reach) {
  std::optional<CatalogueStar> nearest;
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
