#pragma once

// The program's side of a reply: what a reader wrote into the memory file, read back with every
// offset and size checked first, since a reader killed half-way leaves what it leaves.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "reader/protocol.h"

namespace reader {

// `file`: the user's file, open, from which plain FITS data are converted.
image::LoadResult ReadImageReply(int reply, int file);

struct SolutionReading {
  SolutionStatus error = SolutionStatus::kNone;
  std::string wcs;  // as wcslib wrote it
  std::vector<CatalogueRow> matches;
  std::string detail;
};

SolutionReading ReadSolutionReply(int reply);

// Nothing unless the reply holds `expected` entries.
std::optional<std::vector<QuadSizes>> ReadIndexReply(int reply, std::size_t expected);

}  // namespace reader
