/*
 * Runs the image window, from opening a picture to saying what two marked stars in it imply. Open
 * reads a file in the background and Shown swaps the result in, dropping what belonged to the
 * image before; a click or M on the canvas ends in MarkAt, and a solve goes out through Solve and
 * comes back through Solved. These paths meet in shared state (the loaded image, the two stars,
 * the solution, the typed field values), from which UpdateOffers and ShowImplications rebuild the
 * menu offers and the text. Code that changes that state has to call them afterwards, or the
 * window keeps telling of the old one. What the user may adopt, such as a pixel size, star
 * positions or a mark, leaves as signals, and no field is written here.
 */
#include "viewer/image_viewer.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

#include "calculation/angle_units.h"
#include "calculation/sky_distance.h"
#include "hints/field_texts.h"
#include "image/file_types.h"
#include "image/stretch.h"
#include "platform/guarded.h"
#include "solving/plate_scale.h"
#include "solving/solve_hints.h"
#include "viewer/image_canvas.h"
#include "viewer/magnifier.h"

namespace viewer {

using platform::Guarded;

namespace {

// A click looks this many screen pixels around itself (the measurement takes at least its own
// least radius in image pixels).
constexpr double kSearchScreenPixels = 10;

// The last lines of a solve's details shown under the picture; the status's tooltip has them all.
constexpr int kDetailLinesShown = 3;

QString Number(double value, int decimals) { return QString::number(value, 'f', decimals); }

// What the file says of how it was taken, for the line under the image once it is open.
QString TakenText(const image::HeaderFacts& f) {
  // A fact the header lacks adds no part, so an image with only an exposure of 30 gives "Dal file:
  // posa 30 s." and one with no facts gives an empty string, which blanks the notice line.
  QStringList parts;
  if (!f.instrument.empty()) {
    parts << QString::fromUtf8("strumento %1").arg(QString::fromStdString(f.instrument));
  }
  if (!f.telescope.empty()) {
    parts << QString::fromUtf8("telescopio %1").arg(QString::fromStdString(f.telescope));
  }
  if (f.exposureSeconds) {
    parts << QString::fromUtf8("posa %1 s").arg(QString::number(*f.exposureSeconds, 'g', 6));
  }
  if (!f.dateObs.empty()) {
    parts << QString::fromUtf8("data %1").arg(QString::fromStdString(f.dateObs));
  }
  if (f.focalLengthMm) {
    parts << QString::fromUtf8("focale %1 mm").arg(QString::number(*f.focalLengthMm, 'g', 6));
  }
  if (f.pixelSizeMicrons) {
    parts << QString::fromUtf8("pixel %1 µm (%2)")
                 .arg(QString::number(*f.pixelSizeMicrons, 'g', 4),
                      QString::fromStdString(f.pixelSizeKeyword));
  }
  return parts.isEmpty()
             ? QString()
             : QString::fromUtf8("Dal file: %1.").arg(parts.join(QString::fromUtf8(" · ")));
}

QString ConventionText(image::PixelConvention convention) {
  return convention == image::PixelConvention::kFits
             ? QString::fromUtf8("FITS: X lungo NAXIS1, Y lungo NAXIS2 (verso l'alto)")
             : QString::fromUtf8("X conta le colonne da sinistra, Y le righe dall'alto");
}

}  // namespace

// Builds the widgets before the actions and connections that point at them. ShowImplications comes
// last because it writes into implications_, and it puts up the first instructions while no star
// is marked.
ImageViewer::ImageViewer(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString::fromUtf8("Immagine"));
  setAcceptDrops(true);
  resize(900, 680);

  auto* centre = new QWidget(this);
  auto* layout = new QVBoxLayout(centre);
  layout->setContentsMargins(0, 0, 0, 0);
  canvas_ = new ImageCanvas(centre);
  // Under the image, in lines that wrap: the last measurement, the last notice and what the marks
  // imply, each whole, where the status bar would cut them.
  // Each keeps room from the start for the lines its texts usually take: a line that appears
  // with a measurement or a result would shrink the image, and a click aimed before it did would
  // land elsewhere.
  auto wrapping = [centre](int lines) {
    auto* label = new QLabel(centre);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMargin(4);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The height is the text lines plus the margin above and below: 2 lines at a spacing of 16 px
    // with a margin of 4 reserve 40 px. It is a minimum, so a longer text can still grow the
    // label.
    label->setMinimumHeight(lines * label->fontMetrics().lineSpacing() + 2 * label->margin());
    return label;
  };
  measurement_ = wrapping(2);
  notice_ = wrapping(2);
  implications_ = wrapping(3);
  implications_->setObjectName("implications");
  // Only the canvas has a stretch factor, so it takes the height the three labels leave.
  layout->addWidget(canvas_, 1);
  layout->addWidget(measurement_);
  layout->addWidget(notice_);
  layout->addWidget(implications_);
  setCentralWidget(centre);
  // The magnifier lies over the canvas's top-left corner, outside the layout, so showing it moves
  // nothing. It stays hidden until Hover first meets a point inside the picture.
  magnifier_ = new Magnifier(canvas_);
  magnifier_->move(8, 8);
  magnifier_->hide();

