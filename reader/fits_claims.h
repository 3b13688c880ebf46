#pragma once

// What a FITS file's headers claim, checked as the file is unpacked: a gzipped file of a few
// megabytes can claim an image of 10^10 pixels, and unpacking it to find out would take the
// memory the claim is refused for.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reader {

class FitsClaims {
 public:
  FitsClaims(std::int64_t maxPixels, std::size_t maxBytes)
      : maxPixels_(maxPixels), maxBytes_(maxBytes) {}

  // Reads the headers that `bytes` (the file so far) now holds whole; false once one claims an
  // image over the pixel limit, or the data claimed pass the byte limit.
  bool Allow(std::string_view bytes);

  // The bytes that the headers read so far say the file has.
  std::size_t Claimed() const { return next_; }

 private:
  std::int64_t maxPixels_;
  std::size_t maxBytes_;
  std::size_t next_ = 0;  // where the next header starts
};

}  // namespace reader
