#include "reader/sensor_layout.h"

#include <limits>

#include "image/detail/parallel.h"

namespace reader {

namespace {

// a * b, or nothing where it overflows.
bool Multiply(std::size_t a, std::size_t b, std::size_t& product) {
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) return false;
  product = a * b;
  return true;
}

template <typename Value>
void Convert(const SensorLayout& s, const Value* values, float* out) {
  const auto samples = static_cast<std::size_t>(s.samples);
  image::InParallel(
      s.height,
      [&](unsigned, std::size_t first, std::size_t last) {
        for (std::size_t row = first; row < last; ++row) {
          const Value* in = values + (row + s.top) * s.pitch + s.left * samples;
          float* line = out + row * s.width;
          if (samples == 1) {
            const float* black = &s.black[(row % s.blackRows) * s.blackColumns];
            for (std::size_t x = 0; x < s.width; ++x) {
              line[x] = static_cast<float>(in[x]) - black[x % s.blackColumns];
            }
            continue;
          }
          const float share = 1.0f / static_cast<float>(s.colours);
          for (std::size_t x = 0; x < s.width; ++x, in += samples) {
            float sum = 0;
            for (int c = 0; c < s.colours; ++c) {
              sum += static_cast<float>(in[c]) - s.black[static_cast<std::size_t>(c)];
            }
            line[x] = sum * share;
          }
        }
      },
      16);
}

}  // namespace

bool Consistent(const SensorLayout& s, std::size_t values) {
  if (s.samples < 1 || s.samples > 4 || s.colours < 1 || s.colours > s.samples) return false;
  if (s.width == 0 || s.height == 0 || s.blackRows == 0 || s.blackColumns == 0) return false;
  if (s.top > s.rawHeight || s.height > s.rawHeight - s.top) return false;
  if (s.left > s.rawWidth || s.width > s.rawWidth - s.left) return false;
  std::size_t rowValues = 0, all = 0, blacks = 0;
  if (!Multiply(s.rawWidth, static_cast<std::size_t>(s.samples), rowValues) || s.pitch < rowValues)
    return false;
  if (!Multiply(s.pitch, s.rawHeight, all) || all > values) return false;
  if (s.samples == 1) {
    return Multiply(s.blackRows, s.blackColumns, blacks) && s.black.size() == blacks;
  }
  return s.blackRows == 1 && s.blackColumns == 1 &&
         s.black.size() >= static_cast<std::size_t>(s.colours);
}

void ConvertSensor(const SensorLayout& layout, const std::uint16_t* values, float* out) {
  Convert(layout, values, out);
}

void ConvertSensor(const SensorLayout& layout, const float* values, float* out) {
  Convert(layout, values, out);
}

}  // namespace reader