  position_ = new QLabel(this);
  statusBar()->addWidget(position_, 1);

  QMenu* menu = menuBar()->addMenu(QString::fromUtf8("&Immagine"));
  QAction* open = menu->addAction(QString::fromUtf8("&Apri…"), this,
                                  Guarded(this, &ImageViewer::OpenRequested));
  open->setShortcut(QKeySequence::Open);
  menu->addSeparator();
  menu->addAction(QString::fromUtf8("Adatta alla finestra"), QKeySequence(Qt::Key_0), canvas_,
                  Guarded(canvas_, &ImageCanvas::FitToWindow));
  menu->addAction(QString::fromUtf8("Stiramento automatico o lineare"), QKeySequence(Qt::Key_S),
                  this, Guarded(this, &ImageViewer::ToggleStretch));
  menu->addSeparator();
  pixelSizeOffer_ = menu->addAction(QString::fromUtf8("Usa la dimensione pixel dell'intestazione"));
  pixelSizeOffer_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
  // Capture programs disagree on whether XPIXSZ includes the binning: the other reading too.
  binnedPixelSizeOffer_ = menu->addAction(QString());
  binnedPixelSizeOffer_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
  skyOffer_ = menu->addAction(QString::fromUtf8("Usa AR e Dec dal WCS per le stelle marcate"));
  skyOffer_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
  QAction* refresh = menu->addAction(QString::fromUtf8("Aggiorna i campi dai segni"), this,
                                     Guarded([this] { emit RefreshRequested(); }));
  refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
  refresh->setToolTip(QString::fromUtf8(
      "Riscrive X e Y dai segni di ora, e AR e Dec dal catalogo o dal WCS dove ci sono"));
  // With no image there is nothing to offer; UpdateOffers turns these on once a loaded image, and
  // for the sky positions also a mark, supports them.
  pixelSizeOffer_->setEnabled(false);
  binnedPixelSizeOffer_->setVisible(false);
  skyOffer_->setEnabled(false);
  // The size is read again from the current image at each trigger, so the action cannot send a
  // value left from an earlier file. loaded_ is used without a test: both actions stay disabled or
  // hidden until UpdateOffers has found a pixel size in a loaded image.
  auto offerPixelSize = [this](bool timesBinning) {
    const auto size = solving::PixelSizeOf(loaded_->image.facts);
    if (!size) return;
    const double mm =
        timesBinning ? size->timesBinningMm.value_or(size->asWrittenMm) : size->asWrittenMm;
    emit PixelSizeOffered(QString::fromStdString(PixelSizeFieldText(mm)));
  };
  connect(pixelSizeOffer_, &QAction::triggered, this,
          Guarded([offerPixelSize] { offerPixelSize(false); }));
  connect(binnedPixelSizeOffer_, &QAction::triggered, this,
          Guarded([offerPixelSize] { offerPixelSize(true); }));
  connect(skyOffer_, &QAction::triggered, this, Guarded(this, &ImageViewer::OfferSkyPositions));
  menu->addSeparator();
  auto percent = [](double fraction) { return QString::number(fraction * 100, 'f', 0); };
  // The two solve actions differ only in the tolerance on the expected scale. They start enabled,
  // before any image is loaded, so Solve makes its own test of loaded_.
  solve_ = menu->addAction(QString::fromUtf8("&Risolvi"), this,
                           Guarded([this] { Solve(solving::kScaleFraction); }));
  solve_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  solve_->setToolTip(QString::fromUtf8("Risolve l'immagine con solve-field di astrometry.net e dà "
                                       "il nome alle stelle marcate (scala attesa ±%1 %)")
                         .arg(percent(solving::kScaleFraction)));
  solveWide_ = menu->addAction(QString::fromUtf8("Risolvi con la scala più libera (±%1 %)")
                                   .arg(percent(solving::kFreerScaleFraction)),
                               this, Guarded([this] { Solve(solving::kFreerScaleFraction); }));
  solveWide_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
  QToolBar* tools = addToolBar(QString::fromUtf8("Strumenti"));
  tools->addAction(open);
  tools->addAction(pixelSizeOffer_);
  tools->addAction(skyOffer_);
  tools->addAction(solve_);

