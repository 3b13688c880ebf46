#pragma once

#include <cstdint>

namespace image {

// Whether an image of `pixels` values, its display view and the working buffers fit in the
// memory the machine can give now (MemAvailable), with room to spare for everything else.
bool FitsInMemory(std::int64_t pixels);

}  // namespace image
