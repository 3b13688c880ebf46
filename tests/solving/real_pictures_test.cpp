// Real astrophotographs: Stellarium's nebula pictures, whose textures.json gives each one's four
// corners on the sky. Each is solved twice with the same hints (its scale within a fifth, its
// centre): by the program (its own star list, then solve-field on it) and by solve-field alone,
// on the picture itself with its own extraction. The program must solve every picture that
// solve-field alone solves, and at the picture's true scale and place.
//
// The pictures come from the stellarium-data package, unpacked under build/real-data by
// `make real-data` (which `make test-real` and CI run); without them the test says so and skips.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/world_coordinates.h"
#include "solving/plate_solver.h"
#include "tests/solving/child_processes.h"

namespace {

namespace fs = std::filesystem;

fs::path Pictures() {
  const char* set = std::getenv("FOCALE_REAL_DATA");
  return fs::path(set && *set ? set : FOCALE_REAL_DATA) / "usr/share/stellarium/nebulae/default";
}

struct Corners {
  double ra[4], dec[4];  // degrees
};

// The pictures' corners, by file name. textures.json is not strict JSON (it writes "-.97"), so
// its few fields are read by hand: each "imageUrl", then the first four pairs of its
// "worldCoords".
std::map<std::string, Corners> ReadTextures(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  std::map<std::string, Corners> corners;
  for (std::size_t at = s.find("\"imageUrl\""); at != std::string::npos;
       at = s.find("\"imageUrl\"", at + 1)) {
    const std::size_t open = s.find('"', s.find(':', at) + 1);
    const std::size_t close = s.find('"', open + 1);
    const std::size_t coords = s.find("\"worldCoords\"", close);
    if (open == std::string::npos || close == std::string::npos || coords == std::string::npos) {
      break;
    }
    Corners c{};
    const char* p = s.c_str() + s.find("[[", coords) + 2;
    bool read = true;
    for (int k = 0; k < 4 && read; ++k) {
      while (*p == ' ' || *p == '[' || *p == ',' || *p == '\n' || *p == '\t') ++p;
      char* end = nullptr;
      c.ra[k] = std::strtod(p, &end);
      p = end;
      while (*p == ' ' || *p == ',') ++p;
      c.dec[k] = std::strtod(p, &end);
      read = end != p;
      p = end;
      while (*p == ' ' || *p == ']') ++p;
    }
    if (read) corners[s.substr(open + 1, close - open - 1)] = c;
  }
  return corners;
}

double Separation(double ra1, double dec1, double ra2, double dec2) {
  const double d = M_PI / 180;
  const double c = std::sin(dec1 * d) * std::sin(dec2 * d) +
                   std::cos(dec1 * d) * std::cos(dec2 * d) * std::cos((ra1 - ra2) * d);
  return std::acos(std::min(1.0, c)) / d;
}

struct Sky {
  double ra, dec;  // the centre
  double width;    // degrees, along the top edge
};

Sky SkyOf(const Corners& c) {
  double x = 0, y = 0, z = 0;
  for (int k = 0; k < 4; ++k) {
    const double a = c.ra[k] * M_PI / 180, d = c.dec[k] * M_PI / 180;
    x += std::cos(d) * std::cos(a);
    y += std::cos(d) * std::sin(a);
    z += std::sin(d);
  }
  double ra = std::atan2(y, x) * 180 / M_PI;
  if (ra < 0) ra += 360;
  const double dec = std::atan2(z, std::hypot(x, y)) * 180 / M_PI;
  return {ra, dec, Separation(c.ra[0], c.dec[0], c.ra[1], c.dec[1])};
}

struct SolveRun {
  bool solved = false;
  double seconds = 0;
};

// solve-field alone on the picture, with the same hints and a CPU limit of 30 s.
SolveRun SolveFieldAlone(const fs::path& picture, const solving::ScaleBounds& scale,
                         const Sky& sky) {
  QTemporaryDir folder;
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer clock;
  clock.start();
  process.start("solve-field", {"--overwrite",
                                "--no-plots",
                                "--no-verify",
                                "--dir",
                                folder.path(),
                                "--scale-units",
                                "arcsecperpix",
                                "--scale-low",
                                QString::number(scale.low),
                                "--scale-high",
                                QString::number(scale.high),
                                "--ra",
                                QString::number(sky.ra),
                                "--dec",
                                QString::number(sky.dec),
                                "--radius",
                                QString::number(1.5 * sky.width),
                                "--cpulimit",
                                "30",
                                QString::fromStdString(picture.string())});
  process.waitForFinished(120000);
  SolveRun run;
  run.seconds = clock.elapsed() / 1000.0;
  run.solved =
      fs::exists(fs::path(folder.path().toStdString()) / (picture.stem().string() + ".solved"));
  return run;
}

struct Ours : SolveRun {
  QString said;  // how the solve ended, in the program's words
  std::optional<solving::FieldGeometry> geometry;
  std::optional<image::SkyPosition> centre;
  int stars = 0;
};

Ours SolveOurs(const image::Image& picture, const solving::ScaleBounds& scale, const Sky& sky) {
  solving::PlateSolver solver;
  solving::SolveSettings settings;
  settings.scale = scale;
  settings.position = solving::PositionHint{sky.ra, sky.dec, 1.5 * sky.width};
  settings.wallSeconds = 60;
  Ours ours;
  QEventLoop loop;
  QObject::connect(&solver, &solving::PlateSolver::Finished, &loop,
                   [&](const solving::SolveOutcome& outcome) {
                     ours.solved = outcome.status == solving::SolveStatus::kSolved;
                     ours.seconds = outcome.seconds;
                     ours.geometry = outcome.geometry;
                     ours.stars = outcome.stars;
                     ours.said = solving::SolveOutcomeWithDetails(outcome, 4);
                     if (outcome.solution) {
                       ours.centre = outcome.solution->world.PixelToSky((picture.width + 1) / 2.0,
                                                                        (picture.height + 1) / 2.0);
                     }
                     loop.quit();
                   });
  QTimer::singleShot(180000, &loop, [&] {
    ours.said = "no end within 180 s";
    loop.quit();
  });
  if (!solver.Start(std::make_shared<image::Image>(picture), settings)) {
    ours.said = "not started";
    return ours;
  }
  loop.exec();
  return ours;
}

// The widest of the pictures, a tile of each mosaic, from 2 to 9 degrees across at 11" to 61" a
// pixel: what the Tycho-2 indexes serve.
const char* const kPictures[] = {
    "barnard_loop-1.png", "sh2-264.png", "sh2-240.png", "n7000.png",     "rcw32.png",
    "n7822.png",          "rho-a00.png", "n6960.png",   "m24-vasey.png", "GammaCygni-vasey.png",
    "ic1396.png",         "m42.png",     "n1499.png",   "ic1805.png",
};

TEST(RealPictures, SolvesEveryPictureThatSolveFieldAloneSolves) {
  const fs::path folder = Pictures();
  if (!fs::exists(folder / "textures.json")) {
    GTEST_SKIP() << "no real pictures at " << folder.string()
                 << ": `make real-data` fetches them (stellarium-data)";
  }
  if (!ChildProcessesStart()) GTEST_SKIP() << kNoChildProcesses;
  if (QStandardPaths::findExecutable("solve-field").isEmpty() ||
      !fs::exists("/usr/share/astrometry/index-tycho2-10.littleendian.fits")) {
    GTEST_SKIP() << "solve-field or its Tycho-2 indexes are not installed";
  }
  const std::map<std::string, Corners> textures = ReadTextures(folder / "textures.json");
  std::printf("%-22s %9s  %-16s %-16s %s\n", "picture", "scale", "solve-field alone",
              "this program", "stars listed, scale found, centre off");
  int theirs = 0, ours = 0;
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    const auto corners = textures.find(name);
    ASSERT_NE(corners, textures.end());
    const Sky sky = SkyOf(corners->second);
    const image::LoadResult loaded = image::LoadImage(folder / name);
    ASSERT_EQ(loaded.error, image::ImageError::kNone) << loaded.detail;
    const image::Image& picture = *loaded.image;
    const double expected = sky.width * 3600 / picture.width;
    const solving::ScaleBounds scale{expected * (1 - solving::kScaleFraction),
                                     expected * (1 + solving::kScaleFraction)};
    const SolveRun alone = SolveFieldAlone(folder / name, scale, sky);
    const Ours mine = SolveOurs(picture, scale, sky);
    theirs += alone.solved;
    ours += mine.solved;
    std::printf("%-22s %7.2f\"  %-3s %6.1f s     %-3s %6.1f s    ", name, expected,
                alone.solved ? "yes" : "no", alone.seconds, mine.solved ? "yes" : "no",
                mine.seconds);
    if (mine.solved && mine.geometry && mine.centre) {
      const double off = Separation(mine.centre->ra, mine.centre->dec, sky.ra, sky.dec);
      std::printf("%4d, %6.2f\", %5.3f°", mine.stars, mine.geometry->scale, off);
      // At the picture's own scale (its corners are given to 4 decimals) and place.
      EXPECT_NEAR(mine.geometry->scale / expected, 1, 0.02);
      EXPECT_LT(off, 0.05 * sky.width);
    } else {
      std::printf("%4d", mine.stars);
    }
    std::printf("\n");
    if (alone.solved) {
      EXPECT_TRUE(mine.solved) << "solve-field alone solved it; the program: "
                               << mine.said.toStdString();
    }
  }
  std::printf("solved: solve-field alone %d, this program %d, of %zu\n", theirs, ours,
              std::size(kPictures));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
