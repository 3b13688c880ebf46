/*
 * Turns the visible part of a sensor's values into a frame of floats, less their black levels, in
 * parallel over bands of rows. Consistent has to accept the layout first, because the conversion
 * indexes and divides by the layout's fields without checking them again. Convert prepares the
 * black levels, then each band either goes row by row straight into the output or passes through
 * the mosaic filter in FilterRows. Each part measures the range of its own rows, and the ranges
 * are merged at the end.
 */
#include "reader/sensor_layout.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "image/detail/luminance.h"
#include "image/detail/parallel.h"

namespace reader {

namespace {

// a * b, or nothing where it overflows.
bool Multiply(std::size_t a, std::size_t b, std::size_t& product) {
  // Dividing keeps the test itself from overflowing, and the check for zero keeps the division
  // valid.
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) return false;
  product = a * b;
  return true;
}

// A mosaic's black levels laid out over whole rows, one a row of the period, so that a row is
// converted in a loop the compiler vectorises; empty where that would take more than 16 MB.
std::vector<float> WholeRowsOfBlack(const SensorLayout& s) {
  constexpr std::size_t kMostValues = std::size_t{1} << 22;
  // Divided for the same reason: at a width of 6000, up to 699 rows of black fit. Colour layouts
  // get an empty result too, and ConvertRow then takes its other paths.
  if (s.samples != 1 || s.blackRows > kMostValues / s.width) return {};
  std::vector<float> rows(s.blackRows * s.width);
  for (std::size_t row = 0; row < s.blackRows; ++row) {
    for (std::size_t x = 0; x < s.width; ++x) {
      rows[row * s.width + x] = s.black[row * s.blackColumns + x % s.blackColumns];
    }
  }
  return rows;
}

// One visible row less its black levels.
template <typename Value>
void ConvertRow(const SensorLayout& s, const std::vector<float>& wholeBlack, const Value* values,
                std::size_t row, float* line) {
  const auto samples = static_cast<std::size_t>(s.samples);
  // `pitch` counts values but `left` counts pixels, hence the factor: row 0 with top 10, pitch
  // 4000, left 8 and 4 samples starts at value 40032.
  const Value* in = values + (row + s.top) * s.pitch + s.left * samples;
  if (samples == 1 && !wholeBlack.empty()) {
    // The period is counted from the visible area's first row, not the sensor's, so `top` plays no
    // part here.
    const float* black = &wholeBlack[(row % s.blackRows) * s.width];
    for (std::size_t x = 0; x < s.width; ++x) line[x] = static_cast<float>(in[x]) - black[x];
    return;
  }
  if (samples == 1) {
    const float* black = &s.black[(row % s.blackRows) * s.blackColumns];
    for (std::size_t x = 0; x < s.width; ++x) {
      line[x] = static_cast<float>(in[x]) - black[x % s.blackColumns];
    }
    return;
  }
  // The average is over `colours`, while `in` steps by `samples`: with 4 samples and 3 colours the
  // fourth value is skipped.
  const float share = 1.0f / static_cast<float>(s.colours);
  for (std::size_t x = 0; x < s.width; ++x, in += samples) {
    float sum = 0;
    for (int c = 0; c < s.colours; ++c) {
      sum += static_cast<float>(in[c]) - s.black[static_cast<std::size_t>(c)];
    }
    line[x] = sum * share;
  }
}

// Rows [first, last) of the luminance: each row is converted and filtered across once, three of
// them kept at a time.
template <typename Value>
void FilterRows(const SensorLayout& s, const std::vector<float>& wholeBlack, const Value* values,
                std::size_t first, std::size_t last, float* out, image::ValueRange& range) {
  const int width = static_cast<int>(s.width);
  std::vector<float> converted(s.width);
  std::vector<float> rows[3] = {std::vector<float>(s.width), std::vector<float>(s.width),
                                std::vector<float>(s.width)};
  const auto across = [&](std::size_t row, std::vector<float>& into) {
    ConvertRow(s, wholeBlack, values, row, converted.data());
    image::MosaicAcross(converted.data(), width, into.data());
  };
  std::vector<float>*above = &rows[0], *current = &rows[1], *below = &rows[2];
  // Each band converts its own neighbouring rows, so bands share no buffers. At the frame's edges
  // the missing neighbour is the edge row itself: row 0 above, the last row below.
  across(first == 0 ? 0 : first - 1, *above);
  across(first, *current);
  for (std::size_t row = first; row < last; ++row) {
    across(std::min(row + 1, s.height - 1), *below);
    image::MosaicDown(above->data(), current->data(), below->data(), width, out + row * s.width);
    range.Take(out + row * s.width, s.width);
    // The two swaps rotate the buffers without copying: A, B, C become B, C, A, and A, no longer
    // needed, takes the next row below.
    std::swap(above, current);
    std::swap(current, below);
  }
}

template <typename Value>
image::ValueRange Convert(const SensorLayout& s, const Value* values, float* out, bool mosaic) {
  const std::vector<float> wholeBlack = WholeRowsOfBlack(s);
  // One range for each worker, so that parts write without a lock; `part` must stay below
  // WorkerCount().
  std::vector<image::ValueRange> parts(image::WorkerCount());
  image::InParallel(
      s.height,
      [&](unsigned part, std::size_t first, std::size_t last) {
        image::ValueRange& range = parts[part];
        if (mosaic) {
          FilterRows(s, wholeBlack, values, first, last, out, range);
          return;
        }
        for (std::size_t row = first; row < last; ++row) {
          ConvertRow(s, wholeBlack, values, row, out + row * s.width);
          range.Take(out + row * s.width, s.width);
        }
      },
      16);
  image::ValueRange all;
  for (const image::ValueRange& part : parts) all.Take(part);
  return all;
}

}  // namespace

bool Consistent(const SensorLayout& s, std::size_t values) {
  if (s.samples < 1 || s.samples > 4 || s.colours < 1 || s.colours > s.samples) return false;
  if (s.width == 0 || s.height == 0 || s.blackRows == 0 || s.blackColumns == 0) return false;
  // `top` is compared first so that the subtraction cannot wrap. With 100 raw rows and top 90, a
  // height of 20 is refused, as only 10 are left.
  if (s.top > s.rawHeight || s.height > s.rawHeight - s.top) return false;
  if (s.left > s.rawWidth || s.width > s.rawWidth - s.left) return false;
  std::size_t rowValues = 0, all = 0, blacks = 0;
  // The pitch may exceed a row's values, which allows padding at the end of rows; the total below
  // counts that padding for the last row too.
  if (!Multiply(s.rawWidth, static_cast<std::size_t>(s.samples), rowValues) || s.pitch < rowValues)
    return false;
  if (!Multiply(s.pitch, s.rawHeight, all) || all > values) return false;
  // A mosaic needs exactly one black level for each place in its period; colour has a period of
  // one pixel and needs at least one for each averaged value.
  if (s.samples == 1) {
    return Multiply(s.blackRows, s.blackColumns, blacks) && s.black.size() == blacks;
  }
  return s.blackRows == 1 && s.blackColumns == 1 &&
         s.black.size() >= static_cast<std::size_t>(s.colours);
}

image::ValueRange ConvertSensor(const SensorLayout& layout, const std::uint16_t* values, float* out,
                                bool mosaic) {
  return Convert(layout, values, out, mosaic);
}

image::ValueRange ConvertSensor(const SensorLayout& layout, const float* values, float* out,
                                bool mosaic) {
  return Convert(layout, values, out, mosaic);
}

}  // namespace reader
