// Solving with solve-field as a child process: a real solve of a field made of an installed
// index's own stars (skipped where astrometry.net is not installed), and stand-in solvers for
// every way a solve can end otherwise. None may leave a process or a file behind.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "calculation/sky_distance.h"
#include "image/image.h"
#include "image/measure_star.h"
#include "reader/client.h"
#include "solving/plate_scale.h"
#include "solving/plate_solver.h"
#include "tests/image/write_star_field.h"
#include "tests/solving/catalogue_field.h"
#include "tests/solving/child_processes.h"

namespace {

namespace fs = std::filesystem;

solving::SolveOutcome Solve(solving::PlateSolver& solver, std::shared_ptr<const image::Image> frame,
                            const solving::SolveSettings& settings,
                            const std::function<void()>& whileRunning = {}) {
  solving::SolveOutcome outcome;
  outcome.status = solving::SolveStatus::kFailed;
  bool finished = false;
  QEventLoop loop;
  QObject::connect(&solver, &solving::PlateSolver::Finished, &loop,
                   [&](const solving::SolveOutcome& o) {
                     outcome = o;
                     finished = true;
                     loop.quit();
                   });
  QTimer::singleShot(180000, &loop, &QEventLoop::quit);
  EXPECT_TRUE(solver.Start(frame, settings));
  // Never from inside Start, even for a solve that ends at once.
  EXPECT_FALSE(finished);
  if (whileRunning) QTimer::singleShot(500, &loop, whileRunning);
  loop.exec();
  EXPECT_EQ(outcome.image, frame);  // the outcome says which frame it is of
  return outcome;
}

class PlateSolverTest : public ::testing::Test {
 protected:
  QTemporaryDir folder_;
  QString temporary_;  // where the solver's private folders go: empty again after each solve

  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    temporary_ = folder_.filePath("temporary");
    fs::create_directory(temporary_.toStdString());
  }

  bool NothingLeftBehind() const { return fs::is_empty(temporary_.toStdString()); }

  // A frame with a few hundred stars, and an index file that covers its scale, so that the
  // stand-in solvers below are reached.
  std::shared_ptr<image::Image> StarField(solving::SolveSettings& settings) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<synthetic::Star> stars;
    for (int i = 0; i < 40; ++i) {
      stars.push_back({20 + 360 * unit(random), 20 + 260 * unit(random), 3, 3, 1, 0, 20000});
    }
    auto frame =
        std::make_shared<image::Image>(synthetic::Field(400, 300, stars, synthetic::Sky{}, random));
    const fs::path indexes = folder_.filePath("indexes").toStdString();
    fs::create_directory(indexes);
    fitsfile* file = nullptr;
    int status = 0;
    fs::remove(indexes / "index-test.fits");
    fits_create_diskfile(&file, (indexes / "index-test.fits").c_str(), &status);
    fits_create_img(file, 8, 0, nullptr, &status);
    double low = 1e-4, high = 1;  // radians: every scale
    fits_update_key(file, TDOUBLE, "SCALE_L", &low, nullptr, &status);
    fits_update_key(file, TDOUBLE, "SCALE_U", &high, nullptr, &status);
    fits_close_file(file, &status);
    EXPECT_EQ(status, 0);
    const fs::path config = folder_.filePath("astrometry.cfg").toStdString();
    std::ofstream(config) << "add_path " << indexes.string() << "\n";
    settings.config = config;
    settings.temporaryFolder = temporary_;
    settings.scale = solving::ScaleBounds{1, 2};
    return frame;
  }

  // A stand-in for solve-field: a shell script that finds its --cancel and --wcs arguments and
  // then does `body`.
  QString StandIn(const char* name, const std::string& body) {
    const QString path = folder_.filePath(name);
    std::ofstream(path.toStdString())
        << "#!/bin/sh\nwhile [ $# -gt 0 ]; do case \"$1\" in --cancel) cancel=$2;; --wcs) wcs=$2;; "
           "--config) config=$2;; esac; shift; done\n"
        << body << "\n";
    fs::permissions(path.toStdString(), fs::perms::owner_all);
    return path;
  }
};

