// The main window's side of measuring on the image: opening a file, and writing what the viewer
// measured or offers into the fields. Only the form knows both windows.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>

#include "Unit1.h"
#include "hints/field_texts.h"
#include "hints/reading_hint.h"
#include "image/file_types.h"
#include "platform/application.h"
#include "platform/guarded.h"
#include "viewer/image_viewer.h"

namespace {

QString Degrees(double value) { return QString::fromStdString(SkyFieldText(value)); }

// Stricter than the calculation, which also takes the value of a partly read text: here such a
// text gives nothing.
std::optional<double> NumberIn(const QLineEdit* field) {
  const FieldReading reading = ReadFieldText(field->text());
  if (reading.kind != FieldReading::Kind::kNumber) return std::nullopt;
  return reading.value;
}

}  // namespace

QString TForm1::CentreText(double value) { return QString::fromStdString(CentreFieldText(value)); }

void TForm1::ChooseImage() {
  // Both cases of each raw name: cameras write them in capitals, and the dialog's filter minds.
  QStringList raw;
  // Each type adds two patterns: an extension "abc" would give "*.abc" and "*.ABC".
  for (const image::CameraRawType& type : image::kCameraRawTypes) {
    const QString extension =
        QString::fromUtf8(type.extension.data(), static_cast<qsizetype>(type.extension.size()));
    raw << "*." + extension << "*." + extension.toUpper();
  }
  const QString rawNames = raw.join(' ');
  // The single arg() call fills both %1 places, in the general image filter and in the raw one. A
  // cancelled dialog returns an empty path, and nothing is opened.
  const QString path = QFileDialog::getOpenFileName(
      this, QString::fromUtf8("Apri un'immagine"), lastFolder_,
      QString::fromUtf8("Immagini (*.fits *.fit *.fts *.fits.gz *.fit.gz *.fz *.png *.tif *.tiff "
                        "*.jpg *.jpeg %1);;FITS (*.fits *.fit *.fts *.fits.gz *.fit.gz *.fz);;"
                        "Raw di fotocamera (%1);;Tutti i file (*)")
          .arg(rawNames));
  if (!path.isEmpty()) OpenImage(path);
}

