#pragma once

// The profile of moffat_fit.h over the fitting window: each chosen pixel's model and its
// gradient in the parameters, row by row. A row's samples are laid out first and their logs and
// powers taken in batches, since those two functions are most of the work.

#include <array>
#include <vector>

#include "image/moffat_fit.h"

namespace image::moffat {

// The parameters as the pixel loop wants them, worked out once a pass: the quadratic form's
// coefficients scaled by q(beta) = 2^(1/beta) - 1, and q's relative slope in beta.
struct Profile {
  MoffatParameters p;
  double qa, qb, qc;
  double q, qSlope;  // q and (dq / dbeta) / q
};

Profile ProfileOf(const MoffatParameters& p);

// One pixel's model, the star's part alone, and the gradient: the mean over its s x s samples.
struct PixelModel {
  double value;
  double star;
  std::array<double, kParameters> gradient;
};

// For each sample of a row: u = 1 + q (the form), log u and u^-(beta + 1). Kept between rows.
struct RowSamples {
  std::vector<double> u, logU, powerOver;
  std::vector<double> offsets;  // of the samples in a pixel, s a side
};

// A sample's place within its pixel, from the pixel's centre, for sample k of s a side.
[[gnu::always_inline]] inline double Offset(int k, int s) { return (k + 0.5) / s - 0.5; }

[[gnu::always_inline]] inline double FormPlusOne(const Profile& f, double dx, double dy) {
  return 1 + f.qa * dx * dx + 2 * f.qb * dx * dy + f.qc * dy * dy;
}

// Lays out u for the chosen pixels of `row`, then the logs and powers of all of them.
void SampleRow(const FitWindow& w, const Profile& profile, int row, int s, const PixelMarks& chosen,
               RowSamples& out);

// Inlined where the fit calls it, so that the twelve numbers it gives back stay in registers;
// with the samples a side known when it is compiled (kSide > 0), the sample loops unroll and the
// offsets fold.
template <int kSide>
[[gnu::always_inline]] inline PixelModel PixelFromSamples(const Profile& profile, double px,
                                                          double py, int side, const RowSamples& r,
                                                          std::size_t at) {
  const int s = kSide > 0 ? kSide : side;
  const MoffatParameters& p = profile.p;
  // The parameters in locals and the sums in scalars: the compiler keeps them all in registers
  // across the samples, where an array written each sample would go through memory.
  const double x0 = p[kX0], y0 = p[kY0], amplitude = p[kAmplitude], a = profile.qa, b = profile.qb,
               c = profile.qc, beta = p[kBeta], qSlope = profile.qSlope;
  double star = 0, gx = 0, gy = 0, gPower = 0, ga = 0, gb = 0, gc = 0, gBeta = 0;
  for (int j = 0; j < s; ++j) {
    const double dy = py + Offset(j, s) - y0;
    for (int i = 0; i < s; ++i, ++at) {
      const double dx = px + Offset(i, s) - x0;
      const double u = r.u[at], logU = r.logU[at], powerOver = r.powerOver[at];
      const double power = powerOver * u;  // u^-beta
      const double here = amplitude * power;
      const double slope = -beta * amplitude * powerOver;  // d(star)/du
      star += here;
      gx += slope * (-2 * a * dx - 2 * b * dy);
      gy += slope * (-2 * c * dy - 2 * b * dx);
      gPower += power;
      ga += slope * dx * dx;
      gb += slope * 2 * dx * dy;
      gc += slope * dy * dy;
      // Beta moves the power and, through q, the width's scale: u - 1 = q * (the form).
      gBeta += -here * logU + slope * (u - 1) * qSlope;
    }
  }
  // The mean over the samples; the form's coefficients enter u through q.
  const double share = 1.0 / (s * s);
  const double formShare = share * profile.q;
  PixelModel out;
  out.star = star * share;
  const double cx = px - x0;
  const double cy = py - y0;
  out.value = p[kSky] + p[kSkyX] * cx + p[kSkyY] * cy + out.star;
  out.gradient[kAmplitude] = gPower * share;
  out.gradient[kA] = ga * formShare;
  out.gradient[kB] = gb * formShare;
  out.gradient[kC] = gc * formShare;
  out.gradient[kBeta] = gBeta * share;
  out.gradient[kSky] = 1;
  out.gradient[kSkyX] = cx;
  out.gradient[kSkyY] = cy;
  // The sky plane's terms move with the centre too.
  out.gradient[kX0] = gx * share - p[kSkyX];
  out.gradient[kY0] = gy * share - p[kSkyY];
  return out;
}

// Calls visit(i, model) for each pixel i of the window that `chosen` marks, row by row, with
// `s` samples a side where the window asks for them.
template <typename Visit>
void ForEachPixel(const FitWindow& w, const Profile& profile, int s, const PixelMarks& chosen,
                  RowSamples& samples, Visit visit) {
  for (int row = 0; row < w.height; ++row) {
    SampleRow(w, profile, row, s, chosen, samples);
    std::size_t at = 0;
    const double py = w.top + row;
    for (int column = 0; column < w.width; ++column) {
      const std::size_t i = static_cast<std::size_t>(row * w.width + column);
      if (!chosen[i]) continue;
      const int side = w.Samples(i, s);
      const double px = w.left + column;
      switch (side) {
        case 1:
          visit(i, PixelFromSamples<1>(profile, px, py, 1, samples, at));
          break;
        case 2:
          visit(i, PixelFromSamples<2>(profile, px, py, 2, samples, at));
          break;
        case 3:
          visit(i, PixelFromSamples<3>(profile, px, py, 3, samples, at));
          break;
        default:
          visit(i, PixelFromSamples<0>(profile, px, py, side, samples, at));
      }
      at += static_cast<std::size_t>(side * side);
    }
  }
}

}  // namespace image::moffat
