// `focale --risolvi` as a script runs it, with no display and no Qt platform plugin to be had:
// each exit status with its words, and a real solve of a field of catalogue stars, its JSON read
// field by field against the field's truth.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "calculation/sky_distance.h"
#include "tests/image/fits_fixture.h"
#include "tests/solving/catalogue_field.h"

extern char** environ;

namespace {

struct Ran {
  int status = -1;
  QByteArray out, err;
};

// The program as a user's script starts it, where no window could open. Started with
// posix_spawn, not QProcess, whose clone qemu-user refuses: the cross build runs this test too.
Ran Focale(const QStringList& arguments, const QString& path = {}) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("QT_QPA_") || (!path.isEmpty() && entry.starts_with("PATH="))) {
      continue;
    }
    environment.push_back(entry);
  }
  environment.push_back("QT_QPA_PLATFORM=xcb");
  environment.push_back("QT_QPA_PLATFORM_PLUGIN_PATH=/nonexistent");
  if (!path.isEmpty()) environment.push_back("PATH=" + path.toStdString());
  std::vector<std::string> command;
  for (const QString& word : QString(FOCALE_EMULATOR_COMMAND).split(' ', Qt::SkipEmptyParts)) {
    command.push_back(word.toStdString());
  }
  command.push_back(FOCALE_PROGRAM);
  for (const QString& argument : arguments) command.push_back(argument.toStdString());

  QTemporaryDir folder;
  const std::string out = folder.filePath("out").toStdString();
  const std::string err = folder.filePath("err").toStdString();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv, envp;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  Ran ran;
  // The emulator is looked for on this process's PATH, the program by its full name.
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  const auto read = [](const std::string& name) {
    QFile file(QString::fromStdString(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  ran.out = read(out);
  ran.err = read(err);
  return ran;
}

TEST(SolveCommand, EndsWithTheStatusAndTheWordsOfEachCase) {
  QTemporaryDir folder;
  const QString frame = folder.filePath("frame.fits");
  fixture::WriteFits(frame.toStdString(), {SHORT_IMG, 64, 48}, std::vector<double>(64 * 48, 100));
  std::ofstream(folder.filePath("notes.fits").toStdString()) << "not an image";
  struct Case {
    QStringList arguments;
    int status;
    const char* words;  // in standard error, or standard output for a frame that was read
  };
  const Case cases[] = {
      {{"--risolvi"}, 2, "--risolvi vuole un file"},
      {{"--risolvi", frame, "--pixel", "0,0054"}, 2, "--pixel vuole il lato del pixel"},
      {{"--risolvi", frame, "--stelle", "10,12"}, 2, "--stelle vuole due posizioni"},
      {{"--risolvi", frame, "--colore"}, 2, "opzione sconosciuta «--colore»"},
      {{"--risolvi", folder.filePath("missing.fits")}, 3, "il file non si apre"},
      {{"--risolvi", folder.filePath("notes.fits")}, 3, "il file non si apre"},
      // Read, but with no solve-field to be found: not solved, and what to install.
      {{"--risolvi", frame}, 1, "solve-field non è installato"},
  };
  for (const Case& c : cases) {
    const Ran run = Focale(c.arguments, c.status == 1 ? "/nonexistent" : QString());
    EXPECT_EQ(run.status, c.status) << c.arguments.join(' ').toStdString() << "\n"
                                    << run.err.toStdString();
    EXPECT_TRUE((c.status == 1 ? run.out : run.err).contains(c.words))
        << run.out.toStdString() << run.err.toStdString();
  }
  // A file that cannot be read is one JSON object too, for a script.
  const Ran json = Focale({"--risolvi", folder.filePath("missing.fits"), "--json"});
  EXPECT_EQ(json.status, 3);
  const QJsonObject refusal = QJsonDocument::fromJson(json.out).object();
  EXPECT_EQ(refusal["status"].toString(), "unreadable");
  EXPECT_FALSE(refusal["solved"].toBool(true));
}

TEST(SolveCommand, SolvesACatalogueFieldAndMeasuresTwoOfItsStars) {
  if (!QString(FOCALE_EMULATOR_COMMAND).isEmpty()) GTEST_SKIP() << "a real solve, not emulated";
  catalogue::Pointing pointing;
  const std::vector<catalogue::FieldStar> field = catalogue::InstalledCatalogueField(pointing);
  if (field.empty() || QStandardPaths::findExecutable("solve-field").isEmpty()) {
    GTEST_SKIP() << "astrometry.net or its Tycho-2 indexes 10 and 11 are not installed";
  }
  QTemporaryDir folder;
  const QString frame = folder.filePath("catalogue.fits");
  ASSERT_EQ(catalogue::WriteCatalogueField(frame.toStdString(), pointing, field), 0);
  // Two stars far apart with no neighbour near.
  std::vector<const catalogue::FieldStar*> lonely;
  for (const catalogue::FieldStar& star : field) {
    if (std::none_of(field.begin(), field.end(), [&](const catalogue::FieldStar& other) {
          return &other != &star && std::hypot(other.x - star.x, other.y - star.y) < 20;
        })) {
      lonely.push_back(&star);
    }
  }
  ASSERT_GE(lonely.size(), 2u);
  const catalogue::FieldStar& a = *lonely.front();
  const catalogue::FieldStar& b = *lonely.back();
  const auto seed = [](const catalogue::FieldStar& s) {
    return QString("%1,%2").arg(s.x + 0.6, 0, 'f', 1).arg(s.y - 0.4, 0, 'f', 1);
  };
  const Ran run = Focale({"--risolvi", frame, "--json", "--stelle", seed(a), seed(b)});
  ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
  QJsonParseError error;
  const QJsonObject json = QJsonDocument::fromJson(run.out, &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();

  EXPECT_EQ(json["status"].toString(), "solved");
  EXPECT_TRUE(json["solved"].toBool());
  EXPECT_EQ(json["width"].toInt(), pointing.width);
  EXPECT_EQ(json["hint"].toObject()["source"].toString(), "header");
  EXPECT_NEAR(json["scale_arcsec_per_pixel"].toDouble() / pointing.scale, 1, 1e-3);
  EXPECT_EQ(json["pixel_size_source"].toString(), "XPIXSZ");
  EXPECT_DOUBLE_EQ(json["pixel_size_mm"].toDouble(), 0.0054);
  EXPECT_NEAR(json["focal_length_mm"].toDouble() / catalogue::FocalLength(pointing), 1, 1e-3);
  EXPECT_NEAR(json["rotation_deg"].toDouble(), pointing.rotation, 0.05);
  EXPECT_NEAR(json["field_width_deg"].toDouble(), pointing.width * pointing.scale / 3600, 0.01);
  EXPECT_FALSE(json["mirrored"].toBool(true));
  const QJsonObject centre = json["centre"].toObject();
  EXPECT_LT(GreatCircleArcseconds(centre["ra_deg"].toDouble(), centre["dec_deg"].toDouble(),
                                  pointing.ra, pointing.dec),
            pointing.scale);
  EXPECT_GT(json["stars_listed"].toInt(), 50);
  EXPECT_GT(json["solve_seconds"].toDouble(), 0);

  const QJsonArray stars = json["stars"].toArray();
  ASSERT_EQ(stars.size(), 2);
  for (int i = 0; i < 2; ++i) {
    const catalogue::FieldStar& truth = i == 0 ? a : b;
    const QJsonObject star = stars[i].toObject();
    EXPECT_NEAR(star["x"].toDouble(), truth.x, 0.1);
    EXPECT_NEAR(star["y"].toDouble(), truth.y, 0.1);
    EXPECT_GT(star["x_error"].toDouble(), 0);
    EXPECT_LT(GreatCircleArcseconds(star["ra_deg"].toDouble(), star["dec_deg"].toDouble(),
                                    truth.sky.ra, truth.sky.dec),
              1);
    EXPECT_TRUE(star["sky_source"].toString() == "catalogue" ||
                star["sky_source"].toString() == "wcs");
  }
  // The calculation's own text for those fields, as the window's button gives it: a focal length
  // within a part in a thousand of the field's.
  const QJsonObject calculation = json["calculation"].toObject();
  EXPECT_FALSE(calculation["failed"].toBool(true));
  EXPECT_EQ(calculation["fields"].toArray().size(), 9);
  EXPECT_EQ(calculation["fields"].toArray()[8].toString(), "0.0054");
  EXPECT_NEAR(calculation["text"].toString().toDouble() / catalogue::FocalLength(pointing), 1,
              2e-3);

  // The same in words.
  const Ran text = Focale({"--risolvi", frame, "--stelle", seed(a), seed(b)});
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(text.out.contains("Scala al centro: ")) << text.out.toStdString();
  EXPECT_TRUE(text.out.contains("da XPIXSZ")) << text.out.toStdString();
  EXPECT_TRUE(text.out.contains("Calcolo con i campi: " + calculation["text"].toString().toUtf8()))
      << text.out.toStdString();
}

}  // namespace
