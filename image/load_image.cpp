/*
 * Forwards the path to reader::ReadImage and returns its result unchanged.
 */
#include "image/image.h"
#include "reader/client.h"

namespace image {

LoadResult LoadImage(const std::filesystem::path& path) { return reader::ReadImage(path); }

}  // namespace image
