#pragma once

// SEP (Source Extractor as a library) on a synthetic stamp, as its users run it: the background
// mapped and taken off, the sources extracted at Source Extractor's defaults (1.5 sigma, 5 pixels,
// the 3 x 3 pyramid filter), and a source's windowed centre (winpos) from its first moments. The
// reference the star measurement is held against, for accuracy and for speed.

// sep.h declares C functions without saying so to a C++ compiler.
extern "C" {
#include <sep.h>
}

#include <cmath>
#include <optional>
#include <vector>

#include "image/image.h"

namespace reference {

struct SepStamp {
  std::vector<float> data;  // background taken off
  sep_image image{};
  float rms = 0;
};

// `im`'s pixels with SEP's own background (tiles of a quarter of the side) taken off.
inline SepStamp Subtracted(const image::Image& im) {
  SepStamp stamp;
  stamp.data.assign(im.pixels.begin(), im.pixels.end());
  stamp.image.data = stamp.data.data();
  stamp.image.dtype = SEP_TFLOAT;
  stamp.image.w = im.width;
  stamp.image.h = im.height;
  sep_bkg* bkg = nullptr;
  if (sep_background(&stamp.image, im.width / 4, im.height / 4, 3, 3, 0.0, &bkg) == 0) {
    sep_bkg_subarray(bkg, stamp.data.data(), SEP_TFLOAT);
    stamp.rms = sep_bkg_globalrms(bkg);
    sep_bkg_free(bkg);
  }
  stamp.image.noiseval = stamp.rms;
  stamp.image.noise_type = SEP_NOISE_STDDEV;
  return stamp;
}

struct SepSource {
  double x, y;  // first moments, in the image's coordinates (pixel (1, 1) at 1.0)
};

// The extracted source nearest (x, y) within `reach` pixels, or none: what SEP detects there.
inline std::optional<SepSource> Detected(const SepStamp& stamp, double x, double y, double reach) {
  static const float pyramid[] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  sep_catalog* catalog = nullptr;
  if (sep_extract(&stamp.image, 1.5f, SEP_THRESH_REL, 5, pyramid, 3, 3, SEP_FILTER_CONV, 32, 0.005,
                  1, 1.0, &catalog) != 0) {
    return std::nullopt;
  }
  std::optional<SepSource> nearest;
  double best = reach;
  for (int i = 0; i < catalog->nobj; ++i) {
    // SEP counts from 0 at the first pixel's centre.
    const double sx = catalog->x[i] + 1, sy = catalog->y[i] + 1;
    const double d = std::hypot(sx - x, sy - y);
    if (d <= best) best = d, nearest = SepSource{sx, sy};
  }
  sep_catalog_free(catalog);
  return nearest;
}

// The windowed centre from `from`, with the Gaussian window of a star of `fwhm` pixels, as
// Source Extractor's XWIN_IMAGE.
inline std::optional<SepSource> Windowed(const SepStamp& stamp, const SepSource& from,
                                         double fwhm) {
  double x = 0, y = 0;
  int iterations = 0;
  short flag = 0;
  if (sep_windowed(&stamp.image, from.x - 1, from.y - 1, fwhm / 2.3548, 11, 0, &x, &y, &iterations,
                   &flag) != 0) {
    return std::nullopt;
  }
  return SepSource{x + 1, y + 1};
}

}  // namespace reference