TEST_F(PlateSolverTest, SolvesAFieldOfCatalogueStarsAndNamesThem) {
  if (!ChildProcessesStart()) GTEST_SKIP() << kNoChildProcesses;
  catalogue::Pointing pointing;
  const std::vector<catalogue::FieldStar> field = catalogue::InstalledCatalogueField(pointing);
  if (field.empty()) {
    GTEST_SKIP() << "astrometry.net (query-starkd) or its Tycho-2 indexes 10 and 11 are not "
                    "installed: no real solve";
  }
  if (QStandardPaths::findExecutable("solve-field").isEmpty()) {
    GTEST_SKIP() << "solve-field is not installed: no real solve";
  }
  const double focal = catalogue::FocalLength(pointing);
  const std::string path = folder_.filePath("catalogue.fits").toStdString();
  ASSERT_EQ(catalogue::WriteCatalogueField(path, pointing, field), 0);
  image::LoadResult loaded = image::LoadImage(path);
  ASSERT_TRUE(loaded.image);
  auto frame = std::make_shared<const image::Image>(std::move(*loaded.image));

  solving::PlateSolver solver;
  solving::SolveSettings settings;
  settings.temporaryFolder = temporary_;
  settings.scale = solving::ScaleBoundsFor(0.0054, focal);
  settings.position = solving::PositionHint{83.9, -5.3, 5};
  const solving::SolveOutcome solved = Solve(solver, frame, settings);
  ASSERT_EQ(solved.status, solving::SolveStatus::kSolved)
      << solving::SolveOutcomeText(solved).toStdString();
  std::printf("solved with hints in %.2f s on %d stars, %zu matched\n", solved.seconds,
              solved.stars, solved.solution->matches.size());
  EXPECT_TRUE(NothingLeftBehind());
  const image::WorldCoordinates& world = solved.solution->world;

  // The scale at the centre, and along a long baseline, against the projection's own.
  const auto truth = image::WorldCoordinates::FromHeader(catalogue::TanHeader(pointing));
  ASSERT_TRUE(solved.geometry);
  EXPECT_NEAR(solved.geometry->scale / pointing.scale, 1, 1e-3);
  EXPECT_NEAR(solved.geometry->rotation, pointing.rotation, 0.05);
  const double along = *solving::ScaleAlong(world, 300, 250, 2700, 1750);
  const double trueAlong = *solving::ScaleAlong(*truth, 300, 250, 2700, 1750);
  EXPECT_NEAR(along / trueAlong, 1, 1e-3);
  std::printf("scale at the centre %.6f\"/px (%+.2e), along the diagonal %+.2e\n",
              solved.geometry->scale, solved.geometry->scale / pointing.scale - 1,
              along / trueAlong - 1);

  // Each star measured as a click on it would be, then named by the nearest match. Stars with a
  // neighbour close by (Tycho-2 has its doubles) are passed over: their centres are not theirs.
  int named = 0;
  double worst = 0;
  for (const catalogue::FieldStar& star : field) {
    if (std::any_of(field.begin(), field.end(), [&](const catalogue::FieldStar& other) {
          return &other != &star && std::hypot(other.x - star.x, other.y - star.y) < 12;
        })) {
      continue;
    }
    const image::StarMeasurement m = image::MeasureStar(*frame, star.x, star.y, 3);
    if (m.error != image::MeasureError::kNone || m.saturated) continue;
    const auto match = solving::NearestMatch(*solved.solution, m.x, m.y, 1.5 * m.fwhm);
    if (!match) continue;
    ++named;
    const double off = GreatCircleArcseconds(match->ra, match->dec, star.sky.ra, star.sky.dec);
    const auto projected = world.PixelToSky(m.x, m.y);
    const double projection =
        GreatCircleArcseconds(projected->ra, projected->dec, star.sky.ra, star.sky.dec);
    worst = std::max({worst, off, projection});
    EXPECT_LT(off, 1) << "the right star is named";
    EXPECT_LT(projection, 1) << "the WCS puts the measured centre on the star";
  }
  EXPECT_GE(named, 5);
  std::printf("%d stars named, worst error %.3f\"\n", named, worst);
}

// A blind search that ran out of time says where a scale would come from; one told a scale does
// not.
TEST(SolveOutcomeText, ATimedOutBlindSearchSaysWhereAScaleComesFrom) {
  solving::SolveOutcome o;
  o.status = solving::SolveStatus::kTimedOut;
  o.seconds = 60.2;
  EXPECT_EQ(solving::SolveOutcomeText(o).toStdString(),
            "Non risolta: tempo scaduto dopo 60 s. La ricerca era alla cieca, senza una scala: la "
            "danno il WCS o XPIXSZ e FOCALLEN dell'intestazione, oppure la dimensione dei pixel "
            "con una focale già calcolata.");
  o.scale = solving::ScaleBounds{1.0, 1.5};
  EXPECT_EQ(solving::SolveOutcomeText(o).toStdString(), "Non risolta: tempo scaduto dopo 60 s.");
}

