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
#include "hints/reading_hint.h"
#include "platform/application.h"
#include "platform/guarded.h"
#include "viewer/image_viewer.h"

namespace {

QString Degrees(double value) { return QString::number(value, 'f', 6); }

std::optional<double> NumberIn(const QLineEdit* field) {
  const FieldReading reading = ReadFieldText(field->text());
  if (reading.kind != FieldReading::Kind::kNumber) return std::nullopt;
  return reading.value;
}

}  // namespace

QString TForm1::CentreText(double value) { return QString::number(value, 'f', 3); }

void TForm1::ChooseImage() {
  const QString path = QFileDialog::getOpenFileName(
      this, QString::fromUtf8("Apri un'immagine"), QString(),
      QString::fromUtf8("Immagini (*.fits *.fit *.fts *.fits.gz *.fit.gz *.fz *.png *.tif *.tiff "
                        "*.jpg *.jpeg);;FITS (*.fits *.fit *.fts *.fits.gz *.fit.gz *.fz);;"
                        "Tutti i file (*)"));
  if (!path.isEmpty()) OpenImage(path);
}

void TForm1::OpenImage(const QString& path) {
  OpenImage(std::filesystem::path(QFile::encodeName(path).toStdString()));
}

void TForm1::OpenImage(const std::filesystem::path& path) {
  if (!viewer_) {
    viewer_ = new viewer::ImageViewer(this);
    ConnectViewer();
  }
  viewer_->Open(path);
}

void TForm1::ConnectViewer() {
  using platform::Guarded;
  connect(viewer_, &viewer::ImageViewer::Opened, this, Guarded([this] {
            viewer_->show();
            viewer_->raise();
            TellViewerTheFields();
          }));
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
            FillField(Star(index).x, CentreText(x));
            FillField(Star(index).y, CentreText(y));
          }));
  connect(viewer_, &viewer::ImageViewer::PixelSizeOffered, this,
          Guarded([this](const QString& millimetres) { FillField(Edit9, millimetres); }));
  connect(viewer_, &viewer::ImageViewer::SkyPositionOffered, this,
          Guarded([this](int index, double ra, double dec) {
            FillField(Star(index).ar, Degrees(ra));
            FillField(Star(index).dec, Degrees(dec));
          }));
  for (platform::Edit* field : {Star(0).ar, Star(0).dec, Star(1).ar, Star(1).dec, Edit9}) {
    connect(field, &QLineEdit::textChanged, this, Guarded(this, &TForm1::TellViewerTheFields));
  }
}

void TForm1::TellViewerTheFields() {
  if (!viewer_) return;
  viewer_->SetFieldValues({NumberIn(Star(0).ar), NumberIn(Star(0).dec), NumberIn(Star(1).ar),
                           NumberIn(Star(1).dec), NumberIn(Edit9), sphereFocalLength_});
}

void TForm1::FillField(platform::Edit* field, const QString& text) {
  // Undoable like typing, and the hint follows as after typing.
  field->selectAll();
  field->insert(text);
  ShowReadingHint(field, false);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    auto* field = qobject_cast<platform::Edit*>(watched);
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
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (!urls.isEmpty() && urls.front().isLocalFile()) OpenImage(urls.front().toLocalFile());
}
