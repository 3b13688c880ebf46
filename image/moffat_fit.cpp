#include "image/moffat_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace image {

namespace {

using Matrix = std::array<std::array<double, kParameters>, kParameters>;

// Beta's range: below it the profile's flux diverges; above it the profile is a Gaussian.
constexpr double kLeastBeta = 1.1, kMostBeta = 20;

bool Admissible(const MoffatParameters& p) {
  return p[kA] > 0 && p[kC] > 0 && p[kA] * p[kC] > p[kB] * p[kB] && p[kBeta] >= kLeastBeta &&
         p[kBeta] <= kMostBeta && p[kAmplitude] > 0 && std::isfinite(p[kX0]) &&
         std::isfinite(p[kY0]);
}

// Solves m x = v in place by Cholesky; false when m is not positive definite.
bool Solve(Matrix m, std::array<double, kParameters>& v) {
  for (int j = 0; j < kParameters; ++j) {
    double d = m[j][j];
    for (int k = 0; k < j; ++k) d -= m[j][k] * m[j][k];
    if (!(d > 0)) return false;
    m[j][j] = std::sqrt(d);
    for (int i = j + 1; i < kParameters; ++i) {
      double s = m[i][j];
      for (int k = 0; k < j; ++k) s -= m[i][k] * m[j][k];
      m[i][j] = s / m[j][j];
    }
  }
  for (int i = 0; i < kParameters; ++i) {
    double s = v[i];
    for (int k = 0; k < i; ++k) s -= m[i][k] * v[k];
    v[i] = s / m[i][i];
  }
  for (int i = kParameters - 1; i >= 0; --i) {
    double s = v[i];
    for (int k = i + 1; k < kParameters; ++k) s -= m[k][i] * v[k];
    v[i] = s / m[i][i];
  }
  return true;
}

// The diagonal of m's inverse.
std::array<double, kParameters> InverseDiagonal(const Matrix& m) {
  std::array<double, kParameters> diagonal{};
  for (int i = 0; i < kParameters; ++i) {
    std::array<double, kParameters> unit{};
    unit[i] = 1;
    if (!Solve(m, unit)) return {};
    diagonal[i] = unit[i];
  }
  return diagonal;
}

// The parameters as the pixel loop wants them, worked out once a pass: the quadratic form's
// coefficients scaled by q(beta) = 2^(1/beta) - 1, and q's relative slope in beta.
struct Profile {
  MoffatParameters p;
  double qa, qb, qc;
  double q, qSlope;  // q and (dq / dbeta) / q
};

Profile ProfileOf(const MoffatParameters& p) {
  Profile profile{p, 0, 0, 0, std::exp2(1 / p[kBeta]) - 1, 0};
  profile.qa = profile.q * p[kA];
  profile.qb = profile.q * p[kB];
  profile.qc = profile.q * p[kC];
  profile.qSlope = -(profile.q + 1) * std::numbers::ln2 / (p[kBeta] * p[kBeta] * profile.q);
  return profile;
}

// Model and its gradient for one pixel: the star's part averaged over s x s points.
struct PixelModel {
  double value;
  double star;  // the star's part alone
  std::array<double, kParameters> gradient;
};

// Inlined where the fit calls it, so that the twelve numbers it gives back stay in registers;
// with the samples a side known when it is compiled (kSide > 0), the sample loops unroll and the
// offsets fold.
template <int kSide>
[[gnu::always_inline]] inline PixelModel EvaluateWith(const Profile& profile, double px, double py,
                                                      int side) {
  const int s = kSide > 0 ? kSide : side;
  const MoffatParameters& p = profile.p;
  // The parameters in locals and the sums in scalars: the compiler keeps them all in registers
  // across the samples, where an array written each sample would go through memory.
  const double x0 = p[kX0], y0 = p[kY0], amplitude = p[kAmplitude], a = profile.qa, b = profile.qb,
               c = profile.qc, beta = p[kBeta], qSlope = profile.qSlope;
  double star = 0, gx = 0, gy = 0, gPower = 0, ga = 0, gb = 0, gc = 0, gBeta = 0;
  for (int j = 0; j < s; ++j) {
    const double dy = py + (j + 0.5) / s - 0.5 - y0;
    for (int i = 0; i < s; ++i) {
      const double dx = px + (i + 0.5) / s - 0.5 - x0;
      const double u = 1 + a * dx * dx + 2 * b * dx * dy + c * dy * dy;
      const double logU = std::log(u);
      // u^-(beta + 1) and u^-beta from one exponential, with no division for the slope.
      const double powerOver = std::exp(-(beta + 1) * logU);
      const double power = powerOver * u;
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

// Samples a side as the window asks: 1 outside the core, 2 or 3 within it, as the star measures.
[[gnu::always_inline]] inline PixelModel Evaluate(const Profile& p, double px, double py, int s) {
  switch (s) {
    case 1:
      return EvaluateWith<1>(p, px, py, 1);
    case 2:
      return EvaluateWith<2>(p, px, py, 2);
    case 3:
      return EvaluateWith<3>(p, px, py, 3);
    default:
      return EvaluateWith<0>(p, px, py, s);
  }
}

struct Normal {
  Matrix matrix{};
  std::array<double, kParameters> right{};
  double chi2 = 0;
};

// Two doubles side by side, as GCC and Clang lay out a vector register (SSE2 on x86-64, NEON on
// AArch64), with plain arithmetic on them; no intrinsics, so one code serves both.
using Pair = double __attribute__((vector_size(16)));

Pair Load(const double* at) {
  Pair pair;
  std::memcpy(&pair, at, sizeof pair);
  return pair;
}

// Each included pixel's gradient and residual times the square root of its weight: one column a
// parameter, then the residual's, kept between passes to spare the allocations. Each included
// pixel's model and star by its place in the window, for the weights and the gain of the next
// round; and the root of the weight each pixel has now.
constexpr int kResidual = kParameters;
constexpr int kColumns = kParameters + 1;

struct Columns {
  std::array<std::vector<double>, kColumns> weighted;
  std::vector<double> root;  // by included pixel
  std::vector<double> model, star;
  std::size_t used = 0;
  bool atFit = false;  // they are of the fit's present parameters, not of a trial turned down
};

using Products = std::array<std::array<double, kColumns>, kColumns>;

// The products of columns row0.. row0 + R - 1 with columns col0.. col0 + C - 1, two pixels at a
// time: each column loaded once serves R or C products, and the R x C sums are independent
// chains that the processor overlaps.
template <int R, int C>
void Tile(const Columns& c, int row0, int col0, Products& out) {
  const std::size_t n = c.used;
  const double* rows[R];
  const double* cols[C];
  for (int r = 0; r < R; ++r) rows[r] = c.weighted[static_cast<std::size_t>(row0 + r)].data();
  for (int q = 0; q < C; ++q) cols[q] = c.weighted[static_cast<std::size_t>(col0 + q)].data();
  Pair sum[R][C] = {};
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    Pair a[R], b[C];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) a[r] = Load(rows[r] + k);
#pragma GCC unroll 4
    for (int q = 0; q < C; ++q) b[q] = Load(cols[q] + k);
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
      for (int q = 0; q < C; ++q) sum[r][q] += a[r] * b[q];
    }
  }
  for (int r = 0; r < R; ++r) {
    for (int q = 0; q < C; ++q) {
      double total = sum[r][q][0] + sum[r][q][1];
      if (k < n) total += rows[r][k] * cols[q][k];
      out[static_cast<std::size_t>(row0 + r)][static_cast<std::size_t>(col0 + q)] = total;
    }
  }
}

// J^T W J, J^T W r and chi^2 from the weighted columns: the lower triangle of their products, in
// tiles of three by three (the last rows two by three, the last diagonal two by two).
Normal NormalOf(const Columns& c) {
  static_assert(kColumns == 11, "the tiling below covers eleven columns");
  Products products{};
  for (int row0 = 0; row0 < 9; row0 += 3) {
    for (int col0 = 0; col0 <= row0; col0 += 3) Tile<3, 3>(c, row0, col0, products);
  }
  for (int col0 = 0; col0 < 9; col0 += 3) Tile<2, 3>(c, 9, col0, products);
  Tile<2, 2>(c, 9, 9, products);
  Normal n;
  for (int a = 0; a < kParameters; ++a) {
    n.right[a] = products[kResidual][a];
    for (int b = 0; b <= a; ++b) n.matrix[a][b] = n.matrix[b][a] = products[a][b];
  }
  n.chi2 = products[kResidual][kResidual];
  return n;
}

// The weighted normal equations at p, with `roots` the square root of each pixel's weight: first
// every pixel's model and gradient, then J^T W J and J^T W r from the columns.
Normal Accumulate(const FitWindow& w, const MoffatParameters& p, int s,
                  const std::vector<double>& roots, Columns& c) {
  const Profile profile = ProfileOf(p);
  const std::size_t count = w.values.size();
  for (std::vector<double>& column : c.weighted) column.resize(count);
  c.root.resize(count);
  c.model.resize(count);
  c.star.resize(count);
  std::size_t used = 0;
  for (int row = 0; row < w.height; ++row) {
    for (int column = 0; column < w.width; ++column) {
      const std::size_t i = static_cast<std::size_t>(row * w.width + column);
      if (!w.included[i]) continue;
      const PixelModel m = Evaluate(profile, w.left + column, w.top + row, w.Samples(i, s));
      c.model[i] = m.value;
      c.star[i] = m.star;
      const double root = roots[i];
      c.root[used] = root;
      c.weighted[kResidual][used] = (w.values[i] - m.value) * root;
      for (int a = 0; a < kParameters; ++a) c.weighted[a][used] = m.gradient[a] * root;
      ++used;
    }
  }
  c.used = used;
  return NormalOf(c);
}

// The normal equations at the columns' own parameters under new weights: each pixel's row scaled
// by the ratio of the roots, where a new pass would evaluate the same model and gradient again.
Normal Reweight(const FitWindow& w, const std::vector<double>& roots, Columns& c) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < w.values.size(); ++i) {
    if (!w.included[i]) continue;
    const double root = roots[i];
    const double ratio = root / c.root[used];
    c.root[used] = root;
    for (std::vector<double>& column : c.weighted) column[used] *= ratio;
    ++used;
  }
  return NormalOf(c);
}