// solve-field's tail in full for the tooltip, its last lines under the picture.
TEST(SolveOutcomeText, KeepsTheDetailsWholeOrTheirLastLines) {
  solving::SolveOutcome o;
  o.status = solving::SolveStatus::kFailed;
  const QString head = solving::SolveOutcomeText(o);
  EXPECT_EQ(solving::SolveOutcomeWithDetails(o, 3), head);
  o.detail = "one\ntwo\nthree\nfour\nfive\n";
  EXPECT_EQ(solving::SolveOutcomeWithDetails(o),
            head + QString::fromUtf8("\nDettagli: one\ntwo\nthree\nfour\nfive"));
  EXPECT_EQ(solving::SolveOutcomeWithDetails(o, 3),
            head + QString::fromUtf8("\nDettagli: …\nthree\nfour\nfive"));
  EXPECT_EQ(solving::SolveOutcomeWithDetails(o, 5), solving::SolveOutcomeWithDetails(o));
}

TEST_F(PlateSolverTest, TellsWhatToInstallWithoutSolveFieldOrIndexes) {
  solving::PlateSolver solver;
  solving::SolveSettings settings;
  auto frame = StarField(settings);
  settings.program = folder_.filePath("no-such-solve-field");
  settings.scale = solving::ScaleBoundsFor(0.0054, 200);  // a 37' x 28' field
  solving::SolveOutcome o = Solve(solver, frame, settings);
  EXPECT_EQ(o.status, solving::SolveStatus::kNoSolver);
  EXPECT_EQ(o.packages, (QStringList{"astrometry.net", "astrometry-data-tycho2-07",
                                     "astrometry-data-tycho2-08", "astrometry-data-tycho2-09"}));
  EXPECT_TRUE(solving::SolveOutcomeText(o).contains("astrometry.net"));

  // No index covers quads of arcseconds: a 400 x 300 frame at 0.1"/px.
  settings.program = StandIn("never-run", "exit 9");
  settings.config = "/nonexistent.cfg";
  settings.scale = solving::ScaleBounds{0.08, 0.12};
  o = Solve(solver, frame, settings);
  EXPECT_EQ(o.status, solving::SolveStatus::kNoIndex);
  EXPECT_TRUE(o.packages.isEmpty());
  EXPECT_TRUE(solving::SolveOutcomeText(o).contains("0.4°"))
      << solving::SolveOutcomeText(o).toStdString();
  EXPECT_TRUE(solving::SolveOutcomeText(o).contains("0.08-0.12″/px"));
  EXPECT_TRUE(NothingLeftBehind());
}

// A reader that dies while the index files' headers are read: the solve says so, with what
// became of the reader, and does not send the user to install indexes that are there.
TEST_F(PlateSolverTest, AReaderThatFailsOnTheIndexFilesIsNotAMissingIndex) {
  if (!ChildProcessesStart()) GTEST_SKIP() << kNoChildProcesses;
  solving::PlateSolver solver;
  solving::SolveSettings settings;
  auto frame = StarField(settings);
  settings.program = StandIn("never-run", "exit 9");
  const fs::path dying = folder_.filePath("dying-reader").toStdString();
  std::ofstream(dying) << "#!/bin/sh\nprintf R >&3\nkill -KILL $$\n";
  fs::permissions(dying, fs::perms::owner_all);
  const reader::ReaderSettings saved = reader::CurrentReaderSettings();
  reader::SetReaderSettings({dying, 5000});
  const solving::SolveOutcome o = Solve(solver, frame, settings);
  reader::SetReaderSettings(saved);
  EXPECT_EQ(o.status, solving::SolveStatus::kIndexesUnread)
      << solving::SolveOutcomeText(o).toStdString();
  EXPECT_TRUE(o.detail.contains("SIGKILL")) << o.detail.toStdString();
  EXPECT_TRUE(solving::SolveOutcomeText(o).contains("file indice"));
  EXPECT_TRUE(NothingLeftBehind());
}

TEST_F(PlateSolverTest, FindsIndexFilesInTheUsersFoldersAndTellsSolveFieldOfThem) {
  if (!ChildProcessesStart()) GTEST_SKIP() << kNoChildProcesses;
  solving::PlateSolver solver;
  solving::SolveSettings settings;
  auto frame = StarField(settings);
  // The index only where KStars keeps them, none in the system's configuration.
  const fs::path indexes = folder_.filePath("indexes").toStdString();
  const fs::path config = folder_.filePath("empty.cfg").toStdString();
  std::ofstream(config) << "inparallel\n";
  settings.config = config;
  settings.userFolders = {indexes, folder_.filePath("not-there").toStdString()};
  const std::string seen = folder_.filePath("seen.cfg").toStdString();
  settings.program = StandIn("keeps-config", "cp \"$config\" '" + seen + "'; exit 0");
  const solving::SolveOutcome o = Solve(solver, frame, settings);
  EXPECT_EQ(o.status, solving::SolveStatus::kNotSolved)
      << solving::SolveOutcomeText(o).toStdString();
  std::ifstream in(seen);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "inparallel\nadd_path " + indexes.string() + "\nautoindex\n");
  EXPECT_TRUE(NothingLeftBehind());
}

