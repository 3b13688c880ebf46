#pragma once

// A real-looking 16-bit FITS frame for the window test and the benchmarks: stars on a sky with a
// gradient, Poisson and read noise, unsigned 16-bit through BZERO 32768, a camera's header.

#include <fitsio.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "synthetic_star.h"

namespace synthetic {

// What the header says beyond the camera's own cards.
struct FieldHeader {
  bool wcs = false;          // a TAN projection centred on the frame, 1.39" a pixel, north up
  double focalLength = 800;  // FOCALLEN, mm
  std::optional<std::pair<double, double>> pointing;  // RA and DEC, degrees
};

// Returns cfitsio's status, 0 when written.
inline int WriteStarField(const std::string& path, int width, int height,
                          const std::vector<Star>& stars, std::uint64_t seed,
                          int backgroundStars = 0, const FieldHeader& header = {}) {
  std::mt19937_64 random(seed);
  std::vector<Star> all = stars;
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < backgroundStars; ++i) {
    all.push_back({10 + (width - 20) * unit(random), 10 + (height - 20) * unit(random),
                   2.5 + unit(random), 3, 1, 0, 2000 + 60000 * std::pow(unit(random), 3)});
  }
  Sky sky;
  sky.level = 1200;
  // Stars placed on a grid of cells, so that each pixel adds only the stars near it.
  std::vector<double> expected(static_cast<std::size_t>(width) * height);
  for (int y = 1; y <= height; ++y) {
    for (int x = 1; x <= width; ++x) {
      expected[static_cast<std::size_t>(y - 1) * width + (x - 1)] =
          SkyAt(sky, x, y, width / 2.0, height / 2.0);
    }
  }
  for (const Star& s : all) {
    const int reach = static_cast<int>(8 * s.fwhm) + 4;
    for (int y = std::max(1, static_cast<int>(s.y) - reach);
         y <= std::min(height, static_cast<int>(s.y) + reach); ++y) {
      for (int x = std::max(1, static_cast<int>(s.x) - reach);
           x <= std::min(width, static_cast<int>(s.x) + reach); ++x) {
        expected[static_cast<std::size_t>(y - 1) * width + (x - 1)] += StarInPixel(s, x, y, 4);
      }
    }
  }
  std::vector<unsigned short> values(expected.size());
  std::normal_distribution<double> read(0, sky.readNoise);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v =
        static_cast<double>(std::poisson_distribution<long>(expected[i])(random)) + read(random);
    values[i] = static_cast<unsigned short>(std::clamp(std::lround(v), 0L, 65535L));
  }
  fitsfile* file = nullptr;
  int status = 0;
  const std::string name = "!" + path;
  long size[2] = {width, height};
  fits_create_file(&file, name.c_str(), &status);
  fits_create_img(file, USHORT_IMG, 2, size, &status);
  double pixel = 5.4, focal = header.focalLength, gain = 1, saturate = 65535;
  fits_update_key(file, TDOUBLE, "XPIXSZ", &pixel, "pixel size, microns", &status);
  fits_update_key(file, TDOUBLE, "FOCALLEN", &focal, "focal length, mm", &status);
  fits_update_key(file, TDOUBLE, "EGAIN", &gain, "electrons per ADU", &status);
  fits_update_key(file, TDOUBLE, "SATURATE", &saturate, nullptr, &status);
  fits_update_key(file, TSTRING, "INSTRUME", const_cast<char*>("Synthetic CMOS"), nullptr, &status);
  if (header.pointing) {
    double ra = header.pointing->first, dec = header.pointing->second;
    fits_update_key(file, TDOUBLE, "RA", &ra, "pointing, degrees", &status);
    fits_update_key(file, TDOUBLE, "DEC", &dec, "pointing, degrees", &status);
  }
  if (header.wcs) {
    // A TAN projection centred on the frame: 1.39" a pixel, north up, east left.
    double crpix1 = width / 2.0 + 0.5, crpix2 = height / 2.0 + 0.5, crval1 = 83.6331,
           crval2 = 22.0145, scale = 1.39 / 3600, east = -1.39 / 3600;
    fits_update_key(file, TSTRING, "CTYPE1", const_cast<char*>("RA---TAN"), nullptr, &status);
    fits_update_key(file, TSTRING, "CTYPE2", const_cast<char*>("DEC--TAN"), nullptr, &status);
    fits_update_key(file, TDOUBLE, "CRPIX1", &crpix1, nullptr, &status);
    fits_update_key(file, TDOUBLE, "CRPIX2", &crpix2, nullptr, &status);
    fits_update_key(file, TDOUBLE, "CRVAL1", &crval1, nullptr, &status);
    fits_update_key(file, TDOUBLE, "CRVAL2", &crval2, nullptr, &status);
    fits_update_key(file, TDOUBLE, "CDELT1", &east, nullptr, &status);
    fits_update_key(file, TDOUBLE, "CDELT2", &scale, nullptr, &status);
    fits_update_key(file, TSTRING, "RADESYS", const_cast<char*>("ICRS"), nullptr, &status);
  }
  fits_write_img(file, TUSHORT, 1, static_cast<long long>(values.size()), values.data(), &status);
  fits_close_file(file, &status);
  return status;
}

}  // namespace synthetic
