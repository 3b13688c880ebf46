#pragma once

// What a FITS file's headers claim, checked before cfitsio reads them: a gzipped file of a few
// megabytes can claim an image of 10^10 pixels, and unpacking it to find out would take the
// memory the claim is refused for; a tile-compressed image whose tiles are 0 pixels long makes
// cfitsio divide by zero, which crashes the reader on one machine and reads garbage on another.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reader {

class FitsClaims {
 public:
  enum class Verdict {
    kAllowed,   // so far
    kTooLarge,  // an image over the pixel limit, or more data than the byte limit
    kBadTiles,  // tiles of no length, or a tiled image of no axes
  };

  FitsClaims(std::int64_t maxPixels, std::size_t maxBytes)
      : maxPixels_(maxPixels), maxBytes_(maxBytes) {}

  // Reads the headers that `bytes` (the file so far) now holds whole.
  Verdict Allow(std::string_view bytes);

  // The same over a whole file, its headers read a block at a time.
  Verdict AllowFile(int descriptor);

  // The bytes that the headers read so far say the file has.
  std::size_t Claimed() const { return next_; }

 private:
  // One whole header; where it is allowed, `dataBytes` is its data's length.
  Verdict Examine(std::string_view header, std::size_t& dataBytes) const;

  std::int64_t maxPixels_;
  std::size_t maxBytes_;
  std::size_t next_ = 0;  // where the next header starts
};

}  // namespace reader
