/*
 * Works out, from whatever is known of a frame, the scale bounds and sky position to give the
 * solver, and the range of quad sizes that fits them. ChooseSolveHints tries its scale sources in
 * turn, each only while no scale is set, and finds the pointing separately. The position comes
 * last because its radius is computed from the scale. QuadsFor can then take the same bounds.
 */
#include "solving/solve_hints.h"

#include <algorithm>
#include <cmath>

#include "calculation/angle_units.h"
#include "solving/plate_scale.h"

namespace solving {

namespace {

constexpr double kMicronsPerMillimetre = 1000;

}  // namespace

std::optional<HeaderPixelSize> PixelSizeOf(const image::HeaderFacts& facts) {
  if (!facts.pixelSizeMicrons) return std::nullopt;
  HeaderPixelSize size{*facts.pixelSizeMicrons / kMicronsPerMillimetre, std::nullopt};
  // 9 microns at binning 2 gives 0.009 mm as written and 0.018 mm multiplied.
  if (facts.binning > 1) size.timesBinningMm = size.asWrittenMm * facts.binning;
  return size;
}

SolveHints ChooseSolveHints(const HintSources& sources) {
  SolveHints hints;
  if (!sources.image) return hints;
  const image::Image& im = *sources.image;
  const image::HeaderFacts& facts = im.facts;
  // Pixel centres count from 1, so a width of 100 has its centre at 50.5.
  const double centreX = (im.width + 1) / 2.0, centreY = (im.height + 1) / 2.0;
  std::optional<image::SkyPosition> pointing;
  if (sources.frameWcs) {
    if (const auto scale = LocalScale(*sources.frameWcs, centreX, centreY);
        scale && *scale > 0 && std::isfinite(*scale)) {
      hints.expectedScale = *scale;
      hints.scale = ScaleBounds{*scale * (1 - sources.fraction), *scale * (1 + sources.fraction)};
      hints.source = ScaleSource::kFrameWcs;
    }
    // Taken even where the scale above was unusable; if it comes back empty, the header's pointing
    // can still fill it.
    pointing = sources.frameWcs->PixelToSky(centreX, centreY);
  }
  const std::optional<HeaderPixelSize> header = PixelSizeOf(facts);
  if (!hints.scale && header && facts.focalLengthMm) {
    // Both readings of a binned pixel: the bounds cover them.
    const double small = header->asWrittenMm, large = header->timesBinningMm.value_or(small);
    const auto low = ScaleBoundsFor(small, *facts.focalLengthMm, sources.fraction);
    const auto high = ScaleBoundsFor(large, *facts.focalLengthMm, sources.fraction);
    if (low && high) {
      // 0.009 mm at binning 2 and 1000 mm, with a fraction of 0.2: about 1.856 x 0.8 = 1.485 up to
      // 3.713 x 1.2 = 4.455, expected 2.970.
      hints.scale = ScaleBounds{low->low, high->high};
      hints.expectedScale = (low->low + low->high) / 2;
      hints.source = ScaleSource::kHeader;
    }
  }
  if (!hints.scale) {
    // Each value falls back on its own, so a header with only one of the two still contributes it.
    // Only the pixel size as written is used here.
    const std::optional<double> pixel =
        header ? std::optional<double>(header->asWrittenMm) : sources.fieldPixelSizeMm;
    const std::optional<double> focal =
        facts.focalLengthMm ? facts.focalLengthMm : sources.lastFocalLengthMm;
    if (pixel && focal) {
      if (const auto bounds = ScaleBoundsFor(*pixel, *focal, sources.fraction)) {
        hints.scale = bounds;
        hints.expectedScale = (bounds->low + bounds->high) / 2;
        hints.source = ScaleSource::kFields;
      }
    }
  }
  // Where the telescope pointed: the frame's WCS, or the header's.
  if (!pointing && facts.pointingRa && facts.pointingDec) {
    pointing = image::SkyPosition{*facts.pointingRa, *facts.pointingDec};
  }
  // A pointing without a scale gives no position hint. 3000 x 2000 pixels at a high bound of 2
  // arcseconds give a radius of about 2 degrees; small fields get at least 1.
  if (pointing && hints.scale) {
    // The whole field, and as much again for a pointing that is off.
    const double diagonal =
        std::hypot(im.width, im.height) * hints.scale->high / kArcsecondsPerDegree;
    hints.position = PositionHint{pointing->ra, pointing->dec, std::max(1.0, diagonal)};
  }
  return hints;
}

QuadRange QuadsFor(int width, int height, const std::optional<ScaleBounds>& scale) {
  if (!scale) return QuadRange{0, 1e9};
  // The field in arcminutes, at a scale in arcseconds a pixel.
  const double w = width / kArcsecondsPerArcminute, h = height / kArcsecondsPerArcminute;
  // The smallest possible field sets the lower end and the largest the upper: 3000 pixels at 1 to
  // 2 arcseconds span 50 to 100 arcminutes.
  return {QuadsForField(w * scale->low, h * scale->low).low,
          QuadsForField(w * scale->high, h * scale->high).high};
}

}  // namespace solving