  solver_ = new solving::PlateSolver(this);
  solveStatus_ = new QLabel(this);
  auto* cancel = new QPushButton(QString::fromUtf8("Annulla"), this);
  cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  connect(cancel, &QPushButton::clicked, this, Guarded(this, &ImageViewer::CancelSolve));
  cancelSolve_ = cancel;
  cancelSolve_->hide();
  // Permanent widgets sit at the right of the status bar, where temporary messages do not cover
  // them.
  statusBar()->addPermanentWidget(solveStatus_);
  statusBar()->addPermanentWidget(cancelSolve_);
  // scaleNote_ is set by Solve once the solver has started, so the running time stands beside the
  // scale hints of that same solve.
  connect(solver_, &solving::PlateSolver::Progress, this, Guarded([this](double seconds) {
            solveStatus_->setText(QString::fromUtf8("Risoluzione in corso… %1 s (%2)")
                                      .arg(QString::number(seconds, 'f', 1), scaleNote_));
          }));
  connect(solver_, &solving::PlateSolver::Finished, this, Guarded(this, &ImageViewer::Solved));

  connect(canvas_, &ImageCanvas::Clicked, this, Guarded(this, &ImageViewer::MarkAt));
  connect(canvas_, &ImageCanvas::Hovered, this, Guarded(this, &ImageViewer::Hover));
  ShowImplications();
}

ImageViewer::~ImageViewer() = default;