std::vector<double> StarModel(const FitWindow& w, const MoffatParameters& p, int s,
                              const Columns& c) {
  const Profile profile = ProfileOf(p);
  std::vector<double> star(w.values.size());
  for (int row = 0; row < w.height; ++row) {
    for (int column = 0; column < w.width; ++column) {
      const std::size_t i = static_cast<std::size_t>(row * w.width + column);
      const double here =
          c.atFit && w.included[i]
              ? c.star[i]
              : Evaluate(profile, w.left + column, w.top + row, w.Samples(i, s)).star;
      star[i] = std::max(0.0, here);
    }
  }
  return star;
}

// The variance a unit of signal adds, from the residuals: E[r^2] = sky + k * star, fitted to the
// pixels by least squares through the sky's own variance.
double EstimatePerSignal(const FitWindow& w, const MoffatParameters& p, int s, double sky,
                         const Columns& c) {
  const Profile profile = ProfileOf(p);
  double numerator = 0, denominator = 0;
  for (int row = 0; row < w.height; ++row) {
    for (int column = 0; column < w.width; ++column) {
      const std::size_t i = static_cast<std::size_t>(row * w.width + column);
      if (!w.included[i]) continue;
      double model = 0, star = 0;
      if (c.atFit) {
        model = c.model[i];
        star = c.star[i];
      } else {
        const PixelModel m = Evaluate(profile, w.left + column, w.top + row, w.Samples(i, s));
        model = m.value;
        star = m.star;
      }
      const double residual = w.values[i] - model;
      numerator += star * (residual * residual - sky);
      denominator += star * star;
    }
  }
  return denominator > 0 ? std::max(0.0, numerator / denominator) : 0;
}

