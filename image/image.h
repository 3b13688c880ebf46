#pragma once

// The image library: an astronomical image read from a file, its display stretch, and the
// measurement of a star on it. No window toolkit here.
//
// Ownership: an Image owns its pixels and its texts. An ImageView borrows them: it is valid while
// the Image it was taken from lives and is not changed. The functions of this library that take
// an image take it by const reference or view and keep nothing of it after they return. Errors
// are codes, with a detail text where a decoder said more; ImageErrorText and MeasureErrorText
// turn the codes into the window's words.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/pixel_buffer.h"

namespace image {

// Leaves new elements uninitialised: a view is written once, whole, and zeroing it first would
// cost as much as writing it.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename... Arguments>
  void construct(U* at, Arguments&&... arguments) {
    ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
  }
};

using View8 = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Where pixel (1, 1) is. Both put the centre of the first pixel at (1.0, 1.0).
enum class PixelConvention {
  kFits,    // X along NAXIS1, Y along NAXIS2, as stored: Y grows upwards on the screen
  kRaster,  // X counts columns from the left, Y rows from the top
};

// What the header says of the camera, the telescope and the pointing, where it says it.
struct HeaderFacts {
  std::optional<double> pixelSizeMicrons;  // XPIXSZ, XPIXELSZ, PIXSIZE1, PIXSIZEX or XPIXSIZE
  std::string pixelSizeKeyword;            // which of them
  int binning = 1;                         // XBINNING or BINX
  std::optional<double> focalLengthMm;     // FOCALLEN or FOCAL (mm), FLENGTH (m)
  std::optional<double> pointingRa;        // degrees: RA, or OBJCTRA in hours
  std::optional<double> pointingDec;       // degrees: DEC, or OBJCTDEC
  std::optional<double> saturation;        // SATURATE, in data units
  std::optional<double> gain;              // GAIN or EGAIN, electrons per data unit
  std::optional<double> exposureSeconds;   // EXPTIME or EXPOSURE; a raw file's EXIF
  // INSTRUME (a raw file's camera), TELESCOP, DATE-OBS (a raw file's, in the camera's clock).
  std::string instrument, telescope, dateObs;
  // The colour filter array as the rows lie in the data ("RGGB", ...), or empty for none.
  std::string bayerPattern;
};

struct Image {
  int width = 0;
  int height = 0;
  // One value a pixel (the luminance of colour or mosaic data), row after row from pixel (1, 1):
  // pixels[(y - 1) * width + (x - 1)]. Blank pixels are NaN.
  PixelBuffer pixels;
  // Or, for a plain FITS frame of 8- or 16-bit values with no BLANK, a BSCALE of 1 and a whole
  // BZERO, the same values in half the memory of floats: words[i] + wordBase, exactly, with
  // `pixels` empty. Count, Value, At and ViewOf read either.
  WordBuffer words;
  float wordBase = 0;
  float minimum = 0;  // over the pixels that are not NaN
  float maximum = 0;
  bool integerValued = false;  // every value a whole number within 16 bits' range
  PixelConvention convention = PixelConvention::kFits;
  bool colour = false;  // three planes, or a mosaic: shown in grey, measured on luminance
  // The values are a colour mosaic's luminance, whose 3 x 3 filter shares each pixel's noise
  // with its neighbours': a measurement's errors take that into account.
  bool mosaicLuminance = false;
  HeaderFacts facts;
  // The celestial world coordinates as FITS cards of wcslib's own writing (the reader process
  // parsed the file's header); empty where the file has none.
  std::string wcs;

  std::size_t Count() const { return words.empty() ? pixels.size() : words.size(); }
  float Value(std::size_t i) const {
    return words.empty() ? pixels[i] : static_cast<float>(words[i]) + wordBase;
  }
  float At(int x, int y) const {
    return Value(static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x - 1));
  }
};

