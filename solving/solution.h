#pragma once

// What a solve gives back: the WCS that solve-field fitted, and its list of image stars matched
// to catalogue stars. Reading takes the files as outside input: sizes are bounded, and a file
// that is not what it should be is an error, not a crash.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/world_coordinates.h"

namespace solving {

// An image star that the solver matched, where we measured it, and its catalogue position.
struct CatalogueStar {
  double x, y;     // the image's coordinates, as in the star list
  double ra, dec;  // degrees, the index's (catalogue) position
};

struct Solution {
  image::WorldCoordinates world;
  std::vector<CatalogueStar> matches;
};

// The same codes as the reader process's.
enum class SolutionError {
  kNone = 0,
  kNotSolved,         // no WCS file: solve-field found no match
  kMalformedWcs,      // a WCS file without a celestial WCS that can be used
  kMalformedMatches,  // a matches file without the columns or rows expected
};

struct SolutionResult {
  std::optional<Solution> solution;
  SolutionError error = SolutionError::kNone;
  std::string detail;  // what the reader process said, where it said more
};

// Reads the WCS header and the matches (.corr) table.
SolutionResult ReadSolution(const std::filesystem::path& wcs, const std::filesystem::path& matches);

// The relative standard error of the solution's scale, from how far its matched stars lie from
// their catalogue positions through it, against how far apart they are: the residual's RMS over
// the root of the sum of the squared distances from their centroid. Nothing for fewer than four.
std::optional<double> ScaleRelativeError(const Solution& solution);

// The matched star nearest (x, y) within `reach` pixels, if any.
std::optional<CatalogueStar> NearestMatch(const Solution& solution, double x, double y,
                                          double reach);

}  // namespace solving