void ImageViewer::Open(const QString& path) {
  // encodeName turns the name into the bytes the file system uses, so that a dropped file and one
  // given as a path go through the same overload.
  Open(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

// path_ names the file wanted now. Shown compares each outcome with it, so if B is opened while A
// is still being read, A's result is dropped even when it arrives last.
void ImageViewer::Open(const std::filesystem::path& path) {
  path_ = path;
  // Qt stacks override cursors and needs one restore for each set. Opening another file while one
  // is being read therefore adds no second cursor, as the outcome that is dropped restores none.
  if (!loading_) QApplication::setOverrideCursor(Qt::BusyCursor);
  loading_ = true;
  setWindowTitle(DisplayName(path));
  Notify(QString::fromUtf8("Lettura di %1…").arg(DisplayName(path)));
  LoadInBackground(path, this, [this](LoadOutcome outcome) { Shown(std::move(outcome)); });
}

void ImageViewer::Shown(LoadOutcome outcome) {
  // An older file, opened before the last one, or one whose viewer was closed meanwhile.
  if (outcome.path != path_) {
    emit LoadDropped(DisplayName(outcome.path));
    return;
  }
  // This comes after the path test: a dropped outcome must leave the busy cursor and loading_ to
  // the newer reading, or to closeEvent, which has already put them back.
  QApplication::restoreOverrideCursor();
  loading_ = false;
  notice_->clear();
  if (!outcome.loaded) {
    emit OpenFailed(DisplayName(outcome.path),
                    QString::fromStdString(image::RefusalText(outcome.error, outcome.path)),
                    outcome.detail);
    // A window that has no picture yet closes on failure. Otherwise the previous picture, its
    // marks and its solution stay, and only the title, which Open had changed, goes back to
    // loadedPath_. loading_ is already false here, so closeEvent does not restore the cursor a
    // second time.
    if (!loaded_) {
      close();
    } else {
      setWindowTitle(DisplayName(loadedPath_));
    }
    return;
  }
  // The canvas borrows the image and the stretch, and until Show below it still points at the old
  // ones. Nothing between here and that call may make it draw.
  loaded_ = std::move(outcome.loaded);
  ++imageSerial_;
  // Mark counts start again with each image, so a mark's serial identifies it only together with
  // imageSerial_.
  markSerial_ = {};
  loadedPath_ = outcome.path;
  linear_ = false;
  linearStretch_.reset();
  stars_ = {};
  chosen_.reset();
  // A solve still running works on the old image. Cancelling may take a while, and its outcome,
  // when it comes, is recognised in Solved by its image pointer and ignored.
  solver_->Cancel();
  solution_.reset();
  geometry_.reset();
  solveStatus_->clear();
  solveSummary_.clear();
  const image::Image& im = loaded_->image;
  canvas_->Show(im, loaded_->stretch);
  // Ready for the keyboard at once: arrows, +/-, M, 1 and 2.
  canvas_->setFocus(Qt::OtherFocusReason);
  position_->setText(ConventionText(im.convention));
  measurement_->clear();
  Notify(TakenText(im.facts));
  // Both calls read loaded_, stars_ and solution_, so they follow the resets above; run earlier
  // they would describe the previous image's marks.
  UpdateOffers();
  ShowImplications();
  emit Opened(DisplayName(outcome.path));
}

// Needs a loaded image and, when linear_ is set, a filled linearStretch_. ToggleStretch builds the
// table before it calls this, and Shown resets the flag and the table together.
const image::StretchTable& ImageViewer::CurrentStretch() const {
  return linear_ ? *linearStretch_ : loaded_->stretch;
}

void ImageViewer::ToggleStretch() {
  if (!loaded_) return;
  linear_ = !linear_;
  // The linear table is made at the first request and kept until the next image, so later switches
  // cost no new pass. It has to be a member because the canvas keeps borrowing it.
  if (linear_ && !linearStretch_) {
    linearStretch_.emplace(loaded_->image, image::StretchMode::kLinear);
  }
  canvas_->Restretch(CurrentStretch());
  Notify(linear_ ? QString::fromUtf8("Vista lineare")
                 : QString::fromUtf8("Vista con stiramento automatico"));
}

void ImageViewer::Hover(QPointF p) {
  if (!loaded_) return;
  const image::Image& im = loaded_->image;
  // Pixel centres are whole numbers, so rounding finds the pixel under the point: 10.4 is in
  // column 10 and 10.6 in column 11. Column 1 therefore begins at 0.5, and the range test below
  // keeps At within the image.
  const int x = static_cast<int>(std::lround(p.x())), y = static_cast<int>(std::lround(p.y()));
  QString text = QString::fromUtf8("X %1  Y %2").arg(Number(p.x(), 1), Number(p.y(), 1));
  if (x >= 1 && x <= im.width && y >= 1 && y <= im.height) {
    text += QString::fromUtf8("  valore %1").arg(QString::number(im.At(x, y), 'g', 6));
    // A point may have no sky position under the given WCS; then the line ends with the pixel's
    // value.
    if (const image::WorldCoordinates* world = World()) {
      if (const auto sky = world->PixelToSky(p.x(), p.y())) {
        text += QString::fromUtf8("  AR %1°  Dec %2° (%3)")
                    .arg(Number(sky->ra, 5), Number(sky->dec, 5),
                         QString::fromStdString(world->Frame()));
      }
    }
    magnifier_->show();
    magnifier_->Follow(im, CurrentStretch(), canvas_->DisplayPixel(p));
  }
  position_->setText(text + "  —  " + ConventionText(im.convention));
  // The tooltip repeats the line in full, for when the window is too narrow to show it.
  position_->setToolTip(position_->text());
}

QString ImageViewer::ImageName() const { return loaded_ ? DisplayName(loadedPath_) : QString(); }

void ImageViewer::Notify(const QString& text) {
  notice_->setText(text);
  notice_->setToolTip(text);
}

void ImageViewer::MarkAt(QPointF p) {
  if (!loaded_) return;
  // The reach is fixed on the screen and converted to image pixels: at zoom 2 it is 10 / 2 = 5
  // pixels, at zoom 0.25 it is 40. A click is thus equally forgiving at every zoom.
  const double radius = kSearchScreenPixels / canvas_->Zoom();
  const image::StarMeasurement m = image::MeasureStar(loaded_->image, p.x(), p.y(), radius);
  if (m.error != image::MeasureError::kNone) {
    // A failed measurement returns before anything is stored: both marks stay, and a star chosen
    // with key 1 or 2 is still the one the next click sets.
    measurement_->setText(QString::fromUtf8("Nessuna stella misurata: %1.")
                              .arg(QString::fromUtf8(image::MeasureErrorText(m.error))));
    return;
  }
  // The first click gives star 1, the next star 2; then the nearer mark, or the one chosen.
  int index = 0;
  if (chosen_) {
    index = *chosen_;
  } else if (!stars_[0]) {
    index = 0;
  } else if (!stars_[1]) {
    index = 1;
  } else {
    // Distances run from the new star's measured centre. With marks at (100, 100) and (200, 100),
    // a star at (140, 100) is 40 from the first and 60 from the second, so it replaces star 1. On
    // a tie star 1 is replaced.
    index = std::hypot(stars_[0]->x - m.x, stars_[0]->y - m.y) <=
                    std::hypot(stars_[1]->x - m.x, stars_[1]->y - m.y)
                ? 0
                : 1;
  }
  stars_[static_cast<std::size_t>(index)] = m;
  ++markSerial_[static_cast<std::size_t>(index)];
  // Keys 1 and 2 choose the next mark only.
  chosen_.reset();
  // The mark goes to the measured centre, not to the clicked point; the same centre is stored,
  // drawn and sent with StarMarked.
  canvas_->SetMark(index, Mark{{m.x, m.y}, m.fwhm});
  QString text = QString::fromUtf8("Stella %1: X %2  Y %3  FWHM %4 px  SNR %5")
                     .arg(index + 1)
                     .arg(Number(m.x, 3), Number(m.y, 3), Number(m.fwhm, 2), Number(m.snr, 0));
  QStringList warnings;
  if (m.saturated) warnings << QString::fromUtf8("satura");
  if (m.nearEdge) warnings << QString::fromUtf8("vicina al bordo");
  if (m.blended) warnings << QString::fromUtf8("con una vicina (blend)");
  if (m.centreOfLight) warnings << QString::fromUtf8("centro dal baricentro del nucleo");
  if (!warnings.isEmpty()) {
    text += QString::fromUtf8("  ⚠ %1: il centro è meno sicuro").arg(warnings.join(", "));
  }
  if (m.skyCutToBlack) {
    text += QString::fromUtf8("  ⚠ fondo cielo tagliato al nero: SNR ed errori sono stimati");
  }
  measurement_->setText(text);
  UpdateOffers();
  ShowImplications();
  // Sent last, so that whoever receives it finds the stars, the offers and the text already up to
  // date.
  emit StarMarked(index, m.x, m.y);
}

void ImageViewer::SetFieldValues(const FieldValues& values) {
  // The values are kept because Solve also takes its pixel size and focal length hints from them,
  // not only the text below.
  fields_ = values;
  ShowImplications();
}

// Sets each offer from the present state alone, so it may be called at any time and in any order
// with other updates. It is needed after a change of image, marks or solution, and when a solve
// starts or ends.
void ImageViewer::UpdateOffers() {
  const std::optional<solving::HeaderPixelSize> size =
      loaded_ ? solving::PixelSizeOf(loaded_->image.facts) : std::nullopt;
  pixelSizeOffer_->setEnabled(size.has_value());
  binnedPixelSizeOffer_->setVisible(size && size->timesBinningMm);
  if (size) {
    const image::HeaderFacts& f = loaded_->image.facts;
    // Reading pixelSizeMicrons without a test relies on PixelSizeOf giving a size only when the
    // header holds that value.
    QString tip =
        QString::fromUtf8("%1 = %2 µm, come scritto: la dimensione del pixel dopo il binning")
            .arg(QString::fromStdString(f.pixelSizeKeyword), QString::number(*f.pixelSizeMicrons));
    if (size->timesBinningMm) {
      // One argument fills both places marked %1, so a binning of 2 reads "binning 2 × 2".
      tip += QString::fromUtf8(" (binning %1 × %1)").arg(f.binning);
      binnedPixelSizeOffer_->setText(
          QString::fromUtf8("Usa la dimensione pixel dell'intestazione × binning (%1 mm)")
              .arg(QString::number(*size->timesBinningMm, 'g', 6)));
      binnedPixelSizeOffer_->setToolTip(
          QString::fromUtf8("%1 µm × %2: per i programmi che scrivono %3 senza il binning")
              .arg(QString::number(*f.pixelSizeMicrons))
              .arg(f.binning)
              .arg(QString::fromStdString(f.pixelSizeKeyword)));
    }
    pixelSizeOffer_->setToolTip(tip);
  }
  // One marked star is enough, but some WCS is needed, from a solve or from the header. The
  // action's text names the source that OfferSkyPositions tries first.
  skyOffer_->setEnabled(loaded_ && World() && (stars_[0] || stars_[1]));
  skyOffer_->setText(solution_
                         ? QString::fromUtf8("Usa AR e Dec del catalogo per le stelle marcate")
                         : QString::fromUtf8("Usa AR e Dec dal WCS per le stelle marcate"));
  // One solve at a time: a cancelled one may take a few seconds to stop.
  solve_->setEnabled(loaded_ && !solver_->Running());
  solveWide_->setEnabled(solve_->isEnabled());
}

// A solution takes precedence over the file's own WCS, for the hover text as well as for the
// offers. The pointer leads into solution_ or loaded_, so it must not be kept past a new solve or
// a new image.
const image::WorldCoordinates* ImageViewer::World() const {
  if (solution_) return &solution_->world;
  return loaded_ && loaded_->world ? &*loaded_->world : nullptr;
}

void ImageViewer::OfferSkyPositions() {
  const image::WorldCoordinates* world = World();
  if (!world) return;
  QStringList notes;
  for (int i = 0; i < 2; ++i) {
    const auto& star = stars_[static_cast<std::size_t>(i)];
    if (!star) continue;
    // After a solve, a marked star that the solver matched is named by its catalogue position.
    if (solution_) {
      // The match may lie up to one and a half times the star's width away: an FWHM of 4 px allows
      // 6 px. Farther than that the star counts as unmatched and takes its position from the
      // solved WCS below.
      if (const auto match =
              solving::NearestMatch(*solution_, star->x, star->y, 1.5 * star->fwhm)) {
        emit SkyPositionOffered(i, match->ra, match->dec, true);
        notes << QString::fromUtf8("stella %1 dal catalogo").arg(i + 1);
        continue;
      }
    }
    // A star with no sky position here adds neither an offer nor a note, and with no notes at all
    // the notice line stays as it was.
    if (const auto sky = world->PixelToSky(star->x, star->y)) {
      emit SkyPositionOffered(i, sky->ra, sky->dec, false);
      notes << (solution_ ? QString::fromUtf8("stella %1 non è una stella del catalogo: AR e Dec "
                                              "dalla soluzione WCS")
                                .arg(i + 1)
                          : QString::fromUtf8("stella %1 dal WCS dell'intestazione").arg(i + 1));
    }
  }
  if (!notes.isEmpty()) {
    // AR and Dec that are not ICRS (J2000) would not go with a catalogue star typed beside them.
    const QString frame = QString::fromStdString(world->Frame());
    QString said = QString::fromUtf8("AR e Dec: %1.").arg(notes.join("; "));
    // Three cases: a frame that begins with "ICRS, " is quoted with its remark, plain ICRS and FK5
    // J2000.0 pass without a word, and anything else gets the warning. The comma and space in the
    // prefix keep plain "ICRS" out of the first case.
    if (frame.startsWith("ICRS, ")) {
      said += QString::fromUtf8(" Sistema: %1.").arg(frame);
    } else if (frame != "ICRS" && frame != "FK5 J2000.0") {
      said += QString::fromUtf8(" Attenzione: sono in %1, non in ICRS (J2000).").arg(frame);
    }
    Notify(said);
  }
}

bool ImageViewer::Solving() const { return solver_->Running(); }

std::optional<solving::FieldGeometry> ImageViewer::SolvedGeometry() const {
  return solution_ && loaded_ ? geometry_ : std::nullopt;
}

// Only asks the solver to stop. The button and the cursor are put back in Solved, when the solver
// reports that it has finished.
void ImageViewer::CancelSolve() { solver_->Cancel(); }

void ImageViewer::Solve(double fraction) {
  if (!loaded_ || solver_->Running()) return;
  solving::HintSources sources;
  // The hint is the file's own WCS and not World(), so an earlier solution does not steer the next
  // solve.
  sources.frameWcs = loaded_->world ? &*loaded_->world : nullptr;
  sources.fieldPixelSizeMm = fields_.pixelSizeMm;
  sources.lastFocalLengthMm = fields_.focalLengthMm;
  sources.fraction = fraction;
  // The image stays as it is while the solve reads it: the viewer holds it.
  std::shared_ptr<const image::Image> frame(loaded_, &loaded_->image);
  // frame points at the image but shares ownership of the whole LoadedImage, including the WCS
  // that sources points into. Opening another file during a solve therefore frees nothing the
  // solver reads. If Start refuses, the window is left as it was.
  if (!solver_->Start(frame, sources, {})) return;
  scaleNote_ = solving::SolveHintsText(solver_->Hints());
  // The button and the busy cursor are for a solve that is still going on, because it is Solved,
  // at the end, that takes them away again.
  if (solver_->Running()) {
    cancelSolve_->show();
    QApplication::setOverrideCursor(Qt::BusyCursor);
  }
  UpdateOffers();
}

void ImageViewer::Solved(const solving::SolveOutcome& outcome) {
  // The cancel button tells whether Solve set a busy cursor, so it is read before it is hidden.
  // isHidden looks at the button's own state, whereas isVisible would also be false once the
  // window is closed, and the cursor would then stay busy.
  if (!cancelSolve_->isHidden()) QApplication::restoreOverrideCursor();
  cancelSolve_->hide();
  // A solve of the image shown before this one, cancelled when this one came: nothing of it
  // belongs under this image.
  if (!loaded_ || outcome.image.get() != &loaded_->image) {
    // The solver is free again even though its result is not wanted, so the solve actions must be
    // enabled for the image now shown.
    UpdateOffers();
    return;
  }
  solveStatus_->setText(outcome.status == solving::SolveStatus::kSolved
                            ? QString::fromUtf8("Risolta")
                            : QString::fromUtf8("Non risolta"));
  solveStatus_->setToolTip(solving::SolveOutcomeWithDetails(outcome));
  // Under the picture the details' last lines only: all of them pushed it up by some 150 px.
  solveSummary_ = solving::SolveOutcomeWithDetails(outcome, kDetailLinesShown);
  // A solve that fails changes only the status and the summary: an earlier solution of the same
  // image, its geometry and its catalogue squares stay in use.
  if (outcome.status == solving::SolveStatus::kSolved && outcome.solution) {
    solution_ = outcome.solution;
    ++solveSerial_;
    geometry_ = outcome.geometry;
    std::vector<QPointF> matched;
    for (const solving::CatalogueStar& star : solution_->matches)
      matched.push_back({star.x, star.y});
    canvas_->SetCatalogueStars(std::move(matched));
  }
  UpdateOffers();
  ShowImplications();
  emit SolveFinished(outcome.status == solving::SolveStatus::kSolved);
}

void ImageViewer::ShowImplications() {
  // The last solve's outcome stays readable here in full, where the status bar cuts it short.
  const QString solved = solveSummary_.isEmpty() ? QString() : "\n" + solveSummary_;
  if (!stars_[0] || !stars_[1]) {
    implications_->setText(
        QString::fromUtf8("Fai clic su due stelle: la prima diventa la stella 1, la seconda la "
                          "stella 2. Poi un clic sostituisce il segno più vicino, o quello scelto "
                          "con i tasti 1 e 2.") +
        solved);
    return;
  }
  const image::StarMeasurement& a = *stars_[0];
  const image::StarMeasurement& b = *stars_[1];
  // For stars at (100, 100) and (400, 500) the differences are 300 and 400, the base 500 px and
  // the angle 53.1°. The angle is in image coordinates, from X towards Y: anticlockwise on the
  // screen for a FITS image, whose Y goes up, and clockwise for a raster.
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double baseline = std::hypot(dx, dy);
  const double angle = std::atan2(dy, dx) * kDegreesPerRadian;
  QString text = QString::fromUtf8(
                     "Base %1 px, angolo %2°. Incertezza dei centri: stella 1 ±%3/±%4 px, "
                     "stella 2 ±%5/±%6 px.")
                     .arg(Number(baseline, 2), Number(angle, 1), Number(a.xError, 3),
                          Number(a.yError, 3), Number(b.xError, 3), Number(b.yError, 3));
  const FieldValues& f = fields_;
  // The sky distance needs all four coordinates and the focal length the pixel size. Two marks on
  // the same centre give a base of 0, which must not reach the division.
  if (f.ar1 && f.dec1 && f.ar2 && f.dec2 && f.pixelSizeMm && baseline > 0) {
    const double arcseconds = GreatCircleArcseconds(*f.ar1, *f.dec1, *f.ar2, *f.dec2);
    // Stars 1000″ apart on a base of 500 px give 2″/px, and 3000 columns then cover 6000″, shown
    // as 1.67°. With pixels of 0.004 mm the same base is 2 mm on the sensor, the length the focal
    // length is worked out from.
    const double scale = arcseconds / baseline;
    const double focal = SphereFocalLength(arcseconds, baseline * *f.pixelSizeMm);
    const image::Image& im = loaded_->image;
    text += QString::fromUtf8(" Sulla sfera celeste: focale %1 mm, scala %2″/px, campo %3° × %4°.")
                .arg(Number(focal, 1), Number(scale, 3),
                     Number(scale * im.width / kArcsecondsPerDegree, 2),
                     Number(scale * im.height / kArcsecondsPerDegree, 2));
  }
  if (!f.excluded.isEmpty()) {
    text += QString::fromUtf8(" Lasciati fuori: %1.").arg(f.excluded);
  }
  if (solution_) {
    // This scale comes from the solution's WCS between the two centres, without the coordinates
    // typed in the fields, so it can be compared with the figure above.
    if (const auto scale = solving::ScaleAlong(solution_->world, a.x, a.y, b.x, b.y)) {
      text += QString::fromUtf8(" Dalla soluzione astrometrica: %1″/px lungo la base")
                  .arg(Number(*scale, 4));
      if (f.pixelSizeMm) {
        text += QString::fromUtf8(", focale %1 mm")
                    .arg(Number(FocalLengthFromScale(*f.pixelSizeMm, *scale), 1));
      }
      text += ".";
    }
  }
  implications_->setText(text + solved);
}

void ImageViewer::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_1:
    case Qt::Key_2:
      // The choice holds until a star is successfully marked or another image is shown; pressing
      // the other key replaces it.
      chosen_ = event->key() == Qt::Key_1 ? 0 : 1;
      Notify(QString::fromUtf8("Il prossimo clic (o M) segna la stella %1").arg(*chosen_ + 1));
      return;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      // The factors of + and - are reciprocal, 1.25 × 0.8 = 1, so one press of each returns to the
      // same zoom.
      canvas_->ZoomBy(1.25, ZoomCentre());
      return;
    case Qt::Key_Minus:
      canvas_->ZoomBy(0.8, ZoomCentre());
      return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
      // Both are -1, 0 or 1 in screen directions, right and down being positive. The view moves
      // with the arrow, so PanBy gets the opposite sign: Right on a canvas 800 px wide shifts the
      // picture 100 px to the left.
      const int across = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
      const int down = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
      if (event->modifiers() & Qt::ShiftModifier) {
        // The cross, a pixel at a time, ten with Ctrl.
        MoveCross(across, down, event->modifiers() & Qt::ControlModifier ? 10 : 1);
      } else {
        // Arrows move the view over the picture, an eighth of it at a time.
        canvas_->PanBy(-across / 8.0, -down / 8.0);
      }
      return;
    }
    case Qt::Key_M:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!loaded_) break;
      // A move of nothing places the cross at the pixel nearest the centre of the view, so the
      // next line has a value to read. It needs the test for an image above, because without one
      // MoveCross returns before setting a cross.
      if (!canvas_->Cross()) MoveCross(0, 0, 0);
      MarkAt(*canvas_->Cross());
      return;
    default:
      QMainWindow::keyPressEvent(event);
  }
}

