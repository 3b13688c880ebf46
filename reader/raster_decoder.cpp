/*
 * Recognises a picture by its content and turns it into a frame of floats, one a pixel. Both entry
 * points wrap the caller's descriptor in a QFile of their own and accept the same formats.
 * Decoding checks the header's size against the limits first, lets Qt decode, brings the result to
 * one of four layouts, then fills the buffer that the caller's `place` supplies.
 */
#include "reader/raster_decoder.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "image/detail/image_limits.h"
#include "image/detail/luminance.h"

namespace reader {

namespace {

using image::ImageError;

bool Open(QFile& file, int descriptor) {
  // The descriptor stays the caller's, open after the QFile goes; the seek matters because its
  // position is shared with whoever read it before.
  return file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && file.seek(0);
}

bool Known(const QByteArray& format) {
  return format == "png" || format == "jpeg" || format == "tiff" || format == "jpg";
}

}  // namespace

bool IsRaster(int descriptor) {
  QFile file;
  return Open(file, descriptor) && Known(QImageReader::imageFormat(&file));
}

Decoded DecodeRaster(int descriptor, const PixelPlace& place) {
  QFile file;
  if (!Open(file, descriptor)) return Refused(ImageError::kCannotOpen);
  QImageReader reader(&file);
  if (!Known(reader.format())) return Refused(ImageError::kCannotOpen);
  const QSize size = reader.size();
  if (!size.isValid() || size.isEmpty()) {
    return Refused(ImageError::kCannotOpen, reader.errorString().toStdString());
  }
  // Widened before multiplying: 65536 by 65536 would overflow an int.
  const std::int64_t pixels = std::int64_t{size.width()} * size.height();
  if (pixels > image::kMaxPixels) return Refused(ImageError::kTooLarge);
  // Decoded as the file stores it, converted once to a format of 1 or 3 planes, then averaged
  // into floats: at most 8 bytes a pixel twice, and the 4 of the frame.
  constexpr std::int64_t kBytesAPixel = 8 + 8 + 4;
  if (!image::BytesFitInMemory(pixels * kBytesAPixel)) return Refused(ImageError::kTooLarge);
  // Qt's own cap, raised to this frame's need and no further.
  reader.setAllocationLimit(static_cast<int>(
      std::min<std::int64_t>(std::numeric_limits<int>::max(), pixels * 8 / (1 << 20) + 1)));
  // The limit is in mebibytes, rounded up: 24 million pixels give 183 + 1 = 184.
  QImage decoded = reader.read();
  if (decoded.isNull()) {
    return Refused(ImageError::kReadFailed, reader.errorString().toStdString());
  }
  // The loop below walks `decoded` by the header's size, so a differing image would be read out of
  // bounds.
  if (decoded.size() != size) return Refused(ImageError::kReadFailed);
  // Grayscale16 is only 16 bits deep, so the depth test alone would miss it.
  const bool deep = decoded.depth() > 32 || decoded.format() == QImage::Format_Grayscale16;
  const bool grey = decoded.isGrayscale();
  decoded =
      decoded.convertToFormat(grey ? (deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8)
                                   : (deep ? QImage::Format_RGBX64 : QImage::Format_RGB888));
  if (decoded.isNull()) return Refused(ImageError::kTooLarge);

  Decoded result;
  image::Image& im = result.image;
  im.width = size.width();
  im.height = size.height();
  im.convention = image::PixelConvention::kRaster;
  im.colour = !grey;
  im.pixels = place(static_cast<std::size_t>(pixels));
  float* out = im.pixels.data();
  for (int y = 0; y < im.height; ++y) {
    // Fetched for each row, as Qt pads rows to 4 bytes: 5 RGB888 pixels take 16 bytes, not 15.
    const uchar* line = decoded.constScanLine(y);
    for (int x = 0; x < im.width; ++x, ++out) {
      if (grey && deep) {
        *out = reinterpret_cast<const quint16*>(line)[x];
      } else if (grey) {
        *out = line[x];
      } else if (deep) {
        // Four values a pixel, the fourth being filler left out of the mean.
        const quint16* p = reinterpret_cast<const quint16*>(line) + 4 * x;
        *out = (float(p[0]) + float(p[1]) + float(p[2])) / 3.0f;
      } else {
        const uchar* p = line + 3 * x;
        *out = (float(p[0]) + float(p[1]) + float(p[2])) / 3.0f;
      }
    }
  }
  // Grey values are copied whole, but a mean of three may not be: 1, 1 and 2 give 1.33.
  if (!image::FinishFrame(im, false, grey, std::nullopt))
    return Refused(ImageError::kNoValidPixels);
  return result;
}

}  // namespace reader
