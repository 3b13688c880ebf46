/*
 * Recognises three raster formats and decodes them into interleaved float samples, one per pixel
 * for grey and three for colour, which ImageFromSamples turns into the result. Failures return
 * early with an error code.
 */
#include "viewer/raster_image.h"

#include <QImage>
#include <QImageReader>

#include <vector>

namespace viewer {

bool IsRasterImage(const QString& path) {
  const QByteArray format = QImageReader::imageFormat(path);
  return format == "png" || format == "jpeg" || format == "tiff" || format == "jpg";
}

image::LoadResult LoadRasterImage(const QString& path) {
  QImageReader reader(path);
  const QSize size = reader.size();
  if (!size.isValid()) return {{}, image::ImageError::kCannotOpen};
  // The product is taken in 64 bits, since two int sides could overflow before the comparison.
  if (static_cast<std::int64_t>(size.width()) * size.height() > image::kMaxPixels) {
    return {{}, image::ImageError::kTooLarge};
  }
  // Qt's own cap (256 MB by default) would refuse a large 16-bit colour frame that fits ours.
  reader.setAllocationLimit(0);
  QImage decoded = reader.read();
  if (decoded.isNull()) return {{}, image::ImageError::kReadFailed};
  const bool deep = decoded.depth() > 32 || decoded.format() == QImage::Format_Grayscale16;
  const bool grey = decoded.isGrayscale();
  // Reduces Qt's many pixel layouts to the four that the loop below can index.
  decoded =
      decoded.convertToFormat(grey ? (deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8)
                                   : (deep ? QImage::Format_RGBX64 : QImage::Format_RGB888));
  const int width = decoded.width(), height = decoded.height();
  const int planes = grey ? 1 : 3;
  std::vector<float> samples;
  samples.reserve(static_cast<std::size_t>(width) * height * planes);
  for (int y = 0; y < height; ++y) {
    // Rows are fetched one by one because Qt pads them to 4 bytes: 5 RGB888 pixels fill 15 bytes
    // but occupy 16.
    const uchar* line = decoded.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      if (grey && deep) {
        samples.push_back(reinterpret_cast<const quint16*>(line)[x]);
      } else if (grey) {
        samples.push_back(line[x]);
      } else if (deep) {
        // RGBX64 holds four 16-bit words per pixel, so pixel 2 starts at word 8; the fourth word
        // is skipped.
        const quint16* p = reinterpret_cast<const quint16*>(line) + 4 * x;
        samples.insert(samples.end(), {float(p[0]), float(p[1]), float(p[2])});
      } else {
        const uchar* p = line + 3 * x;
        samples.insert(samples.end(), {float(p[0]), float(p[1]), float(p[2])});
      }
    }
  }
  return image::ImageFromSamples(width, height, planes, samples, true);
}

}  // namespace viewer
