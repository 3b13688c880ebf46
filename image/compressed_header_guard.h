#pragma once

// cfitsio divides by a tile-compressed image's ZTILEn and ZNAXISn as it moves into its HDU,
// without looking at them first: a file with ZTILE2 = 0 stops the program with a division by
// zero. This looks at every HDU's header before cfitsio does and refuses such values.

#include <cstddef>
#include <functional>

namespace image {

// Reads `size` bytes at `offset` into `to`; false past the end or on a read error.
using ReadBytes = std::function<bool(long long offset, std::size_t size, char* to)>;

// True when no HDU declares a compressed image with a tile or axis length below 1. A header that
// cannot be scanned (no END, a size that does not add up) is left to cfitsio, which refuses it.
bool CompressedHeadersAreSafe(const ReadBytes& read);

}  // namespace image
