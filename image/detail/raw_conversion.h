#pragma once

// FITS data read straight from the file's bytes: big-endian values, scaled by BSCALE and BZERO,
// BLANK as NaN, converted to floats by several threads at once, each reading its own part of the
// file. Only for plain (not compressed, not gzipped) data, whose bytes are the values as stored.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

namespace image {

struct RawLayout {
  int bitpix = 0;                  // 8, 16, 32, 64, -32 or -64
  long long offset = 0;            // of the first value, in the file
  double scale = 1;                // BSCALE
  double zero = 0;                 // BZERO
  std::optional<long long> blank;  // BLANK, for integer data
};

// A file descriptor closed with its owner.
class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  bool valid() const { return descriptor_ >= 0; }
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

FileDescriptor OpenForReading(const std::filesystem::path& path);
long long FileLength(int descriptor);

// The smallest and largest values converted, NaN left out (infinite where an infinity is). Made
// empty, low above high, until it takes a value.
struct ValueRange {
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();

  // Widened by `count` values, NaN left out.
  void Take(const float* values, std::size_t count);
  void Take(const ValueRange& other) {
    low = std::min(low, other.low);
    high = std::max(high, other.high);
  }
};

// `count` values from the file into `out`, and their range, measured while each chunk is still
// in cache; nothing when the file could not be read.
std::optional<ValueRange> ConvertRawData(int descriptor, const RawLayout& layout, float* out,
                                         long long count);

// Whether a frame of this layout can be held as words (Image::words): 8- or 16-bit values with
// no BLANK, a BSCALE of 1 and a whole BZERO, exact in a float as word + base; and that base.
std::optional<float> WordBaseOf(const RawLayout& layout);
// As ConvertRawData, into words; nothing also where WordBaseOf gives no base.
std::optional<ValueRange> ConvertRawWords(int descriptor, const RawLayout& layout,
                                          std::uint16_t* out, long long count);

}  // namespace image
