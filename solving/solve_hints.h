#pragma once

// What a solve is told of the frame before it starts, and where each hint came from. In order of
// trust: the frame's own WCS (its scale at the centre and its centre), then the header's pixel
// size and focal length, then the window's pixel size field and the last focal length measured on
// the sphere. No hint at all is a blind solve, which only takes longer.

#include <optional>
#include <string>

#include "image/image.h"
#include "image/world_coordinates.h"
#include "solving/index_files.h"
#include "solving/solve_field_arguments.h"

namespace solving {

// The header's pixel size in millimetres as written (XPIXSZ is defined as the binned pixel's,
// which most capture programs write), and as multiplied by the binning, which some write instead.
struct HeaderPixelSize {
  double asWrittenMm;
  std::optional<double> timesBinningMm;  // where XBINNING or BINX is over 1
};
std::optional<HeaderPixelSize> PixelSizeOf(const image::HeaderFacts& facts);

enum class ScaleSource {
  kNone,
  kFrameWcs,  // the frame's own world coordinates
  kHeader,    // the header's pixel size and focal length
  kFields,    // the pixel size field, with the header's or the last measured focal length
};

struct HintSources {
  const image::Image* image = nullptr;
  const image::WorldCoordinates* frameWcs = nullptr;  // the file's own, not a solution
  std::optional<double> fieldPixelSizeMm;
  std::optional<double> lastFocalLengthMm;  // the last result measured on the sphere
  double fraction = kScaleFraction;         // the scale's bounds either side
};

struct SolveHints {
  std::optional<ScaleBounds> scale;
  std::optional<PositionHint> position;
  ScaleSource source = ScaleSource::kNone;
  double expectedScale = 0;  // arcseconds a pixel, where a scale is hinted
};

SolveHints ChooseSolveHints(const HintSources& sources);

// The quads' sizes a field of `width` x `height` pixels uses between the scale's bounds; every
// size where no scale is known.
QuadRange QuadsFor(int width, int height, const std::optional<ScaleBounds>& scale);

}  // namespace solving
