#pragma once

// One value a pixel from colour data: the mean of three planes, or, for a colour filter mosaic,
// a luminance at the sensor's full resolution.

#include <cstddef>

#include <optional>

#include "image/detail/raw_conversion.h"
#include "image/image.h"

namespace image {

// Adds plane `plane` of `planes` into `sum`, dividing by the count once the last one is in.
void AccumulatePlane(const float* values, float* sum, long long count, int plane, int planes);

// The mosaic filtered in place by the 3 x 3 binomial kernel [1 2 1; 2 4 2; 1 2 1] / 16. On every
// 2 x 2 pattern of one red, two green and one blue it gives each pixel (R + 2G + B) / 4, whatever
// the pattern and wherever the pixel sits in it, so a star keeps its position to the sub-pixel.
// Edges repeat their outermost pixel.
void MosaicLuminance(Image& image);

// The kernel's taps along either side, normalised: what the luminance of a pixel takes of its own
// row or column and of the two beside it.
inline constexpr double kMosaicTaps[3] = {0.25, 0.5, 0.25};

// The correlation that filter gives two luminance pixels' noise, per axis, at 0, 1 and 2 pixels
// apart: the taps' overlap with themselves so shifted, over their sum of squares.
inline constexpr double kMosaicNoiseCorrelation[3] = {1, 2.0 / 3, 1.0 / 6};

// Its two halves, for a reading that filters as it converts: a row across (1 2 1), then three rows
// so filtered down (1 2 1, over 16). Rows of `width` values; `above` and `below` are the row itself
// at the frame's top and bottom.
void MosaicAcross(const float* row, int width, float* out);
void MosaicDown(const float* above, const float* row, const float* below, int width, float* out);

// Sets minimum, maximum and integerValued from the pixels; false when every pixel is NaN.
// `knownWhole`: the data are whole numbers by their type and scaling, which spares a pass.
bool Summarise(Image& image, bool knownWhole);

// The last steps of every reading, wherever the values were converted: a colour mosaic's
// luminance, then the range. `range`, the smallest and largest values as converted (NaN left out),
// spares a pass over the frame; a mosaic's is measured again after its filter. False when every
// pixel is blank.
bool FinishFrame(Image& image, bool mosaic, bool knownWhole, std::optional<ValueRange> range);

}  // namespace image