// A borrowed window onto an Image's pixels.
struct ImageView {
  const float* pixels;
  int width;
  int height;
  float maximum;                 // of the whole image, for saturation
  bool mosaicLuminance = false;  // as Image's
  // Where the Image holds words, `pixels` is null and these are its words and base.
  const std::uint16_t* words = nullptr;
  float wordBase = 0;

  float At(int x, int y) const {
    const std::size_t i = static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x - 1);
    return words ? static_cast<float>(words[i]) + wordBase : pixels[i];
  }
  // Columns left.. left + count - 1 of row y: the Image's own floats where it holds floats, else
  // made in `scratch`, which has room for count.
  const float* Row(int y, int left, std::size_t count, float* scratch) const {
    const std::size_t first = static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(left - 1);
    if (!words) return pixels + first;
    for (std::size_t k = 0; k < count; ++k) {
      scratch[k] = static_cast<float>(words[first + k]) + wordBase;
    }
    return scratch;
  }
};
// The pixels whose centres may lie within `reach` of (cx, cy), cut to the image: columns
// left..right and rows top..bottom, inclusive.
struct PixelBox {
  int left, right, top, bottom;
};
inline PixelBox BoxAround(const ImageView& image, double cx, double cy, double reach) {
  return {std::max(1, static_cast<int>(std::floor(cx - reach))),
          std::min(image.width, static_cast<int>(std::ceil(cx + reach))),
          std::max(1, static_cast<int>(std::floor(cy - reach))),
          std::min(image.height, static_cast<int>(std::ceil(cy + reach)))};
}

inline ImageView ViewOf(const Image& image) {
  if (!image.words.empty()) {
    return {nullptr,       image.width,           image.height,
            image.maximum, image.mosaicLuminance, image.words.data(),
            image.wordBase};
  }
  return {image.pixels.data(), image.width, image.height, image.maximum, image.mosaicLuminance};
}

enum class ImageError {
  kNone = 0,
  kCannotOpen,        // missing, unreadable, or not a FITS file
  kNoImage,           // no HDU holds an image
  kUnsupportedType,   // BITPIX other than 8, 16, 32, 64, -32, -64
  kUnsupportedShape,  // not 2 axes, nor 3 with NAXIS3 of 1 or 3
  kTruncated,         // the header promises more data than the file holds
  kTooLarge,          // over 2^28 pixels, or more memory than the machine can give
  kNoValidPixels,     // every pixel blank or NaN
  kReadFailed,        // the data could not be read
  kBadScaling,        // BSCALE of 0, or a BSCALE and BZERO that take values beyond a float
  kNotRegularFile,    // a folder, a pipe or a device, not a file
  kReaderFailed,      // the reader process crashed or was killed on this file
  kReaderTimedOut,    // the reader process took longer than it may
  kRawUnreadable,     // a camera raw file that LibRaw knows but cannot decode, or lays out oddly
};
// The last of them, for the reply's check of a code that came from the reader.
inline constexpr ImageError kLastImageError = ImageError::kRawUnreadable;

// The reason in Italian, for a message that also names the file.
const char* ImageErrorText(ImageError error);

// The same for the file at `path`: where its name says PNG, TIFF, JPEG or a camera's raw file
// and its content is none of them, that is said, rather than FITS's words.
std::string RefusalText(ImageError error, const std::filesystem::path& path);

struct LoadResult {
  std::optional<Image> image;
  ImageError error = ImageError::kNone;
  std::string detail;  // what the decoder or the reader process said, for the message's details
};

// The largest image taken: 2^28 pixels (16384 x 16384).
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;

// An image file, read in a process of its own (the reader), so that no byte of the file is
// parsed in this one: FITS (also gzipped, or tile-compressed by fpack), camera raw through LibRaw,
// PNG, TIFF and JPEG, by their content. Of FITS, the primary HDU, or the first image extension
// when the primary one is empty. A folder, a pipe or a device is refused without being opened for
// more than a look.
LoadResult LoadImage(const std::filesystem::path& path);

}  // namespace image
