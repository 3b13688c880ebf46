#pragma once

// The profile of moffat_fit.h over the fitting window: each chosen pixel's model and its
// gradient in the parameters, row by row. A row's samples are laid out first and their logs and
// powers taken in batches, since those two functions are most of the work.

#include <array>
#include <vector>

#include "image/detail/moffat_fit.h"
#include "image/detail/vector_math.h"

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
// T is double, or a Pair for two pixels at once.
template <typename T>
struct ModelOf {
  T value;
  T star;
  std::array<T, kParameters> gradient;
};
using PixelModel = ModelOf<double>;
using PixelPairModel = ModelOf<Pair>;

// For each sample of a row: u = 1 + q (the form), log u and u^-(beta + 1), in the arrays' first
// places. Kept between rows.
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

// The sums over a pixel's samples, in scalars (or Pairs) that the compiler keeps in registers
// across the samples, where an array written each sample would go through memory.
template <typename T>
struct SampleSums {
  T star{}, gx{}, gy{}, gPower{}, ga{}, gb{}, gc{}, gBeta{};
};

template <typename T>
[[gnu::always_inline]] inline void AddSample(const Profile& f, T dx, T dy, T u, T logU, T powerOver,
                                             SampleSums<T>& sums) {
  const double a = f.qa, b = f.qb, c = f.qc, beta = f.p[kBeta], amplitude = f.p[kAmplitude];
  const T power = powerOver * u;  // u^-beta
  const T here = amplitude * power;
  const T slope = -beta * amplitude * powerOver;  // d(star)/du
  sums.star += here;
  sums.gx += slope * (-2 * a * dx - 2 * b * dy);
  sums.gy += slope * (-2 * c * dy - 2 * b * dx);
  sums.gPower += power;
  sums.ga += slope * dx * dx;
  sums.gb += slope * 2 * dx * dy;
  sums.gc += slope * dy * dy;
  // Beta moves the power and, through q, the width's scale: u - 1 = q * (the form).
  sums.gBeta += -here * logU + slope * (u - 1) * f.qSlope;
}

// The mean over the samples, for a pixel centred (cx, cy) from the star's centre; the form's
// coefficients enter u through q.
template <typename T>
[[gnu::always_inline]] inline ModelOf<T> PixelOf(const Profile& f, T cx, T cy,
                                                 const SampleSums<T>& sums, int s) {
  const MoffatParameters& p = f.p;
  const double share = 1.0 / (s * s);
  const double formShare = share * f.q;
  ModelOf<T> out;
  out.star = sums.star * share;
  out.value = p[kSky] + p[kSkyX] * cx + p[kSkyY] * cy + out.star;
  out.gradient[kAmplitude] = sums.gPower * share;
  out.gradient[kA] = sums.ga * formShare;
  out.gradient[kB] = sums.gb * formShare;
  out.gradient[kC] = sums.gc * formShare;
  out.gradient[kBeta] = sums.gBeta * share;
  out.gradient[kSky] = T{} + 1;
  out.gradient[kSkyX] = cx;
  out.gradient[kSkyY] = cy;
  // The sky plane's terms move with the centre too.
  out.gradient[kX0] = sums.gx * share - p[kSkyX];
  out.gradient[kY0] = sums.gy * share - p[kSkyY];
  return out;
}

// Inlined where the fit calls it, so that the numbers it gives back stay in registers; with the
// samples a side known when it is compiled (kSide > 0), the sample loops unroll and the offsets
// fold.
template <int kSide>
[[gnu::always_inline]] inline PixelModel PixelFromSamples(const Profile& profile, double px,
                                                          double py, int side, const RowSamples& r,
                                                          std::size_t at) {
  const int s = kSide > 0 ? kSide : side;
  const double x0 = profile.p[kX0], y0 = profile.p[kY0];
  SampleSums<double> sums;
  for (int j = 0; j < s; ++j) {
    const double dy = py + Offset(j, s) - y0;
    for (int i = 0; i < s; ++i, ++at) {
      AddSample(profile, px + Offset(i, s) - x0, dy, r.u[at], r.logU[at], r.powerOver[at], sums);
    }
  }
  return PixelOf(profile, px - x0, py - y0, sums, s);
}

// Two pixels of one sample each, whose samples are `at` and the next: the same arithmetic as
// PixelFromSamples<1>, lane by lane.
[[gnu::always_inline]] inline PixelPairModel PairFromSamples(const Profile& profile, Pair px,
                                                             double py, const RowSamples& r,
                                                             std::size_t at) {
  const double x0 = profile.p[kX0], y0 = profile.p[kY0];
  const Pair dx = px + Offset(0, 1) - x0;
  const Pair dy = Pair{} + (py + Offset(0, 1) - y0);
  SampleSums<Pair> sums;
  AddSample(profile, dx, dy, Load(&r.u[at]), Load(&r.logU[at]), Load(&r.powerOver[at]), sums);
  return PixelOf(profile, px - x0, Pair{} + (py - y0), sums, 1);
}

// Calls visitPair(i, j, models) for two pixels i, j of the window that `chosen` marks and that
// take one sample each, and visit(i, model) for the others; in the window's order, row by row,
// with `s` samples a side where the window asks for them.
template <typename Visit, typename VisitPair>
void ForEachPixel(const FitWindow& w, const Profile& profile, int s, const PixelMarks& chosen,
                  RowSamples& samples, Visit visit, VisitPair visitPair) {
  for (int row = 0; row < w.height; ++row) {
    SampleRow(w, profile, row, s, chosen, samples);
    std::size_t at = 0;
    const double py = w.top + row;
    // A pixel of one sample waiting for a second to go with it.
    std::size_t waiting = 0;
    double waitingX = 0;
    bool isWaiting = false;
    auto flush = [&] {
      if (!isWaiting) return;
      visit(waiting, PixelFromSamples<1>(profile, waitingX, py, 1, samples, at - 1));
      isWaiting = false;
    };
    for (int column = 0; column < w.width; ++column) {
      const std::size_t i = static_cast<std::size_t>(row * w.width + column);
      if (!chosen[i]) continue;
      const int side = w.Samples(i, s);
      const double px = w.left + column;
      if (side == 1) {
        if (isWaiting) {
          visitPair(waiting, i, PairFromSamples(profile, Pair{waitingX, px}, py, samples, at - 1));
          isWaiting = false;
        } else {
          waiting = i;
          waitingX = px;
          isWaiting = true;
        }
        ++at;
        continue;
      }
      flush();
      switch (side) {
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
    flush();
  }
}

// The same with every pixel visited alone.
template <typename Visit>
void ForEachPixel(const FitWindow& w, const Profile& profile, int s, const PixelMarks& chosen,
                  RowSamples& samples, Visit visit) {
  ForEachPixel(w, profile, s, chosen, samples, visit,
               [&](std::size_t i, std::size_t j, const PixelPairModel& pair) {
                 for (int lane = 0; lane < 2; ++lane) {
                   PixelModel one{pair.value[lane], pair.star[lane], {}};
                   for (int a = 0; a < kParameters; ++a) one.gradient[a] = pair.gradient[a][lane];
                   visit(lane == 0 ? i : j, one);
                 }
               });
}

}  // namespace image::moffat