// The Levenberg-Marquardt step at damping lambda. A profile that wants to be a Gaussian, or
// flatter than any star, stays at beta's bound: where beta sits there and the step would push it
// on, the step is solved with beta held, so that the other parameters still reach their best.
// Clipping the free step instead stalls the fit, each such step turned down in turn.
bool DampedStep(const Normal& n, double lambda, double beta,
                std::array<double, kParameters>& step) {
  Matrix damped = n.matrix;
  for (int a = 0; a < kParameters; ++a) damped[a][a] *= 1 + lambda;
  step = n.right;
  if (!Solve(damped, step)) return false;
  const bool pushedOut =
      (beta <= kLeastBeta && step[kBeta] < 0) || (beta >= kMostBeta && step[kBeta] > 0);
  if (!pushedOut) return true;
  for (int a = 0; a < kParameters; ++a) damped[a][kBeta] = damped[kBeta][a] = 0;
  damped[kBeta][kBeta] = 1;
  step = n.right;
  step[kBeta] = 0;
  return Solve(damped, step);
}

// Settled: a step lowered chi^2 by less than a hundredth (a change of 1 is one standard error of
// a parameter) and moves the centre by under a thousandth of a pixel, a small part of any star's
// own error. Tighter only lets the fit crawl on along the shape's shallow valleys, where at low
// SNR it wanders off more often than it gains.
bool Settled(double chi2Decrease, const std::array<double, kParameters>& step) {
  return chi2Decrease < 1e-2 && std::fabs(step[kX0]) < 1e-3 && std::fabs(step[kY0]) < 1e-3;
}

}  // namespace

