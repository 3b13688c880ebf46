#pragma once

// What a solve gives back, read in the reader process: the WCS that solve-field fitted, and its
// list of image stars matched to catalogue stars. Sizes are bounded, and a file that is not what
// it should be is an error, not a crash.

#include <string>
#include <vector>

#include "reader/protocol.h"

namespace reader {

struct SolutionDecoded {
  SolutionStatus error = SolutionStatus::kNone;
  std::string wcs;  // as wcslib writes it
  std::vector<CatalogueRow> matches;
  std::string detail;
};

// The WCS header file, or the matches (.corr) table, as opened by the program: each fills its part
// of the result.
SolutionDecoded DecodeSolutionWcs(int descriptor);
SolutionDecoded DecodeSolutionMatches(int descriptor);

// Each index file's quads' sizes, from the SCALE_L and SCALE_U of its header, in arcminutes.
std::vector<QuadSizes> DecodeIndexScales(const std::vector<std::string>& paths);

}  // namespace reader
