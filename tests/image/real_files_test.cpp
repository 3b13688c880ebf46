// Real FITS files and WCS headers: those astropy and astroquery test themselves on, from
// observatories and pipelines (HST, Chandra, DSS, Spitzer, UKIDSS, MAGPIS, FIRST, JWST...), with
// their tables, random groups, compressed images, odd keywords and broken headers. Unpacked from
// Debian's packages under build/real-data by `make real-data`; skipped where they are not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/measure_star.h"
#include "image/world_coordinates.h"

namespace {

namespace fs = std::filesystem;

fs::path Packages() {
  const char* set = std::getenv("FOCALE_REAL_DATA");
  return fs::path(set && *set ? set : FOCALE_REAL_DATA) / "usr/lib/python3/dist-packages";
}

fs::path StellariumPictures() {
  return Packages().parent_path().parent_path().parent_path() / "share/stellarium/nebulae/default";
}

// The files under the packages' tests/data folders whose names end in one of `endings`.
std::vector<fs::path> TestFiles(const std::vector<std::string>& endings) {
  std::vector<fs::path> files;
  for (const char* package : {"astropy", "astroquery"}) {
    const fs::path root = Packages() / package;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string path = entry.path().string();
      if (!entry.is_regular_file() || path.find("/tests/data/") == std::string::npos) continue;
      for (const std::string& ending : endings) {
        if (path.size() > ending.size() && path.ends_with(ending)) files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Short(const fs::path& file) { return fs::relative(file, Packages()).string(); }

TEST(RealFiles, EveryFitsFileOpensOrIsRefusedWithoutHarm) {
  const std::vector<fs::path> files = TestFiles({".fits", ".fits.gz", ".fit", ".fts"});
  if (files.empty()) {
    GTEST_SKIP() << "no real FITS files under " << Packages().string()
                 << ": `make real-data` fetches them (python3-astropy, python3-astroquery)";
  }
  int opened = 0, refused = 0;
  for (const fs::path& file : files) {
    const image::LoadResult loaded = image::LoadImage(file);
    // Refused or opened, the reader never falls over on a real file, nor takes its time.
    EXPECT_NE(loaded.error, image::ImageError::kReaderFailed)
        << Short(file) << ": " << loaded.detail;
    EXPECT_NE(loaded.error, image::ImageError::kReaderTimedOut) << Short(file);
    if (loaded.image) {
      ++opened;
      const image::Image& im = *loaded.image;
      EXPECT_GT(im.width, 0);
      EXPECT_EQ(im.Count(), static_cast<std::size_t>(im.width) * im.height);
      std::string sky = "no WCS";
      if (const auto world = image::WorldCoordinates::FromHeader(im.wcs)) {
        const auto centre = world->PixelToSky((im.width + 1) / 2.0, (im.height + 1) / 2.0);
        char text[96];
        std::snprintf(text, sizeof text, "centre %.4f %+.4f %s", centre ? centre->ra : NAN,
                      centre ? centre->dec : NAN, world->Frame().c_str());
        sky = text;
      }
      std::printf("%-62s %5d x %-5d %s\n", Short(file).c_str(), im.width, im.height, sky.c_str());
    } else {
      ++refused;
      std::printf("%-62s refused: %s\n", Short(file).c_str(), image::ImageErrorText(loaded.error));
    }
  }
  std::printf("%d opened, %d refused, of %zu\n", opened, refused, files.size());
  EXPECT_GT(opened, 10);
}

// Files whose centres are known apart from their headers: a Digitized Sky Survey plate (its WCS
// in the survey's own polynomial) named for its centre, 14h29m56s -62°41'05"; the Crab Nebula as
// NED and UKIDSS cut it out, at 05h34m31.9s +22°00'52" (J2000); NGC 1316 in a header of FK4
// B1950, at 03h22m41.7s -37°12'30" (J2000), half a degree from its B1950 place.
TEST(RealFiles, KnownSkiesAreWhereTheyAre) {
  const struct {
    const char* file;
    double ra, dec, within;  // degrees, J2000
  } cases[] = {
      {"astropy/wcs/tests/data/dss.14.29.56-62.41.05.fits.gz", 217.4833, -62.6847, 0.01},
      {"astroquery/ipac/ned/tests/data/query_images.fits", 83.6331, 22.0145, 0.01},
      {"astroquery/ukidss/tests/data/image.fits", 83.6331, 22.0145, 0.01},
      {"astropy/io/fits/tests/data/comp.fits", 50.6738, -37.2083, 0.03},
  };
  for (const auto& c : cases) {
    const fs::path file = Packages() / c.file;
    if (!fs::exists(file)) GTEST_SKIP() << "no " << file.string() << ": `make real-data`";
    const image::LoadResult loaded = image::LoadImage(file);
    ASSERT_TRUE(loaded.image) << c.file << ": " << loaded.detail;
    const auto world = image::WorldCoordinates::FromHeader(loaded.image->wcs);
    ASSERT_TRUE(world) << c.file;
    const auto centre =
        world->PixelToSky((loaded.image->width + 1) / 2.0, (loaded.image->height + 1) / 2.0);
    ASSERT_TRUE(centre) << c.file;
    EXPECT_NEAR((centre->ra - c.ra) * std::cos(c.dec * M_PI / 180), 0, c.within) << c.file;
    EXPECT_NEAR(centre->dec, c.dec, c.within) << c.file;
  }
}

// WCS headers as files of cards: SIP, TPV, too many PV cards, distortion tables, broken ones.
// Each gives a celestial WCS or none, and a position or none, without harm.
TEST(RealFiles, EveryWcsHeaderReadsOrIsRefusedWithoutHarm) {
  const std::vector<fs::path> files = TestFiles({".hdr"});
  if (files.empty()) GTEST_SKIP() << "no real WCS headers: `make real-data`";
  int celestial = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const auto world = image::WorldCoordinates::FromHeader(bytes.str());
    if (!world) continue;
    ++celestial;
    const auto sky = world->PixelToSky(1, 1);
    if (sky) {
      EXPECT_TRUE(sky->ra >= 0 && sky->ra < 360 && std::fabs(sky->dec) <= 90) << Short(file);
    }
  }
  std::printf("%d of %zu headers with a celestial WCS\n", celestial, files.size());
  EXPECT_GT(celestial, 5);
}

// Clicks all over real pictures (Stellarium's: processed, stretched, vignetted to black at their
// borders, nebulae behind the stars, skies cut to black): whatever is measured is a star with
// light above its sky, a finite width and error, within the search radius; or nothing at all.
TEST(RealFiles, ClicksAnywhereOnRealPicturesGiveStarsOrNothing) {
  const fs::path pictures = StellariumPictures();
  if (!fs::exists(pictures)) GTEST_SKIP() << "no real pictures: `make real-data`";
  int measured = 0, fromCore = 0;
  for (const char* name : {"m42.png", "n6960.png", "m24-vasey.png", "barnard_loop-1.png",
                           "abell33.png", "pleiades.png", "sh2-264.png", "ic1396.png"}) {
    const image::LoadResult loaded = image::LoadImage(pictures / name);
    ASSERT_TRUE(loaded.image) << name;
    const image::Image& im = *loaded.image;
    constexpr int kSteps = 24;
    constexpr double kRadius = 20;  // ten screen pixels at half size
    for (int j = 0; j < kSteps; ++j) {
      for (int i = 0; i < kSteps; ++i) {
        const double x = (i + 0.5) * im.width / kSteps, y = (j + 0.5) * im.height / kSteps;
        const image::StarMeasurement m = image::MeasureStar(im, x, y, kRadius);
        if (m.error != image::MeasureError::kNone) continue;
        ++measured;
        fromCore += m.centreOfLight;
        EXPECT_GT(m.flux, 0) << name << " at " << x << ", " << y;
        EXPECT_GT(m.snr, 0) << name << " at " << x << ", " << y;
        EXPECT_TRUE(std::isfinite(m.fwhm) && m.fwhm > 0 && m.fwhm <= 4 * kRadius)
            << name << " at " << x << ", " << y << ": FWHM " << m.fwhm;
        EXPECT_TRUE(std::isfinite(m.xError) && std::isfinite(m.yError)) << name;
        // Their values come in steps of a third of a unit: a noise of a twentieth of one is no
        // sky's, but a profile's smooth wing taken off a sky cut to black, or a sky black to its
        // last pixel, against which 20 of these clicks were given SNRs of 10^2 to 10^18.
        EXPECT_GE(m.noise, 0.05) << name << " at " << x << ", " << y << ": SNR " << m.snr;
        EXPECT_LE(std::hypot(m.x - x, m.y - y), kRadius) << name;
        // These pictures' stars are a pixel wide and more: a profile fitted narrower than half a
        // pixel holds its light in one pixel, and tells neither a width nor a centre to a
        // thousandth of a pixel.
        EXPECT_GE(m.fwhm, 0.5) << name << " at " << x << ", " << y;
        EXPECT_GE(std::min(m.xError, m.yError), 0.001) << name << " at " << x << ", " << y;
        // A star ten noises high has an SNR above 1, however badly a profile fits it; where no
        // fit held and the centre is the core's light, nothing has measured the star's own
        // noise, and its SNR is the sky's: 3 and more.
        if (m.peak >= 10 * m.noise) {
          EXPECT_GE(m.snr, m.centreOfLight ? 3 : 1)
              << name << " at " << x << ", " << y << ": peak " << m.peak;
        }
        // Nor is a star whose centre's pixel stands ten noises above the sky a star of a few
        // photons, as a stretched picture's misfit would make it: its SNR is 3 and more.
        const double centre = image::ViewOf(im).At(static_cast<int>(std::lround(m.x)),
                                                   static_cast<int>(std::lround(m.y))) -
                              m.background;
        if (centre >= 10 * m.noise) {
          EXPECT_GE(m.snr, 3) << name << " at " << x << ", " << y << ": centre " << centre;
        }
      }
    }
  }
  std::printf("%d clicks measured a star, %d of them from the core's light\n", measured, fromCore);
}

// The Pleiades' brightest stars are clipped at 255 over 12 to 23 px: clicks about each top
// measure the star about the clipped area's middle, whatever pixel of the top is brightest; the
// widest is a pair of stars whose tops join, flagged a blend. Clicks 8 px off the middle found
// nothing on the widest, and landed up to 3 px off on the next.
TEST(RealFiles, MeasuresTheClippedBrightStarsOfThePleiades) {
  const fs::path picture = StellariumPictures() / "pleiades.png";
  if (!fs::exists(picture)) GTEST_SKIP() << "no real pictures: `make real-data`";
  const image::LoadResult loaded = image::LoadImage(picture);
  ASSERT_TRUE(loaded.image);
  struct Top {
    double x, y;  // the middle of its pixels at 97 % of the maximum and above
    bool pair;    // of two stars whose tops join
  };
  for (const Top& top : {Top{410.1, 593.8, true}, Top{217.3, 771.4, false}}) {
    for (int k = 0; k < 8; ++k) {
      const double angle = k * M_PI / 4;
      const image::StarMeasurement m = image::MeasureStar(
          *loaded.image, top.x + 8 * std::cos(angle), top.y + 8 * std::sin(angle), 20);
      ASSERT_EQ(m.error, image::MeasureError::kNone) << top.x << ", " << top.y << ", click " << k;
      EXPECT_TRUE(m.saturated) << top.x << ", " << top.y << ", click " << k;
      if (top.pair) {
        EXPECT_TRUE(m.blended) << top.x << ", " << top.y << ", click " << k;
      }
      EXPECT_LE(std::hypot(m.x - top.x, m.y - top.y), 0.5) << top.x << ", " << top.y << ", " << k;
    }
  }
}

// Faint stars a few pixels from the Pleiades' clipped stars, on their wings: a click on one
// measured the clipped star beside it, whose centre is 9 to 11 px off.
TEST(RealFiles, MeasuresFaintStarsOnTheWingsOfThePleiadesClippedStars) {
  const fs::path picture = StellariumPictures() / "pleiades.png";
  if (!fs::exists(picture)) GTEST_SKIP() << "no real pictures: `make real-data`";
  const image::LoadResult loaded = image::LoadImage(picture);
  ASSERT_TRUE(loaded.image);
  struct Click {
    double x, y;          // the click
    double starX, starY;  // the faint star's brightest pixels
  };
  for (const Click& c : {Click{778.9, 226.9, 779.5, 228}, Click{499.4, 919.6, 499, 922},
                         Click{881.7, 909.2, 882, 908}}) {
    const image::StarMeasurement m = image::MeasureStar(*loaded.image, c.x, c.y);
    ASSERT_EQ(m.error, image::MeasureError::kNone) << c.x << ", " << c.y;
    EXPECT_LE(std::hypot(m.x - c.starX, m.y - c.starY), 1) << c.x << ", " << c.y;
    EXPECT_FALSE(m.saturated) << c.x << ", " << c.y;
    EXPECT_TRUE(m.blended) << c.x << ", " << c.y;
  }
}

// m42's left edge is vignetted to near black, in steps of a third of a unit: the sky beside a
// click there stands above its annulus's median, which takes in the darker edge.
TEST(RealFiles, FindsNoStarOnTheSlopeOfAVignettedEdge) {
  const fs::path picture = StellariumPictures() / "m42.png";
  if (!fs::exists(picture)) GTEST_SKIP() << "no real pictures: `make real-data`";
  const image::LoadResult loaded = image::LoadImage(picture);
  ASSERT_TRUE(loaded.image);
  const image::StarMeasurement m = image::MeasureStar(*loaded.image, 110, 495, 20);
  EXPECT_EQ(m.error, image::MeasureError::kNoStar)
      << "a star at " << m.x << ", " << m.y << ", SNR " << m.snr;
}

}  // namespace
