#pragma once

// The reader's side of a reply: what it decoded, written into the memory file it was given.

#include <vector>

#include "reader/decoded.h"
#include "reader/solution_decoder.h"

namespace reader {

// `placed`: the pixels are already in the memory file, at kPixelsOffset.
bool WriteImageReply(int memoryFile, const Decoded& decoded, bool placed = false);
bool WriteSolutionReply(int memoryFile, const SolutionDecoded& decoded);
bool WriteIndexReply(int memoryFile, const std::vector<QuadSizes>& sizes);

}  // namespace reader