// Keyboard zoom holds the cross still if there is one, else the point under the mouse when that is
// over the canvas, else the canvas's centre.
QPointF ImageViewer::ZoomCentre() const {
  if (canvas_->Cross()) return canvas_->ToWidget(*canvas_->Cross());
  const QPointF cursor = canvas_->mapFromGlobal(QCursor::pos());
  return canvas_->rect().contains(cursor.toPoint()) ? cursor : QPointF(canvas_->rect().center());
}

void ImageViewer::MoveCross(int across, int down, int pixels) {
  if (!loaded_) return;
  QPointF cross = canvas_->Cross().value_or(canvas_->CentreOfView());
  // Down the screen is down the rows of a raster picture, up the rows of a FITS image.
  const int rows = loaded_->image.convention == image::PixelConvention::kFits ? -down : down;
  const image::Image& im = loaded_->image;
  // The cross snaps to a pixel centre before it moves and stops at the first or last pixel: from X
  // 10.4 a step of ten to the right lands on 20. Up on a FITS image has down = -1 and so rows = 1,
  // which raises Y.
  cross = {std::clamp(std::round(cross.x()) + across * pixels, 1.0, double(im.width)),
           std::clamp(std::round(cross.y()) + rows * pixels, 1.0, double(im.height))};
  canvas_->SetCross(cross);
  // Shows the position, the value and the magnifier for the cross just as for the mouse.
  Hover(cross);
}

void ImageViewer::closeEvent(QCloseEvent* event) {
  // A cancelled solve may still report after the window has closed; Solved then restores the
  // cursor.
  solver_->Cancel();
  if (loading_) {
    // The reading cannot be stopped inside cfitsio; its result is dropped when it comes.
    path_.clear();
    // Shown will return at its path test, before its own restore, so the flag and the cursor that
    // Open set are put back here.
    loading_ = false;
    QApplication::restoreOverrideCursor();
  }
  QMainWindow::closeEvent(event);
}

void ImageViewer::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Entering is accepted for URLs of any kind, but only the first one dropped is opened, and only if
// it is a local file; the others are ignored.
void ImageViewer::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!urls.isEmpty() && urls.front().isLocalFile()) Open(urls.front().toLocalFile());
}

}  // namespace viewer