void TForm1::OpenImage(const QString& path) {
  OpenImage(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

// The path is made absolute before its parent is taken, since a bare name such as "a.fits" has an
// empty parent and would leave the dialog with no folder.
void TForm1::OpenImage(const std::filesystem::path& path) {
  // The next file dialog starts where this file is.
  lastFolder_ = QFile::decodeName(
      QByteArray::fromStdString(std::filesystem::absolute(path).parent_path().string()));
  // The viewer is created once and then reused. Connecting it again for a later image would run
  // each handler twice per signal.
  if (!viewer_) {
    viewer_ = new viewer::ImageViewer(this);
    ConnectViewer();
  }
  // The outcome comes back through the Opened and OpenFailed signals, which is why the connections
  // are made before this call.
  viewer_->Open(path);
}

// The handlers that fill fields share one order: take the provenance from the viewer's present
// state, write the texts with it, then call ShowSources() to refresh tips and marks and inform the
// viewer.
void TForm1::ConnectViewer() {
  using platform::Guarded;
  connect(viewer_, &viewer::ImageViewer::Opened, this, Guarded([this] {
            // Only a hidden viewer is placed, so one that is already open stays where the user
            // moved it when another image arrives.
            if (!viewer_->isVisible()) PlaceBeside(viewer_);
            viewer_->show();
            viewer_->raise();
            viewer_->activateWindow();
            ShowSources();
          }));
  connect(viewer_, &viewer::ImageViewer::SolveFinished, this, Guarded(this, &TForm1::ShowSources));
  connect(viewer_, &viewer::ImageViewer::RefreshRequested, this,
          Guarded(this, &TForm1::RefreshFromMarks));
  connect(viewer_, &viewer::ImageViewer::OpenFailed, this,
          Guarded([this](const QString& name, const QString& reason, const QString& detail) {
            QMessageBox box(QMessageBox::Warning, platform::Application::Instance().Title(),
                            QString::fromUtf8("Impossibile aprire «%1»: %2.").arg(name, reason),
                            QMessageBox::Ok, this);
            if (!detail.isEmpty()) box.setDetailedText(detail);
            box.exec();
          }));
  connect(viewer_, &viewer::ImageViewer::OpenRequested, this, Guarded(this, &TForm1::ChooseImage));
  connect(viewer_, &viewer::ImageViewer::StarMarked, this,
          Guarded([this](int index, double x, double y) {
            const Provenance source = FromViewer(FieldSource::kMeasured, index);
            FillField(Star(index).x, CentreText(x), source);
            FillField(Star(index).y, CentreText(y), source);
            ShowSources();
          }));
  connect(viewer_, &viewer::ImageViewer::PixelSizeOffered, this,
          Guarded([this](const QString& millimetres) {
            // The pixel size belongs to no star, hence -1, for which FromViewer() records no mark
            // serial.
            FillField(Edit9, millimetres, FromViewer(FieldSource::kHeader, -1));
            ShowSources();
          }));
  connect(viewer_, &viewer::ImageViewer::SkyPositionOffered, this,
          Guarded([this](int index, double ra, double dec, bool catalogue) {
            const Provenance source =
                FromViewer(catalogue ? FieldSource::kCatalogue : FieldSource::kWcs, index);
            FillField(Star(index).ar, Degrees(ra), source);
            FillField(Star(index).dec, Degrees(dec), source);
            ShowSources();
          }));
  // X and Y are left out because the values sent to the viewer contain neither. textChanged also
  // covers texts written by the program.
  for (platform::Edit* field : {Star(0).ar, Star(0).dec, Star(1).ar, Star(1).dec, Edit9}) {
    connect(field, &QLineEdit::textChanged, this, Guarded(this, &TForm1::TellViewerTheFields));
  }
}

void TForm1::TellViewerTheFields() {
  if (!viewer_) return;
  // What the marks imply, only from fields whose source still holds and that go with the marks.
  const Holding now = Now();
  viewer::FieldValues values;
  QStringList excluded;
  const QStringList mixed = MixReasons(StarSources());
  for (int star = 0; star < 2; ++star) {
    std::optional<double>& ar = star == 0 ? values.ar1 : values.ar2;
    std::optional<double>& dec = star == 0 ? values.dec1 : values.dec2;
    const Provenance& sky = ProvenanceOf(Star(star).ar);
    const auto stale = StaleReason(sky, now);
    // A text typed under image serial 1 no longer counts once serial 2 is loaded, because it may
    // describe other stars. A field recorded as blank has nothing to exclude and adds no note.
    const bool typedBefore =
        sky.source == FieldSource::kTyped && !sky.blank && sky.imageSerial != now.imageSerial;
    if (stale || typedBefore) {
      excluded << QString::fromUtf8("AR e Dec della stella %1 (%2)")
                      .arg(star + 1)
                      .arg(stale ? *stale
                                 : QString::fromUtf8("scritti prima di aprire l'immagine"));
      // Skipping leaves this star's AR and Dec empty in the values; the other star is still
      // handled.
      continue;
    }
    ar = NumberIn(Star(star).ar);
    dec = NumberIn(Star(star).dec);
  }
  // Only the stale test applies to the pixel size, not the typed-before rule used for AR and Dec.
  if (!StaleReason(ProvenanceOf(Edit9), now)) values.pixelSizeMm = NumberIn(Edit9);
  values.focalLengthMm = sphereFocalLength_;
  values.excluded = excluded.join("; ");
  viewer_->SetFieldValues(values);
}

// Without a loaded image this is a default Holding. Otherwise it carries the serials that
// FromViewer() stores with a field and that StaleReason() is later given to judge the field by.
Holding TForm1::Now() const {
  if (!viewer_ || !viewer_->Loaded()) return {};
  return {viewer_->ImageName(),
          viewer_->ImageSerial(),
          {viewer_->MarkSerial(0), viewer_->MarkSerial(1)},
          viewer_->SolveSerial()};
}

Provenance TForm1::FromViewer(FieldSource source, int star) const {
  const Holding now = Now();
  Provenance p;
  p.source = source;
  p.image = now.image;
  p.imageSerial = now.imageSerial;
  p.star = star;
  // The check keeps -1 from being cast to a huge index.
  if (star >= 0) p.markSerial = now.markSerial[static_cast<std::size_t>(star)];
  p.solveSerial = now.solveSerial;
  return p;
}

// The field must be one of Edit1 to Edit9, as provenance_ follows the order of InputFields(). For
// Edit10 indexOf() gives -1, which is outside the array.
Provenance& TForm1::ProvenanceOf(const platform::Edit* field) {
  return provenance_[static_cast<std::size_t>(InputFields().indexOf(field))];
}
const Provenance& TForm1::ProvenanceOf(const platform::Edit* field) const {
  return provenance_[static_cast<std::size_t>(InputFields().indexOf(field))];
}

StarProvenances TForm1::StarSources() const {
  StarProvenances stars;
  for (int star = 0; star < 2; ++star) {
    for (const StarQuantity quantity : kStarQuantities) {
      // The enum values serve as indexes: the second star's Y goes to [1][3].
      stars[static_cast<std::size_t>(star)][static_cast<std::size_t>(quantity)] =
          ProvenanceOf(Star(star).Of(quantity));
    }
  }
  return stars;
}

void TForm1::ShowSources() {
  for (platform::Edit* field : InputFields()) {
    // The blank flag is brought up to date first, because TellViewerTheFields() at the end reads
    // it to decide what to exclude.
    ProvenanceOf(field).blank = field->text().isEmpty();
    field->SetSourceTip(SourceTip(field));
    // A field whose source has moved on shows it at once; others keep their marks as they are.
    if (StaleReason(ProvenanceOf(field), Now()) ||
        field->CurrentMark() != platform::Edit::Mark::kNone) {
      // With false, an empty field gets no mark unless its source is stale.
      ShowReadingHint(field, false);
    }
  }
  TellViewerTheFields();
}

QString TForm1::SourceTip(const platform::Edit* field) const {
  // Before any image, every field is typed: nothing to tell apart.
  const Provenance& p = ProvenanceOf(field);
  return p.source == FieldSource::kTyped && !viewer_ ? QString() : SourceLine(p);
}

void TForm1::RefreshFromMarks() {
  if (!viewer_ || !viewer_->Loaded()) return;
  for (int star = 0; star < 2; ++star) {
    // A star without a mark keeps its X and Y as they are.
    if (const auto& m = viewer_->Star(star)) {
      const Provenance source = FromViewer(FieldSource::kMeasured, star);
      FillField(Star(star).x, CentreText(m->x), source);
      FillField(Star(star).y, CentreText(m->y), source);
    }
  }
  // Offered positions reach AR and Dec through the SkyPositionOffered handler. ShowSources()
  // follows so that the new X and Y sources show even if no offer is made.
  viewer_->OfferSkyPositions();
  ShowSources();
}

void TForm1::PlaceBeside(QWidget* window) {
  // On the side of the main window with more room, its top level with the main window's; the
  // compositor may place it elsewhere (Wayland does as it likes).
  const QRect main = frameGeometry();
  const QRect screen = this->screen()->availableGeometry();
  const QSize size = window->frameGeometry().size();
  const int gap = 8;
  int left = main.right() + gap;
  // The left side is taken only if the right is too narrow and the left has room. On a screen from
  // 0 to 1919, with the main window from 1000 to 1799 and a viewer 900 wide, the right would end
  // at 2707, so the viewer goes to 1000 - 8 - 900 = 92.
  if (left + size.width() > screen.right() && main.left() - gap - size.width() >= screen.left()) {
    left = main.left() - gap - size.width();
  }
  // std::clamp needs a lower bound no greater than the upper. For a window wider than the screen
  // the difference falls below the left edge, so max() raises it and the window starts at that
  // edge.
  left = std::clamp(left, screen.left(), std::max(screen.left(), screen.right() - size.width()));
  const int top =
      std::clamp(main.top(), screen.top(), std::max(screen.top(), screen.bottom() - size.height()));
  window->move(left, top);
}

void TForm1::FillField(platform::Edit* field, const QString& text,
                       std::optional<Provenance> source) {
  // Undoable like typing, and the hint follows as after typing.
  field->selectAll();
  // Replaces the selected text. setText() would clear the undo history, and Ctrl+Z could not bring
  // the old text back.
  field->insert(text);
  // Stored after the insertion, so that it replaces whatever the field's edit handlers recorded
  // meanwhile, and before the hint, which judges the field by its source.
  if (source) ProvenanceOf(field) = *source;
  ShowReadingHint(field, false);
}

// Sees the events of every Edit on the form before the field does. Returning true keeps the event
// from the field; the rest goes on to the base class, so dragging plain text into a field still
// works.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    auto* field = qobject_cast<platform::Edit*>(watched);
    // Edit10 is excluded because a result has no form to convert.
    if (enter && (key->modifiers() & Qt::AltModifier) && field && field != Edit10) {
      TakeOffer(field);
      return true;
    }
    if (key->key() == Qt::Key_F1 && watched == Edit10) {
      ShowResultDetailsByKeyboard();
      return true;
    }
  }
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
    // One cast serves both events, since QDragEnterEvent derives from QDragMoveEvent.
    auto* drag = static_cast<QDragMoveEvent*>(event);
    if (drag->mimeData()->hasUrls()) {
      drag->acceptProposedAction();
      return true;
    }
  } else if (event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    if (drop->mimeData()->hasUrls()) {
      dropEvent(drop);
      return true;
    }
  }
  return platform::Form::eventFilter(watched, event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Qt delivers the drop only if the drag was accepted here. This covers the window outside its
  // fields, which eventFilter() handles.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Only the first of several files is opened, and a URL that is not a local file is ignored.
  if (!urls.isEmpty() && urls.front().isLocalFile()) OpenImage(urls.front().toLocalFile());
}
