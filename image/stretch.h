#pragma once

// The 8-bit view that the window draws: the automatic midtones stretch that shows faint stars on
// a dark sky, or a linear one from the darkest to the brightest pixel.

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace image {

enum class StretchMode { kAutomatic, kLinear };

// The automatic stretch's parameters, on values normalised to [0, 1] over the image's range.
struct StretchParameters {
  double median;    // of the normalised values
  double mad;       // their median absolute deviation
  double shadows;   // c0: darker values show black
  double midtones;  // m: the midtones balance
};

// Median and MAD from a histogram of 65536 levels over the image's range (exact for whole-number
// data of 16 bits or fewer, over every pixel up to 4 million and an even sample beyond), then c0 =
// clamp(median - 2.8 * 1.4826 * MAD, 0, 1) and m = MTF(d, 0.25) with d = (median - c0) / (1 - c0),
// so that the background shows at 0.25.
StretchParameters AutomaticStretch(const Image& image);

// MTF(x, m) = (m - 1) x / ((2m - 1) x - m): 0 at 0, 1 at 1, and 0.5 at x = m.
double MidtonesTransfer(double x, double m);

// One byte a pixel, rows in display order: for FITS images row NAXIS2 first, so that Y grows
// upwards; for other images as stored. NaN shows black.
View8 StretchedView(const Image& image, StretchMode mode);

}  // namespace image
