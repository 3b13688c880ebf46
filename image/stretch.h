#pragma once

// The 8-bit view that the window draws: the automatic midtones stretch that shows faint stars on
// a dark sky, or a linear one from the darkest to the brightest pixel.

#include <cstddef>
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

// One image's stretch as a table, one byte for each of the image's 65536 levels (64 KB): a
// pixel's byte in the view, for any part of the view drawn at any scale.
class StretchTable {
 public:
  StretchTable() = default;
  StretchTable(const Image& image, StretchMode mode);
  std::uint8_t ByteOf(float value) const;  // NaN shows black

 private:
  double minimum_ = 0;
  double perUnit_ = 1;  // levels a data unit
  std::vector<std::uint8_t> bytes_;
};

// One byte a pixel, rows in display order: for FITS images row NAXIS2 first, so that Y grows
// upwards; for other images as stored. NaN shows black.
View8 StretchedView(const Image& image, StretchMode mode);

// Part of that view at any scale, without the whole view in memory: `columns` x `rows` bytes into
// `out`, `stride` bytes a row. Output pixel (c, r) covers the display pixels from (left + c *
// scale, top + r * scale), `scale` of them each way (display pixel (0, 0) is the view's top-left
// one). Zoomed in (scale <= 1), it shows the one display pixel its centre falls in; zoomed out,
// the mean of the bytes of those it covers, so that a star narrower than an output pixel still
// shows. Outside the image it is black. `image` and `table` are borrowed for the call.
void DrawView(const Image& image, const StretchTable& table, double left, double top, double scale,
              int columns, int rows, std::uint8_t* out, std::size_t stride);

}  // namespace image
