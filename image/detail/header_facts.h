#pragma once

// The header's keywords that the window offers or shows, read from FITS cards.

#include <string>
#include <string_view>

#include "image/image.h"

namespace image {

// From the header's cards (80 characters each, as fits_hdr2str gives them).
HeaderFacts ReadHeaderFacts(std::string_view cards);

// The colour filter array after the data's rows are read bottom-up with an even height: the
// pattern's two rows change places (RGGB <-> GBRG, GRBG <-> BGGR). Other patterns as they are.
std::string PatternForBottomUpRows(const std::string& pattern);

}  // namespace image