TEST_F(PlateSolverTest, EndsEveryOtherWayWithItsReasonAndNothingLeft) {
  if (!ChildProcessesStart()) GTEST_SKIP() << kNoChildProcesses;
  const std::string pidFile = folder_.filePath("child.pid").toStdString();
  struct Case {
    const char* name;
    std::string body;
    solving::SolveStatus status;
    bool cancel;
    int wallSeconds;
  };
  const std::vector<Case> cases = {
      {"no-match", "exit 0", solving::SolveStatus::kNotSolved, false, 60},
      {"error", "echo 'engine failed' >&2; exit 3", solving::SolveStatus::kFailed, false, 60},
      {"garbage", "echo garbage > \"$wcs\"; exit 0", solving::SolveStatus::kMalformedOutput, false,
       60},
      // Stops at its cancel file, as solve-field does.
      {"stops", "while [ ! -e \"$cancel\" ]; do sleep 0.05; done; exit 0",
       solving::SolveStatus::kCancelled, true, 60},
      // Takes no notice of the cancel file, with a child of its own: both are ended.
      {"stubborn", "sleep 600 & echo $! > '" + pidFile + "'; wait",
       solving::SolveStatus::kCancelled, true, 60},
      {"slow", "sleep 600 & echo $! > '" + pidFile + "'; wait", solving::SolveStatus::kTimedOut,
       false, 1},
  };
  for (const Case& c : cases) {
    fs::remove(pidFile);
    solving::PlateSolver solver;
    solving::SolveSettings settings;
    auto frame = StarField(settings);
    settings.program = StandIn(c.name, c.body);
    settings.wallSeconds = c.wallSeconds;
    const solving::SolveOutcome o =
        Solve(solver, frame, settings,
              c.cancel ? std::function<void()>([&] { solver.Cancel(); }) : std::function<void()>());
    EXPECT_EQ(o.status, c.status) << c.name << ": " << solving::SolveOutcomeText(o).toStdString();
    EXPECT_GE(o.stars, 8) << c.name;
    EXPECT_FALSE(solver.Running()) << c.name;
    EXPECT_TRUE(NothingLeftBehind()) << c.name;
    if (std::ifstream in{pidFile}; in) {
      pid_t child = 0;
      in >> child;
      ASSERT_GT(child, 0);
      // Gone, or at most a zombie waiting for whoever adopted it, once the kill has landed.
      std::string state = "gone";
      for (int wait = 0; wait < 100; ++wait) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name;
        if (!(stat >> pid >> name >> state) || state == "Z") break;
        QTest::qWait(20);
      }
      EXPECT_TRUE(state == "gone" || state == "Z") << c.name << ": child still runs";
    }
  }
}

TEST_F(PlateSolverTest, RefusesATemporaryFolderItCannotWriteAndAFieldWithoutStars) {
  solving::PlateSolver solver;
  solving::SolveSettings settings;
  auto frame = StarField(settings);
  settings.program = StandIn("unused", "exit 0");
  // Under a plain file, no folder can be made, whoever runs the test.
  const QString file = folder_.filePath("plain");
  std::ofstream(file.toStdString()) << "x";
  settings.temporaryFolder = file + "/inside";
  solving::SolveOutcome o = Solve(solver, frame, settings);
  EXPECT_EQ(o.status, solving::SolveStatus::kTemporaryFolder);
  EXPECT_TRUE(solving::SolveOutcomeText(o).contains("cartella temporanea"));

  settings.temporaryFolder = temporary_;
  std::mt19937_64 random(1);
  auto empty = std::make_shared<image::Image>(
      synthetic::Field(300, 200, {{100, 100, 3, 3, 1, 0, 20000}}, synthetic::Sky{}, random));
  o = Solve(solver, empty, settings);
  EXPECT_EQ(o.status, solving::SolveStatus::kTooFewStars);
  EXPECT_EQ(o.stars, 1);
  EXPECT_TRUE(NothingLeftBehind());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
