#pragma once

// What a decoder of the reader process makes of one file, before it goes into the reply.

#include <functional>
#include <optional>
#include <string>

#include "image/detail/raw_conversion.h"
#include "image/image.h"

namespace reader {

struct Decoded {
  image::ImageError error = image::ImageError::kNone;
  std::string detail;  // what the library said, for the message's details; may be empty
  // Its size, convention, colour and facts, and its pixels unless `inFile`.
  image::Image image;
  // Plain FITS data that the program converts from its own open file.
  std::optional<image::RawLayout> inFile;
  std::string wcs;  // the celestial WCS as cards of wcslib's writing; empty for none
};

// Where a decoder puts a frame's pixels. In the reader process: the reply's own memory file, so
// that they are written once, where the program maps them.
using PixelPlace = std::function<image::PixelBuffer(std::size_t count)>;

inline image::PixelBuffer OwnPixels(std::size_t count) {
  image::PixelBuffer pixels;
  pixels.resize(count);
  return pixels;
}

inline Decoded Refused(image::ImageError error, std::string detail = {}) {
  Decoded decoded;
  decoded.error = error;
  decoded.detail = std::move(detail);
  return decoded;
}

}  // namespace reader
