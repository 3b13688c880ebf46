#pragma once

#include <cstdint>

namespace image {

// Whether an image of `pixels` values, its display view and the working buffers fit in the
// memory the machine can give now (MemAvailable), with room to spare for everything else.
bool FitsInMemory(std::int64_t pixels);

// Whether `bytes` more can be had now, with as much again to spare.
bool BytesFitInMemory(std::int64_t bytes);

}  // namespace image
