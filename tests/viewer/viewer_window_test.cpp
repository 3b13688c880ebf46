// The viewer with the main window: a synthetic 16-bit frame with two stars at known centres
// opened, each star clicked a little off its centre, the pixel size taken from the header, and
// the button pressed.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "Unit1.h"
#include "calculation/arcseconds_per_radian.h"
#include "calculation/floating_point_environment.h"
#include "calculation/focal_length.h"
#include "calculation/sky_distance.h"
#include "image/star_list.h"
#include "platform/application.h"
#include "solving/plate_scale.h"
#include "tests/active_window.h"
#include "tests/image/write_star_field.h"
#include "tests/solving/catalogue_field.h"
#include "tests/solving/child_processes.h"
#include "viewer/image_canvas.h"
#include "viewer/image_viewer.h"

namespace {

constexpr double kStar1X = 412.37, kStar1Y = 233.81, kStar2X = 1391.62, kStar2Y = 1277.15;

}  // namespace

class ViewerWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir folder_;
  QString field_;

  void OpenField(TForm1& form) {
    form.OpenImage(field_);
    QTRY_VERIFY_WITH_TIMEOUT(form.Viewer() && form.Viewer()->Loaded(), 60000);
    QVERIFY(QTest::qWaitForWindowExposed(form.Viewer()));
  }

  // Into the folder FOCALE_SCREENSHOTS names, where it names one.
  static void SaveScreenshot(QWidget* window, const QString& name) {
    const QByteArray folder = qgetenv("FOCALE_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QTest::qWait(200);
    window->grab().save(QString::fromLocal8Bit(folder) + "/" + name);
  }

  // The test's two stars on a 1600 x 1400 frame, with a TAN WCS or without; `seed` draws the
  // noise.
  static int WriteTwoStars(const QString& path, bool wcs, std::uint64_t seed = 42) {
    const std::vector<synthetic::Star> stars = {{kStar1X, kStar1Y, 3.2, 3.5, 0.9, 0.4, 150000},
                                                {kStar2X, kStar2Y, 3.0, 3.0, 1, 0, 120000}};
    synthetic::FieldHeader header;
    header.wcs = wcs;
    return synthetic::WriteStarField(path.toStdString(), 1600, 1400, stars, seed, 150, header);
  }

  void Click(TForm1& form, double x, double y) {
    auto* canvas = form.Viewer()->findChild<viewer::ImageCanvas*>();
    QVERIFY(canvas);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->ToWidget({x, y}).toPoint());
  }

 private slots:
  void initTestCase() {
    QVERIFY(folder_.isValid());
    field_ = folder_.filePath("field.fits");
    QCOMPARE(WriteTwoStars(field_, false), 0);
  }

  void marksBothStarsAndComputes() {
    TForm1 form;
    form.show();
    OpenField(form);
    QCOMPARE(form.Viewer()->windowTitle(), QString("field.fits"));
    Click(form, kStar1X + 1.6, kStar1Y - 1.2);
    // Star 1 where the user sees it once it is marked: the lines that the next measurement and
    // the offers write under the image do not move the image, so that a click aimed before they
    // did lands where it was aimed.
    auto* canvas = form.Viewer()->findChild<viewer::ImageCanvas*>();
    const QPointF aimed = canvas->ToWidget({kStar1X, kStar1Y});
    Click(form, kStar2X - 1.1, kStar2Y + 1.9);
    QVERIFY(std::fabs(form.Edit3->text().toDouble() - kStar1X) < 0.05);
    QVERIFY(std::fabs(form.Edit4->text().toDouble() - kStar1Y) < 0.05);
    QVERIFY(std::fabs(form.Edit7->text().toDouble() - kStar2X) < 0.05);
    QVERIFY(std::fabs(form.Edit8->text().toDouble() - kStar2Y) < 0.05);
    QCOMPARE(form.Edit3->text().count('.'), 1);  // three decimals, a full stop
    QCOMPARE(form.Edit3->text().section('.', 1).size(), 3);

    // The header's 5.4 um, offered and taken; the result is the calculation's own.
    for (QAction* action : form.Viewer()->findChildren<QAction*>()) {
      if (action->text().contains("dimensione pixel")) action->trigger();
    }
    QCOMPARE(form.Edit9->text(), QString("0.0054"));
    form.Edit1->setText("10");
    form.Edit2->setText("20");
    form.Edit5->setText("10.3");
    form.Edit6->setText("20.2");
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    const std::string expected = ComputeFocalLength(
        "10", "20", form.Edit3->text().toStdString(), form.Edit4->text().toStdString(), "10.3",
        "20.2", form.Edit7->text().toStdString(), form.Edit8->text().toStdString(), "0.0054");
    QCOMPARE(form.Edit10->text().toStdString(), expected);
    QVERIFY(form.Edit10->toolTip().contains("FOCALLEN"));
    // The centres measured on the image give the result's error, named as such.
    QVERIFY(
        form.Edit10->toolTip().contains(QString::fromUtf8("Con gli errori misurati dei centri")));
    QTest::qWait(50);
    const QPointF shown = canvas->ToWidget({kStar1X, kStar1Y});
    QVERIFY2(std::hypot(shown.x() - aimed.x(), shown.y() - aimed.y()) < 0.5,
             qPrintable(QString("the image moved: star 1 from %1, %2 to %3, %4")
                            .arg(aimed.x())
                            .arg(aimed.y())
                            .arg(shown.x())
                            .arg(shown.y())));
    // For the README: the viewer with both marks, zoomed on star 1's corner of the frame.
    SaveScreenshot(form.Viewer(), "viewer.png");
  }

  // Closing the viewer while it reads drops the result: the window stays closed, and the next
  // file opens as usual and replaces the first.
  void closingWhileReadingCancelsAndASecondFileReplaces() {
    TForm1 form;
    form.show();
    form.OpenImage(field_);
    QVERIFY(form.Viewer()->Loading());
    QSignalSpy dropped(form.Viewer(), &viewer::ImageViewer::LoadDropped);
    form.Viewer()->close();
    QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, 30000);
    QVERIFY(!form.Viewer()->isVisible());
    QVERIFY(!form.Viewer()->Loaded());

    const QString second = folder_.filePath("second.fits");
    QCOMPARE(synthetic::WriteStarField(second.toStdString(), 300, 200, {}, 7, 10), 0);
    OpenField(form);
    QCOMPARE(form.Viewer()->Loaded()->image.width, 1600);
    form.OpenImage(second);
    QTRY_COMPARE_WITH_TIMEOUT(form.Viewer()->Loaded()->image.width, 300, 30000);
    QCOMPARE(form.Viewer()->windowTitle(), QString("second.fits"));
  }

  // A name whose bytes are not valid text in the locale opens as it is on disk.
  void opensANameThatIsNotValidText() {
    const std::filesystem::path named =
        std::filesystem::path(QFile::encodeName(folder_.path()).toStdString()) / "cam\xe9ra.fits";
    QCOMPARE(synthetic::WriteStarField(named.string(), 300, 200, {}, 3, 10), 0);
    TForm1 form;
    form.show();
    form.OpenImage(named);
    QTRY_VERIFY_WITH_TIMEOUT(form.Viewer() && form.Viewer()->Loaded(), 60000);
    QCOMPARE(form.Viewer()->Loaded()->image.width, 300);
  }

  // With a WCS, the marked stars' sky positions are offered for the AR and Dec fields, with six
  // decimals, as the WCS gives them at the measured centres.
  void offersTheWcsPositionsOfTheMarkedStars() {
    const QString withWcs = folder_.filePath("wcs.fits");
    QCOMPARE(WriteTwoStars(withWcs, true), 0);
    TForm1 form;
    form.show();
    form.OpenImage(withWcs);
    QTRY_VERIFY_WITH_TIMEOUT(form.Viewer() && form.Viewer()->Loaded(), 60000);
    QVERIFY(form.Viewer()->Loaded()->world);
    Click(form, kStar1X + 1, kStar1Y);
    Click(form, kStar2X, kStar2Y - 1);
    for (QAction* action : form.Viewer()->findChildren<QAction*>()) {
      if (action->text().contains("WCS")) action->trigger();
    }
    const auto& world = *form.Viewer()->Loaded()->world;
    const auto first = world.PixelToSky(form.Viewer()->Star(0)->x, form.Viewer()->Star(0)->y);
    const auto second = world.PixelToSky(form.Viewer()->Star(1)->x, form.Viewer()->Star(1)->y);
    QCOMPARE(form.Edit1->text(), QString::number(first->ra, 'f', 6));
    QCOMPARE(form.Edit2->text(), QString::number(first->dec, 'f', 6));
    QCOMPARE(form.Edit5->text(), QString::number(second->ra, 'f', 6));
    QCOMPARE(form.Edit6->text(), QString::number(second->dec, 'f', 6));
    // The pixel scale of the header, back from the two stars on the sphere: 1.39" a pixel.
    const double arcseconds = GreatCircleArcseconds(first->ra, first->dec, second->ra, second->dec);
    const double pixels = std::hypot(kStar2X - kStar1X, kStar2Y - kStar1Y);
    QVERIFY(std::fabs(arcseconds / pixels - 1.39) < 0.002);
  }

  // Solved with solve-field (Ctrl+R), two matched stars marked and their catalogue positions
  // taken: the fields hold the catalogue's AR and Dec, and the result agrees with the solution.
  void solvesAndNamesTheMarkedStarsFromTheCatalogue() {
    if (!ChildProcessesStart()) QSKIP(kNoChildProcesses);
    catalogue::Pointing pointing;
    const std::vector<catalogue::FieldStar> field = catalogue::InstalledCatalogueField(pointing);
    if (field.empty() || QStandardPaths::findExecutable("solve-field").isEmpty()) {
      QSKIP("astrometry.net or its Tycho-2 indexes 10 and 11 are not installed: no real solve");
    }
    const QString path = folder_.filePath("catalogue.fits");
    QCOMPARE(catalogue::WriteCatalogueField(path.toStdString(), pointing, field), 0);
    TForm1 form;
    form.show();
    form.OpenImage(path);
    QTRY_VERIFY_WITH_TIMEOUT(form.Viewer() && form.Viewer()->Loaded(), 60000);
    QVERIFY(QTest::qWaitForWindowExposed(form.Viewer()));

    QSignalSpy finished(form.Viewer(), &viewer::ImageViewer::SolveFinished);
    QAction* solve = nullptr;
    for (QAction* action : form.Viewer()->findChildren<QAction*>()) {
      if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_R)) solve = action;
    }
    QVERIFY(solve);
    QCOMPARE(solve->text(), QString("&Risolvi"));
    solve->trigger();
    QVERIFY(form.Viewer()->Solving());
    auto* cancel = form.Viewer()->findChild<QPushButton*>();
    QVERIFY(cancel && cancel->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 120000);
    QVERIFY2(finished.at(0).at(0).toBool(),
             qPrintable(form.Viewer()->statusBar()->currentMessage()));
    QVERIFY(!cancel->isVisible());

    // The two matched stars farthest apart that have no neighbour near them.
    auto truthOf = [&](const solving::CatalogueStar& m) -> const catalogue::FieldStar* {
      for (const catalogue::FieldStar& f : field) {
        if (std::hypot(f.x - m.x, f.y - m.y) < 1) return &f;
      }
      return nullptr;
    };
    auto isolated = [&](const catalogue::FieldStar& star) {
      return std::none_of(field.begin(), field.end(), [&](const catalogue::FieldStar& other) {
        return &other != &star && std::hypot(other.x - star.x, other.y - star.y) < 12;
      });
    };
    std::vector<solving::CatalogueStar> usable;
    for (const solving::CatalogueStar& m : form.Viewer()->Solution()->matches) {
      const catalogue::FieldStar* truth = truthOf(m);
      if (truth && isolated(*truth)) usable.push_back(m);
    }
    QVERIFY(usable.size() >= 2);
    std::pair<solving::CatalogueStar, solving::CatalogueStar> pair{usable[0], usable[1]};
    for (const auto& a : usable) {
      for (const auto& b : usable) {
        if (std::hypot(a.x - b.x, a.y - b.y) >
            std::hypot(pair.first.x - pair.second.x, pair.first.y - pair.second.y)) {
          pair = {a, b};
        }
      }
    }
    Click(form, pair.first.x + 0.8, pair.first.y - 0.6);
    Click(form, pair.second.x - 0.5, pair.second.y + 0.9);
    for (QAction* action : form.Viewer()->findChildren<QAction*>()) {
      if (action->text().contains("catalogo")) action->trigger();
      if (action->text().contains("dimensione pixel")) action->trigger();
    }
    QCOMPARE(form.Edit1->text(), QString::number(pair.first.ra, 'f', 6));
    QCOMPARE(form.Edit2->text(), QString::number(pair.first.dec, 'f', 6));
    QCOMPARE(form.Edit5->text(), QString::number(pair.second.ra, 'f', 6));
    QCOMPARE(form.Edit6->text(), QString::number(pair.second.dec, 'f', 6));
    const catalogue::FieldStar& first = *truthOf(pair.first);
    QVERIFY(GreatCircleArcseconds(form.Edit1->text().toDouble(), form.Edit2->text().toDouble(),
                                  first.sky.ra, first.sky.dec) < 1);
    QCOMPARE(form.Edit9->text(), QString("0.0054"));

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    std::vector<std::string> texts;
    for (const platform::Edit* input : form.InputFields())
      texts.push_back(input->text().toStdString());
    const FocalLengthFields fields{texts[0], texts[1], texts[2], texts[3], texts[4],
                                   texts[5], texts[6], texts[7], texts[8]};
    QCOMPARE(form.Edit10->text().toStdString(), ComputeFocalLengthResult(fields).text);
    QVERIFY(form.Edit10->toolTip().contains("Dalla soluzione astrometrica"));
    // On the sphere, the two catalogue stars and the solution's scale along their baseline agree.
    const double ar1 = form.Edit1->text().toDouble(), dec1 = form.Edit2->text().toDouble();
    const double ar2 = form.Edit5->text().toDouble(), dec2 = form.Edit6->text().toDouble();
    const double pixels = std::hypot(form.Edit7->text().toDouble() - form.Edit3->text().toDouble(),
                                     form.Edit8->text().toDouble() - form.Edit4->text().toDouble());
    const double sphereScale = GreatCircleArcseconds(ar1, dec1, ar2, dec2) / pixels;
    const double solvedScale =
        *solving::ScaleAlong(form.Viewer()->Solution()->world, form.Edit3->text().toDouble(),
                             form.Edit4->text().toDouble(), form.Edit7->text().toDouble(),
                             form.Edit8->text().toDouble());
    QVERIFY2(std::fabs(sphereScale / solvedScale - 1) < 1e-4,
             qPrintable(QString::number(sphereScale / solvedScale - 1)));
    // For the README: the solved frame with its catalogue stars and the two marks.
    SaveScreenshot(form.Viewer(), "solved.png");
  }

  // The four ways two frames, two marks or typed values mixed into a wrong focal length: each
  // still gives the calculation's result, with a warning first in the result's details.
  void warnsWhenTheFieldsMixTheirSources() {
    const QString withWcs = folder_.filePath("mix-wcs.fits");
    QCOMPARE(WriteTwoStars(withWcs, true), 0);
    const QString other = folder_.filePath("mix-other.fits");
    QCOMPARE(WriteTwoStars(other, false, 7), 0);
    auto takeOffer = [](TForm1& form, const char* words) {
      for (QAction* action : form.Viewer()->findChildren<QAction*>()) {
        if (action->text().contains(words) && action->isEnabled()) action->trigger();
      }
    };
    auto open = [](TForm1& form, const QString& path) {
      const std::uint64_t before = form.Viewer() ? form.Viewer()->ImageSerial() : 0;
      form.OpenImage(path);
      QTRY_VERIFY_WITH_TIMEOUT(form.Viewer() && form.Viewer()->ImageSerial() > before, 60000);
      QVERIFY(QTest::qWaitForWindowExposed(form.Viewer()));
      QTest::qWait(100);  // the window manager's placing, before the clicks aim
    };
    auto pressAndWarn = [](TForm1& form, const QString& first) {
      // A failure's box would wait for OK: closed, and said.
      QString failure;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          failure = box->text();
          box->accept();
        }
      });
      poll.start(20);
      QTest::mouseClick(form.Button1, Qt::LeftButton);
      QVERIFY2(failure.isEmpty(), qPrintable(failure + " " + form.Edit1->text() + " " +
                                             form.Edit5->text() + " " + form.Edit9->text()));
      QVERIFY2(!form.Edit10->text().isEmpty(), "a result, as always");
      QCOMPARE(form.Edit10->CurrentMark(), platform::Edit::Mark::kWarning);
      QVERIFY2(form.Edit10->MarkText().startsWith(first), qPrintable(form.Edit10->MarkText()));
    };

    // 1. One frame's WCS positions, then another frame, and two stars marked on it.
    {
      TForm1 form;
      form.show();
      open(form, withWcs);
      Click(form, kStar1X, kStar1Y);
      Click(form, kStar2X, kStar2Y);
      takeOffer(form, "WCS");
      open(form, other);
      QCOMPARE(form.Edit1->CurrentMark(), platform::Edit::Mark::kWarning);
      QVERIFY(form.Edit1->MarkText().startsWith(QString::fromUtf8("Viene da «mix-wcs.fits»")));
      QVERIFY(form.Edit1->toolTip().contains(QString::fromUtf8("dal WCS di «mix-wcs.fits»")));
      Click(form, kStar1X, kStar1Y);
      Click(form, kStar2X, kStar2Y);
      // The viewer's line leaves them out, and says so.
      auto* line = form.Viewer()->findChild<QLabel*>("implications");
      QVERIFY(!line->text().contains(QString::fromUtf8("Sulla sfera celeste")));
      QVERIFY(line->text().contains(QString::fromUtf8("Lasciati fuori")));
      pressAndWarn(form, QString::fromUtf8("AR della prima stella: Viene da «mix-wcs.fits»"));
      // One action refills them from what the marks give now: no warning is left.
      takeOffer(form, "Aggiorna");
      QVERIFY(form.Edit1->toolTip().contains(QString::fromUtf8("misurato")) ||
              form.Edit3->toolTip().contains(QString::fromUtf8("misurato su «mix-other.fits»")));
    }
    // 2. A frame's X2 and Y2 kept when another frame opens, with no star 2 marked on it.
    {
      TForm1 form;
      form.show();
      open(form, other);
      Click(form, kStar1X, kStar1Y);
      Click(form, kStar2X, kStar2Y);
      open(form, withWcs);
      Click(form, kStar1X, kStar1Y);
      takeOffer(form, "WCS");  // star 1's; star 2 has no mark on this frame
      form.Edit5->setFocus();
      QTest::keyClicks(form.Edit5, "83.5");
      QTest::keyClicks(form.Edit6, "-5.2");
      QCOMPARE(form.Edit7->CurrentMark(), platform::Edit::Mark::kWarning);
      pressAndWarn(form, QString::fromUtf8("X della seconda stella: Viene da «mix-other.fits»"));
    }
    // 3. Mark 2 moved to another star after its catalogue (here WCS) position was taken.
    {
      TForm1 form;
      form.show();
      open(form, withWcs);
      Click(form, kStar1X, kStar1Y);
      Click(form, kStar2X, kStar2Y);
      takeOffer(form, "WCS");
      // Another of the frame's stars, far from both: mark 2 placed again, on it.
      std::optional<image::ListedStar> third;
      for (const image::ListedStar& s : image::FindStars(form.Viewer()->Loaded()->image, 40)) {
        if (std::hypot(s.x - kStar1X, s.y - kStar1Y) > 100 &&
            std::hypot(s.x - kStar2X, s.y - kStar2Y) > 100) {
          third = s;
          break;
        }
      }
      QVERIFY(third);
      QTest::keyClick(form.Viewer(), Qt::Key_2);
      Click(form, third->x, third->y);
      QCOMPARE(form.Viewer()->MarkSerial(1), std::uint64_t{2});
      QCOMPARE(form.Edit5->CurrentMark(), platform::Edit::Mark::kWarning);
      pressAndWarn(form, QString::fromUtf8("AR della seconda stella: La stella 2"));
    }
    // 4. The worked example's AR and Dec typed before any frame, then two stars marked.
    {
      TForm1 form;
      form.show();
      form.Edit1->setFocus();
      QTest::keyClicks(form.Edit1, "10");
      QTest::keyClicks(form.Edit2, "20");
      QTest::keyClicks(form.Edit5, "10.1");
      QTest::keyClicks(form.Edit6, "20");
      open(form, other);
      Click(form, kStar1X, kStar1Y);
      Click(form, kStar2X, kStar2Y);
      auto* line = form.Viewer()->findChild<QLabel*>("implications");
      QVERIFY2(!line->text().contains(QString::fromUtf8("Sulla sfera celeste")),
               qPrintable(line->text()));
      pressAndWarn(form, QString::fromUtf8("AR e Dec della stella 1 sono stati scritti prima"));
    }
  }

  // From the keyboard alone: open, mark both stars, take the offers and press.
  void worksFromTheKeyboardAlone() {
    const QString withWcs = folder_.filePath("keys.fits");
    QCOMPARE(WriteTwoStars(withWcs, true), 0);
    TForm1 form;
    form.show();
    QVERIFY(MadeActive(&form));
    form.OpenImage(withWcs);  // as the command line or the dialog's Enter would
    QTRY_VERIFY_WITH_TIMEOUT(form.Viewer() && form.Viewer()->Loaded(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(form.Viewer()->isActiveWindow(), 10000);
    QWidget* keys = QApplication::focusWidget();
    QVERIFY(keys);
    // The cross from the view's centre to each star, by Shift+arrows (ten pixels with Ctrl),
    // then M.
    auto markAt = [&](double x, double y) {
      const QPointF centre = form.Viewer()->findChild<viewer::ImageCanvas*>()->CentreOfView();
      QTest::keyClick(keys, Qt::Key_Right, Qt::ShiftModifier);  // the cross appears
      const QPointF start = *form.Viewer()->findChild<viewer::ImageCanvas*>()->Cross();
      (void)centre;
      const int dx = static_cast<int>(std::lround(x - start.x()));
      const int dy = static_cast<int>(std::lround(y - start.y()));
      for (int i = 0; i < std::abs(dx) / 10; ++i) {
        QTest::keyClick(keys, dx > 0 ? Qt::Key_Right : Qt::Key_Left,
                        Qt::ShiftModifier | Qt::ControlModifier);
      }
      for (int i = 0; i < std::abs(dx) % 10; ++i) {
        QTest::keyClick(keys, dx > 0 ? Qt::Key_Right : Qt::Key_Left, Qt::ShiftModifier);
      }
      // FITS rows grow upwards on the screen.
      for (int i = 0; i < std::abs(dy) / 10; ++i) {
        QTest::keyClick(keys, dy > 0 ? Qt::Key_Up : Qt::Key_Down,
                        Qt::ShiftModifier | Qt::ControlModifier);
      }
      for (int i = 0; i < std::abs(dy) % 10; ++i) {
        QTest::keyClick(keys, dy > 0 ? Qt::Key_Up : Qt::Key_Down, Qt::ShiftModifier);
      }
      QTest::keyClick(keys, Qt::Key_M);
    };
    markAt(kStar1X, kStar1Y);
    markAt(kStar2X, kStar2Y);
    QVERIFY(form.Viewer()->Star(0) && form.Viewer()->Star(1));
    QVERIFY(std::fabs(form.Edit3->text().toDouble() - kStar1X) < 0.05);
    QVERIFY(std::fabs(form.Edit7->text().toDouble() - kStar2X) < 0.05);
    QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);  // AR and Dec
    QTest::keyClick(keys, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);  // pixel size
    QVERIFY(!form.Edit1->text().isEmpty());
    QCOMPARE(form.Edit9->text(), QString("0.0054"));
    // Back to the main window, to the button, and Space.
    // A window manager may refuse a window's request for the focus while another holds it (as
    // openbox does when it comes too soon after the last input): asked again, as a user would.
    for (int attempt = 0; attempt < 10 && !form.isActiveWindow(); ++attempt) {
      form.raise();
      form.activateWindow();
      (void)QTest::qWaitFor([&] { return form.isActiveWindow(); }, 1000);
    }
    QVERIFY(form.isActiveWindow());
    form.Button1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form.Button1, Qt::Key_Space);
    QVERIFY(!form.Edit10->text().trimmed().isEmpty());
    // Every field from this frame and these marks: nothing mixed, nothing gone stale.
    QVERIFY2(!form.Edit10->MarkText().contains(QString::fromUtf8("Viene da")) &&
                 !form.Edit10->MarkText().contains(QString::fromUtf8("stella 1 sono")) &&
                 !form.Edit10->MarkText().contains(QString::fromUtf8("scritti prima")),
             qPrintable(form.Edit10->MarkText()));
    QVERIFY(form.Edit10->MarkText().contains(QString::fromUtf8("dal WCS di «keys.fits»")));
  }

  void refusesABadFileWithAMessage() {
    TForm1 form;
    form.show();
    form.Edit3->setText("12");
    QString shown;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown = box->text();
        box->accept();
      }
    });
    poll.start(20);
    const QString bad = folder_.filePath("truncated.fits");
    QFile(field_).copy(bad);
    QFile file(bad);
    QVERIFY(file.resize(100000));
    form.OpenImage(bad);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 30000);
    QVERIFY(shown.contains("truncated.fits"));
    QVERIFY(shown.contains("troncato"));
    QCOMPARE(form.Edit3->text(), QString("12"));
    // A name that promises a picture the file is not: the message names the format.
    const QString fake = folder_.filePath("not-a-picture.png");
    QFile text(fake);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("no picture here\n");
    text.close();
    shown.clear();
    form.OpenImage(fake);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 30000);
    QVERIFY2(shown.contains(QString::fromUtf8("non è un'immagine PNG")), qPrintable(shown));
  }

  // The frame is drawn where its pixels are, zoomed out to fit: a FITS frame with row 1 at the
  // bottom, a PNG with its first row at the top. A star shows bright where the cursor finds it, and
  // the sky where its mirror image would be is dark.
  void drawsTheFrameWhereItsPixelsAre() {
    QImage picture(1500, 1000, QImage::Format_Grayscale16);
    for (int y = 0; y < picture.height(); ++y) {
      auto* line = reinterpret_cast<quint16*>(picture.scanLine(y));
      for (int x = 0; x < picture.width(); ++x) {
        // Image coordinates: the first pixel's centre is (1, 1), Y from the top.
        const double r2 = std::pow(x + 1 - 300.0, 2) + std::pow(y + 1 - 160.0, 2);
        line[x] = static_cast<quint16>(1000 + (x * 7 + y * 13) % 40 + 40000 * std::exp(-r2 / 8));
      }
    }
    const QString png = folder_.filePath("star-near-the-top.png");
    QVERIFY(picture.save(png));
    struct Case {
      QString path;
      QPointF star, mirror;
    };
    for (const Case& c : {Case{field_, {kStar1X, kStar1Y}, {kStar1X, 1400 - kStar1Y}},
                          Case{png, {300, 160}, {300, 840}}}) {
      TForm1 form;
      form.show();
      form.OpenImage(c.path);
      QTRY_VERIFY_WITH_TIMEOUT(form.Viewer() && form.Viewer()->Loaded(), 60000);
      QVERIFY(QTest::qWaitForWindowExposed(form.Viewer()));
      auto* canvas = form.Viewer()->findChild<viewer::ImageCanvas*>();
      QVERIFY(canvas->Zoom() < 1);
      const QImage drawn = canvas->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
      const auto brightness = [&](QPointF image) {
        const QPoint at = canvas->ToWidget(image).toPoint();
        return qGray(drawn.pixel(at));
      };
      QVERIFY2(brightness(c.star) > brightness(c.mirror) + 60,
               qPrintable(QString("%1: star %2, mirror %3")
                              .arg(c.path)
                              .arg(brightness(c.star))
                              .arg(brightness(c.mirror))));
    }
  }
};

int main(int argc, char** argv) {
  SetFloatingPointEnvironment();
  platform::Application application(argc, argv, SetFloatingPointEnvironment);
  ViewerWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "viewer_window_test.moc"
