// Camera raw files as the program opens them, through the reader process and LibRaw: the mosaic
// less its black level over the visible area, its luminance measured where the star is, and the
// EXIF's facts; and the EXIF's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

#include "image/image.h"
#include "image/measure_star.h"
#include "reader/raw_exif.h"
#include "tests/image/fits_fixture.h"
#include "tests/reader/dng_fixture.h"

namespace {

using image::ImageError;

// A white star seen through RGGB filters of different transmissions, on a sky, with noise: its
// centre at (x, y) counting from 1 at the top-left pixel's centre.
fixture::DngFrame StarFrame(double x, double y) {
  fixture::DngFrame f;
  f.width = 64;
  f.height = 48;
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 6);
  const double response[2][2] = {{0.55, 1.0}, {1.0, 0.7}};
  for (int row = 0; row < f.height; ++row) {
    for (int column = 0; column < f.width; ++column) {
      const double dx = column + 1 - x, dy = row + 1 - y;
      const double star = 4000 * std::exp(-(dx * dx + dy * dy) / (2 * 1.6 * 1.6));
      const double value = f.black + 300 + response[row % 2][column % 2] * star + noise(random);
      f.values.push_back(static_cast<std::uint16_t>(std::lround(value)));
    }
  }
  return f;
}

TEST(CameraRaw, MeasuresAKnownStarOnTheMosaicAndOffersItsExif) {
  fixture::Folder folder;
  const fixture::DngFrame frame = StarFrame(30.3, 20.6);
  fixture::WriteDng(folder / "star.dng", frame);
  const image::LoadResult loaded = image::LoadImage(folder / "star.dng");
  ASSERT_EQ(loaded.error, ImageError::kNone) << loaded.detail;
  const image::Image& im = *loaded.image;
  EXPECT_EQ(im.width, 64);
  EXPECT_EQ(im.height, 48);
  EXPECT_EQ(im.convention, image::PixelConvention::kRaster);
  EXPECT_TRUE(im.mosaicLuminance);
  // The range it carries, measured as the values were converted, is the frame's own.
  const auto [lowest, highest] = std::minmax_element(im.pixels.begin(), im.pixels.end());
  EXPECT_EQ(im.minimum, *lowest);
  EXPECT_EQ(im.maximum, *highest);
  EXPECT_FALSE(im.integerValued);  // the luminance has sixteenths
  const image::StarMeasurement star = image::MeasureStar(im, 30, 21);
  ASSERT_EQ(star.error, image::MeasureError::kNone);
  EXPECT_NEAR(star.x, 30.3, 0.03);
  EXPECT_NEAR(star.y, 20.6, 0.03);
  // The black level is off: the sky is what was above it, weighted as the luminance weighs it.
  EXPECT_NEAR(star.background, 300, 3);

  const image::HeaderFacts& f = im.facts;
  EXPECT_EQ(f.instrument, "Focale Prova DNG");
  EXPECT_EQ(f.bayerPattern, "RGGB");
  EXPECT_EQ(f.dateObs, "2026-12-24T21:30:00");
  ASSERT_TRUE(f.focalLengthMm && f.exposureSeconds && f.pixelSizeMicrons && f.saturation);
  EXPECT_DOUBLE_EQ(*f.focalLengthMm, 500);
  EXPECT_DOUBLE_EQ(*f.exposureSeconds, 30);
  EXPECT_NEAR(*f.pixelSizeMicrons, 4.3, 1e-5);
  EXPECT_EQ(f.pixelSizeKeyword, "EXIF FocalPlane");
  EXPECT_DOUBLE_EQ(*f.saturation, frame.white - frame.black);
}

TEST(CameraRaw, ADamagedRawFileIsRefusedWithLibRawsWords) {
  fixture::Folder folder;
  fixture::DngFrame frame = StarFrame(10, 10);
  fixture::WriteDng(folder / "whole.dng", frame);
  // Its strip said to lie beyond the file's end.
  std::string bytes;
  {
    std::ifstream in(folder / "whole.dng", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes.resize(4096 + 100);
  std::ofstream(folder / "short.dng", std::ios::binary) << bytes;
  const image::LoadResult loaded = image::LoadImage(folder / "short.dng");
  EXPECT_EQ(loaded.error, ImageError::kTruncated);
  EXPECT_EQ(loaded.detail, "LibRaw: il file finisce prima dei dati");
  // Bytes that LibRaw cannot make sense of, where it expects a camera's raw data.
  bytes.resize(4096 + 64 * 48 * 2);
  for (std::size_t i = 8; i < 400; ++i) bytes[i] = static_cast<char>(i * 37);
  std::ofstream(folder / "garbled.dng", std::ios::binary) << bytes;
  EXPECT_NE(image::LoadImage(folder / "garbled.dng").error, ImageError::kNone);
  // One that LibRaw 0.20 itself crashes on, in its TIFF parser: the reader dies, not the program,
  // and the file gets its message.
  const image::LoadResult crashed =
      image::LoadImage(std::filesystem::path(FOCALE_HOSTILE_FILES) / "libraw-parse-tiff-ifd.dng");
  EXPECT_EQ(crashed.error, ImageError::kReaderFailed) << crashed.detail;
}

TEST(CameraRawExif, GivesThePitchFromTheFocalPlaneOrTheEquivalentFocalLength) {
  struct Case {
    double resolution;
    int unit;
    std::optional<double> pitch;
  };
  for (const Case& c : std::initializer_list<Case>{
           {2325.5814, 3, 4.3},  // pixels a centimetre
           {5907.0, 2, 25400 / 5907.0},
           {232.55814, 4, 4.3},
           {4.3, 1, std::nullopt},        // no unit
           {23.255814, 3, std::nullopt},  // 430 µm: millimetres written as centimetres
       }) {
    reader::ExifFacts exif;
    exif.focalPlaneXResolution = c.resolution;
    exif.focalPlaneUnit = c.unit;
    const std::optional<double> pitch = reader::PitchFromFocalPlane(exif);
    ASSERT_EQ(pitch.has_value(), c.pitch.has_value()) << c.resolution << " " << c.unit;
    if (pitch) {
      EXPECT_NEAR(*pitch, *c.pitch, 1e-4);
    }
  }
  // An APS-C sensor of 6000 x 4000: 50 mm is 80 mm's field, a diagonal of 27.04 mm.
  EXPECT_NEAR(*reader::PitchFrom35mmEquivalent(50, 80, 6000, 4000), 3.750, 0.001);
  EXPECT_FALSE(reader::PitchFrom35mmEquivalent(50, 0, 6000, 4000));
  EXPECT_EQ(reader::IsoDate("2026:12:24 21:30:00"), "2026-12-24T21:30:00");
  EXPECT_EQ(reader::IsoDate("2026:12:24 21:30"), "");
  EXPECT_EQ(reader::IsoDate("    :  :     :  :  "), "");
}

}  // namespace
