/*
 * Reads an image file and prepares its stretch and world coordinates, on the calling thread or on
 * another one. LoadInBackground wraps LoadForViewing and turns an absent result into an error
 * outcome, so the callback has one type to handle.
 */
#include "viewer/image_loading.h"

#include <QFile>

#include "image/stretch.h"
#include "platform/off_thread.h"

namespace viewer {

QString DisplayName(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.filename().string()));
}

LoadOutcome LoadForViewing(const std::filesystem::path& path) {
  LoadOutcome outcome;
  outcome.path = path;
  image::LoadResult result = image::LoadImage(path);
  if (!result.image) {
    outcome.error = result.error;
    outcome.detail = QString::fromStdString(result.detail);
    return outcome;
  }
  auto loaded = std::make_shared<LoadedImage>();
  loaded->image = std::move(*result.image);
  // Built from the image in its final place, since the move has emptied the result.
  loaded->stretch = image::StretchTable(loaded->image, image::StretchMode::kAutomatic);
  if (!loaded->image.wcs.empty()) {
    loaded->world = image::WorldCoordinates::FromHeader(loaded->image.wcs);
  }
  outcome.loaded = std::move(loaded);
  return outcome;
}

void LoadInBackground(const std::filesystem::path& path, QObject* receiver,
                      std::function<void(LoadOutcome)> done) {
  // The callback keeps its own path, so that a failure too tells the receiver which request it
  // answers.
  platform::RunOffThread(
      receiver, [path] { return LoadForViewing(path); },
      [path, done = std::move(done)](std::optional<LoadOutcome> outcome) {
        // Only memory running out meanwhile makes the reading throw.
        done(outcome ? std::move(*outcome)
                     : LoadOutcome{path, nullptr, image::ImageError::kTooLarge, {}});
      });
}

}  // namespace viewer
