#pragma once

// Synthetic stars as a sensor records them: an elliptical Moffat profile integrated over each
// pixel, on a sky with a gradient, with Poisson noise on every electron and Gaussian read noise.
// Gain 1: data units are electrons. Also the Cramer-Rao bound of such a star's centre.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "image/image.h"

namespace synthetic {

struct Star {
  double x, y;       // centre, image coordinates
  double fwhm;       // along the major axis, pixels
  double beta;       // Moffat's beta
  double axisRatio;  // minor / major, 1 for round
  double angle;      // of the major axis, radians
  double flux;       // electrons in all
};

struct Sky {
  double level = 500;                          // electrons a pixel at the centre of the image
  double gradientX = 0.05, gradientY = -0.03;  // electrons a pixel, per pixel
  double readNoise = 5;
};

// The star's expected electrons in the pixel centred on (px, py), by an n x n sum over the pixel.
inline double StarInPixel(const Star& s, double px, double py, int n = 8) {
  const double q = std::pow(2.0, 1 / s.beta) - 1;
  const double major = s.fwhm / 2, minor = s.fwhm * s.axisRatio / 2;  // half widths at half max
  const double ca = std::cos(s.angle), sa = std::sin(s.angle);
  // (1 + r^2/alpha^2)^-beta normalised: peak = flux (beta - 1) / (pi alpha1 alpha2).
  const double alpha1 = major / std::sqrt(q), alpha2 = minor / std::sqrt(q);
  const double peak = s.flux * (s.beta - 1) / (M_PI * alpha1 * alpha2);
  double sum = 0;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const double dx = px + (i + 0.5) / n - 0.5 - s.x;
      const double dy = py + (j + 0.5) / n - 0.5 - s.y;
      const double u = (dx * ca + dy * sa) / alpha1, v = (-dx * sa + dy * ca) / alpha2;
      sum += peak * std::pow(1 + u * u + v * v, -s.beta);
    }
  }
  return sum / (n * n);
}

inline double SkyAt(const Sky& sky, double px, double py, double cx, double cy) {
  return sky.level + sky.gradientX * (px - cx) + sky.gradientY * (py - cy);
}

// What a colour camera's filters pass of each pixel's light, red, green and blue, in a mosaic of
// RGGB laid from pixel (1, 1); the plain sensor passes all of it.
struct Filters {
  double red = 1, green = 1, blue = 1;
  double At(int x, int y) const {
    const bool evenRow = (y - 1) % 2 == 0, evenColumn = (x - 1) % 2 == 0;
    return evenRow ? (evenColumn ? red : green) : (evenColumn ? green : blue);
  }
};
inline constexpr Filters kDaylightMosaic = {0.55, 1.0, 0.45};

// A width x height image (FITS convention) with the stars on the sky, noise drawn from `random`.
inline image::Image Field(int width, int height, const std::vector<Star>& stars, const Sky& sky,
                          std::mt19937_64& random, bool noise = true, Filters filters = {}) {
  image::Image result;
  result.width = width;
  result.height = height;
  result.pixels.resize(static_cast<std::size_t>(width) * height);
  std::normal_distribution<double> read(0, sky.readNoise);
  for (int y = 1; y <= height; ++y) {
    for (int x = 1; x <= width; ++x) {
      double expected = SkyAt(sky, x, y, width / 2.0, height / 2.0);
      for (const Star& s : stars) {
        if (std::fabs(x - s.x) < 8 * s.fwhm + 4 && std::fabs(y - s.y) < 8 * s.fwhm + 4) {
          expected += StarInPixel(s, x, y);
        }
      }
      expected *= filters.At(x, y);
      double value = expected;
      if (noise) {
        value =
            static_cast<double>(std::poisson_distribution<long>(expected)(random)) + read(random);
      }
      result.pixels[static_cast<std::size_t>(y - 1) * width + (x - 1)] = static_cast<float>(value);
    }
  }
  result.minimum = *std::min_element(result.pixels.begin(), result.pixels.end());
  result.maximum = *std::max_element(result.pixels.begin(), result.pixels.end());
  return result;
}

// A calibrated frame's clip: each pixel's response drawn about 1 with `spread`, the sensor
// clipping its whole count at 65535, then the flat field's division, which leaves each clipped
// pixel at its own level.
inline void ClipThroughResponse(image::Image& image, double spread, std::mt19937_64& random) {
  std::normal_distribution<double> response(1, spread);
  for (float& v : image.pixels) {
    const double gain = response(random);
    v = static_cast<float>(std::min(std::round(v * gain), 65535.0) / gain);
  }
  image.minimum = *std::min_element(image.pixels.begin(), image.pixels.end());
  image.maximum = *std::max_element(image.pixels.begin(), image.pixels.end());
}

// A reflector's four diffraction spikes about each of `bright` (Moffat beta 3), along the rows
// and columns: ridges 0.6 px wide that fade as (1 + r / FWHM)^-1.5 from 3 % of the star's peak,
// with their own Poisson noise.
inline void AddDiffractionSpikes(image::Image& field, const std::vector<Star>& bright,
                                 std::mt19937_64& random) {
  std::normal_distribution<double> gauss(0, 1);
  for (const Star& b : bright) {
    const double peak = b.flux * 2 / (M_PI * std::pow(b.fwhm / 2, 2) / (std::pow(2, 1 / 3.0) - 1));
    for (int y = 1; y <= field.height; ++y) {
      for (int x = 1; x <= field.width; ++x) {
        const double dx = x - b.x, dy = y - b.y, r = std::hypot(dx, dy);
        if (r < 2) continue;
        const double spikes = std::exp(-dy * dy / 0.72) + std::exp(-dx * dx / 0.72);
        const double light = 0.03 * peak * spikes * std::pow(1 + r / b.fwhm, -1.5);
        field.pixels[static_cast<std::size_t>(y - 1) * static_cast<std::size_t>(field.width) +
                     static_cast<std::size_t>(x - 1)] +=
            static_cast<float>(light + std::sqrt(light) * gauss(random));
      }
    }
  }
}

