#pragma once

// Floats in ascending order by their bits, a byte at a time (LSD radix): no comparison to
// mispredict, where a selection or a comparison sort on the few hundred values of a sky annulus
// spent most of its time on branches. No NaN; -0 sorts before +0.

#include <vector>

namespace image {

void SortFloats(std::vector<float>& values);

}  // namespace image
