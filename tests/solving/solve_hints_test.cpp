// What a solve is told, and from where: the frame's own WCS before the header's pixel size and
// focal length, before the window's fields; a binned pixel's two readings both inside the bounds.
#include "solving/solve_hints.h"

#include <gtest/gtest.h>

#include "calculation/arcseconds_per_radian.h"
#include "catalogue_field.h"

namespace {

using solving::ScaleSource;

image::Image Frame(int binning, std::optional<double> pixelMicrons, std::optional<double> focalMm) {
  image::Image im;
  im.width = 3000;
  im.height = 2000;
  im.facts.binning = binning;
  im.facts.pixelSizeMicrons = pixelMicrons;
  im.facts.focalLengthMm = focalMm;
  im.facts.pointingRa = 10;
  im.facts.pointingDec = 20;
  return im;
}

double ScaleOf(double pixelMm, double focalMm) { return kArcsecondsPerRadian * pixelMm / focalMm; }

TEST(SolveHints, TrustTheFrameFirstThenTheHeaderThenTheFields) {
  const auto wcs = image::WorldCoordinates::FromHeader(catalogue::TanHeader({}));
  ASSERT_TRUE(wcs);
  const image::Image header = Frame(1, 3.8, 530);
  const image::Image bare = Frame(1, std::nullopt, std::nullopt);
  struct Case {
    const image::Image* image;
    const image::WorldCoordinates* wcs;
    std::optional<double> field, last;
    ScaleSource source;
    double scale;  // expected, arcseconds a pixel; 0 for none
  };
  const Case cases[] = {
      {&header, &*wcs, 0.0074, 1000, ScaleSource::kFrameWcs, 6.6},
      {&header, nullptr, 0.0074, 1000, ScaleSource::kHeader, ScaleOf(0.0038, 530)},
      {&bare, nullptr, 0.0074, 1000, ScaleSource::kFields, ScaleOf(0.0074, 1000)},
      {&bare, nullptr, 0.0074, std::nullopt, ScaleSource::kNone, 0},
      {&bare, nullptr, std::nullopt, std::nullopt, ScaleSource::kNone, 0},
  };
  for (const Case& c : cases) {
    solving::HintSources sources;
    sources.image = c.image;
    sources.frameWcs = c.wcs;
    sources.fieldPixelSizeMm = c.field;
    sources.lastFocalLengthMm = c.last;
    const solving::SolveHints hints = solving::ChooseSolveHints(sources);
    EXPECT_EQ(hints.source, c.source);
    EXPECT_EQ(hints.scale.has_value(), c.scale > 0);
    if (!hints.scale) {
      EXPECT_FALSE(hints.position);  // a position without a scale helps no solve
      continue;
    }
    EXPECT_NEAR(hints.expectedScale, c.scale, c.scale * 1e-3);
    EXPECT_NEAR(hints.scale->low, c.scale * 0.8, c.scale * 1e-3);
    EXPECT_NEAR(hints.scale->high, c.scale * 1.2, c.scale * 1e-3);
    ASSERT_TRUE(hints.position);
    // The frame's WCS says where its centre is; without it, the header's pointing.
    EXPECT_NEAR(hints.position->ra, c.wcs ? 83.8 : 10, 1e-6);
  }
}

TEST(SolveHints, ABinnedPixelIsReadBothWays) {
  const image::Image binned = Frame(2, 3.8, 530);
  const auto size = solving::PixelSizeOf(binned.facts);
  ASSERT_TRUE(size);
  EXPECT_DOUBLE_EQ(size->asWrittenMm, 0.0038);  // as the standard defines it
  EXPECT_DOUBLE_EQ(*size->timesBinningMm, 0.0076);
  EXPECT_FALSE(solving::PixelSizeOf(Frame(1, 3.8, 530).facts)->timesBinningMm);
  solving::HintSources sources;
  sources.image = &binned;
  const solving::SolveHints hints = solving::ChooseSolveHints(sources);
  ASSERT_TRUE(hints.scale);
  EXPECT_LT(hints.scale->low, ScaleOf(0.0038, 530));
  EXPECT_GT(hints.scale->high, ScaleOf(0.0076, 530));
}

}  // namespace