// The Cramer-Rao bound on x and y (standard deviations) for one star with every parameter free:
// the centre, the flux, the sky plane and the profile's shape, from the Fisher information of the
// pixels within `half` of the centre, each with variance sky + star + read^2; behind a colour
// mosaic's filters, of the raw pixels, whose luminance can hold no more. Each pixel's light is
// summed over 4 x 4 points for a star of 1.9 px FWHM or more; a narrower star's profile bends
// within a pixel, and below about 1.3 px 4 x 4 give a bound below what a centre can reach: 8 x 8.
struct Bound {
  double x, y;
};

inline Bound CramerRao(const Star& s, const Sky& sky, double cx, double cy, int half,
                       Filters filters = {}) {
  // x, y, flux, sky, sky gradient x and y, fwhm, beta, axis ratio, angle: what a fit must find.
  constexpr int kN = 10;
  double fisher[kN][kN] = {};
  const int px0 = static_cast<int>(std::lround(s.x)), py0 = static_cast<int>(std::lround(s.y));
  const int samples = s.fwhm < 1.9 ? 8 : 4;
  auto model = [&](const Star& t, double bx, double gx, double gy, double px, double py) {
    return filters.At(static_cast<int>(px), static_cast<int>(py)) *
           (bx + gx * (px - cx) + gy * (py - cy) + StarInPixel(t, px, py, samples));
  };
  for (int py = py0 - half; py <= py0 + half; ++py) {
    for (int px = px0 - half; px <= px0 + half; ++px) {
      const double base = model(s, sky.level, sky.gradientX, sky.gradientY, px, py);
      const double variance = base + sky.readNoise * sky.readNoise;
      double g[kN];
      auto numeric = [&](auto change, double h) {
        Star a = s, b = s;
        double ba = sky.level, bb = sky.level, gxa = sky.gradientX, gxb = sky.gradientX,
               gya = sky.gradientY, gyb = sky.gradientY;
        change(a, ba, gxa, gya, h);
        change(b, bb, gxb, gyb, -h);
        return (model(a, ba, gxa, gya, px, py) - model(b, bb, gxb, gyb, px, py)) / (2 * h);
      };
      g[0] = numeric([](Star& t, double&, double&, double&, double h) { t.x += h; }, 1e-4);
      g[1] = numeric([](Star& t, double&, double&, double&, double h) { t.y += h; }, 1e-4);
      g[2] =
          numeric([](Star& t, double&, double&, double&, double h) { t.flux += h; }, 1e-2 * s.flux);
      const double passed = filters.At(px, py);
      g[3] = passed;
      g[4] = passed * (px - cx);
      g[5] = passed * (py - cy);
      g[6] = numeric([](Star& t, double&, double&, double&, double h) { t.fwhm += h; }, 1e-4);
      g[7] = numeric([](Star& t, double&, double&, double&, double h) { t.beta += h; }, 1e-4);
      g[8] = numeric([](Star& t, double&, double&, double&, double h) { t.axisRatio += h; }, 1e-4);
      g[9] = numeric([](Star& t, double&, double&, double&, double h) { t.angle += h; }, 1e-4);
      for (int a = 0; a < kN; ++a) {
        for (int b = 0; b < kN; ++b) fisher[a][b] += g[a] * g[b] / variance;
      }
    }
  }
  // A round star has no angle to find.
  if (fisher[9][9] < 1e-12 * fisher[0][0]) {
    for (int k = 0; k < kN; ++k) fisher[9][k] = fisher[k][9] = 0;
    fisher[9][9] = 1;
  }
  // The inverse's first two diagonal entries, by Gauss-Jordan elimination.
  double inverse[kN][kN] = {};
  for (int i = 0; i < kN; ++i) inverse[i][i] = 1;
  for (int c = 0; c < kN; ++c) {
    int pivot = c;
    for (int r = c + 1; r < kN; ++r) {
      if (std::fabs(fisher[r][c]) > std::fabs(fisher[pivot][c])) pivot = r;
    }
    for (int k = 0; k < kN; ++k) {
      std::swap(fisher[c][k], fisher[pivot][k]);
      std::swap(inverse[c][k], inverse[pivot][k]);
    }
    const double d = fisher[c][c];
    for (int k = 0; k < kN; ++k) {
      fisher[c][k] /= d;
      inverse[c][k] /= d;
    }
    for (int r = 0; r < kN; ++r) {
      if (r == c) continue;
      const double f = fisher[r][c];
      for (int k = 0; k < kN; ++k) {
        fisher[r][k] -= f * fisher[c][k];
        inverse[r][k] -= f * inverse[c][k];
      }
    }
  }
  return {std::sqrt(inverse[0][0]), std::sqrt(inverse[1][1])};
}

}  // namespace synthetic
