// Any bytes as a FITS file in memory, with a small pixel limit: the reader may refuse them with
// any reason, but it must not crash, hang, leak or read out of bounds, and an image it gives
// must be as large as it says, with its range over its own pixels.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/image.h"
#include "image/stretch.h"
#include "image/world_coordinates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const image::LoadResult loaded = image::LoadFitsFromMemory(data, size, 1 << 16);
  if (!loaded.image) {
    if (loaded.error == image::ImageError::kNone) std::abort();
    return 0;
  }
  const image::Image& im = *loaded.image;
  if (im.width < 1 || im.height < 1 ||
      im.pixels.size() !=
          static_cast<std::size_t>(im.width) * static_cast<std::size_t>(im.height)) {
    std::abort();
  }
  for (const float value : im.pixels) {
    if (!std::isnan(value) && (value < im.minimum || value > im.maximum)) std::abort();
  }
  if (image::StretchedView(im, image::StretchMode::kAutomatic).size() != im.pixels.size()) {
    std::abort();
  }
  // The viewer reads every header's WCS: whatever the cards, wcslib must come through.
  if (const auto world = image::WorldCoordinates::FromHeader(im.header)) {
    (void)world->PixelToSky(1, 1);
  }
  return 0;
}