double MoffatFwhm(const MoffatParameters& p) {
  // Half maximum where the form a x^2 + 2 b x y + c y^2 reaches 1, whatever beta; along a
  // principal axis with eigenvalue e that is at radius 1 / sqrt(e). The geometric mean of the
  // two widths.
  const double determinant = p[kA] * p[kC] - p[kB] * p[kB];
  if (!(determinant > 0)) return 0;
  return 2 / std::sqrt(std::sqrt(determinant));
}

MoffatFit FitMoffat(const FitWindow& window, const MoffatParameters& start, int supersample,
                    double skyVariance, double perSignal) {
  MoffatFit fit;
  MoffatParameters p = start;
  const double sky = std::max(skyVariance, 1e-12);
  const bool estimate = perSignal < 0;
  double k = estimate ? 0 : perSignal;
  Normal last{};
  Columns columns;
  // Up to three weightings: the sky's alone, then with the star's own noise from the last fit.
  for (int weighting = 0; weighting < (estimate ? 3 : 2); ++weighting) {
    const std::vector<double> star = weighting == 0 ? std::vector<double>(window.values.size(), 0)
                                                    : StarModel(window, p, supersample, columns);
    const double kHere = weighting == 0 && estimate ? 0 : k;
    // The roots of the weights, fixed for the weighting: 1 / sqrt(sky + k * star).
    std::vector<double> roots(star.size());
    for (std::size_t i = 0; i < star.size(); ++i) roots[i] = 1 / std::sqrt(sky + kHere * star[i]);
    double lambda = 1e-3;
    // From the second weighting on, the last pass's columns are of the present parameters.
    Normal n = columns.atFit ? Reweight(window, roots, columns)
                             : Accumulate(window, p, supersample, roots, columns);
    columns.atFit = true;
    double lastDecrease = HUGE_VAL;
    fit.converged = false;
    for (int iteration = 0; iteration < 60; ++iteration) {
      std::array<double, kParameters> step{};
      if (!DampedStep(n, lambda, p[kBeta], step)) {
        lambda *= 10;
        if (lambda > 1e8) break;
        continue;
      }
      // The last step left chi^2 flat, and this one would barely move the centre: settled,
      // without the pass over the pixels that would only confirm it.
      if (Settled(lastDecrease, step)) {
        fit.converged = true;
        break;
      }
      MoffatParameters trial = p;
      for (int a = 0; a < kParameters; ++a) trial[a] += step[a];
      trial[kBeta] = std::clamp(trial[kBeta], kLeastBeta, kMostBeta);
      if (!Admissible(trial)) {
        lambda *= 10;
        if (lambda > 1e8) break;
        continue;
      }
      const Normal next = Accumulate(window, trial, supersample, roots, columns);
      columns.atFit = next.chi2 <= n.chi2;
      if (next.chi2 <= n.chi2) {
        const bool settled = Settled(n.chi2 - next.chi2, step);
        lastDecrease = n.chi2 - next.chi2;
        p = trial;
        n = next;
        lambda = std::max(lambda / 10, 1e-9);
        if (settled) {
          fit.converged = true;
          break;
        }
      } else {
        lambda *= 10;
        if (lambda > 1e8) {
          fit.converged = true;  // no step improves: at the minimum to the last digits
          break;
        }
      }
    }
    last = n;
    if (estimate) k = EstimatePerSignal(window, p, supersample, sky, columns);
  }
  fit.parameters = p;
  fit.perSignal = k;
  const std::array<double, kParameters> variances = InverseDiagonal(last.matrix);
  for (int a = 0; a < kParameters; ++a)
    fit.standardErrors[a] = std::sqrt(std::max(0.0, variances[a]));
  return fit;
}

}  // namespace image
