#pragma once

// Reading and stretching an image off the window's thread. The result comes back on the
// receiver's thread through `done`; when the receiver is gone by then, the result is dropped.

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "image/image.h"
#include "image/stretch.h"
#include "image/world_coordinates.h"

namespace viewer {

struct LoadedImage {
  image::Image image;
  image::StretchTable stretch;  // the automatic stretch
  std::optional<image::WorldCoordinates> world;
};

struct LoadOutcome {
  std::filesystem::path path;           // the name's own bytes, whatever their encoding
  std::shared_ptr<LoadedImage> loaded;  // empty on failure
  image::ImageError error = image::ImageError::kNone;
  QString detail;  // what the reader said, for the message's details
};

// The whole reading: FITS or raster by the file's content, the views, the WCS.
LoadOutcome LoadForViewing(const std::filesystem::path& path);

// A file's name as the window shows it.
QString DisplayName(const std::filesystem::path& path);

// Runs LoadForViewing on a thread of its own and calls `done` on `receiver`'s thread.
void LoadInBackground(const std::filesystem::path& path, QObject* receiver,
                      std::function<void(LoadOutcome)> done);

}  // namespace viewer
