#include "viewer/image_loading.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QThread>

#include "image/stretch.h"
#include "viewer/raster_image.h"

namespace viewer {

LoadOutcome LoadForViewing(const QString& path) {
  LoadOutcome outcome;
  outcome.path = path;
  image::LoadResult result =
      IsRasterImage(path)
          ? LoadRasterImage(path)
          : image::LoadImage(std::filesystem::path(QFile::encodeName(path).toStdString()));
  if (!result.image) {
    outcome.error = result.error;
    return outcome;
  }
  auto loaded = std::make_shared<LoadedImage>();
  loaded->image = std::move(*result.image);
  loaded->view = image::StretchedView(loaded->image, image::StretchMode::kAutomatic);
  if (!loaded->image.header.empty()) {
    loaded->world = image::WorldCoordinates::FromHeader(loaded->image.header);
  }
  outcome.loaded = std::move(loaded);
  return outcome;
}

void LoadInBackground(const QString& path, QObject* receiver,
                      std::function<void(LoadOutcome)> done) {
  QPointer<QObject> target(receiver);
  QThread* thread = QThread::create([path, target, done = std::move(done)]() mutable {
    LoadOutcome outcome = LoadForViewing(path);
    // Queued to the application, which outlives the receiver; dropped there if the receiver has
    // gone meanwhile (checking it here, on this thread, would race with its deletion).
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, outcome = std::move(outcome), done = std::move(done)]() mutable {
          if (target) done(std::move(outcome));
        },
        Qt::QueuedConnection);
  });
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

}  // namespace viewer
