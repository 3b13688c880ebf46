#include "image/moffat_fit.h"

#include <algorithm>
#include <cmath>

namespace image {

namespace {

using Matrix = std::array<std::array<double, kParameters>, kParameters>;

bool Admissible(const MoffatParameters& p) {
  return p[kA] > 0 && p[kC] > 0 && p[kA] * p[kC] > p[kB] * p[kB] && p[kBeta] >= 1.1 &&
         p[kBeta] <= 20 && p[kAmplitude] > 0 && std::isfinite(p[kX0]) && std::isfinite(p[kY0]);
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

// Model and its gradient for one pixel: the star's part averaged over s x s points.
struct PixelModel {
  double value;
  double star;  // the star's part alone
  std::array<double, kParameters> gradient;
};

PixelModel Evaluate(const MoffatParameters& p, double px, double py, int s) {
  PixelModel out{};
  const double share = 1.0 / (s * s);
  for (int j = 0; j < s; ++j) {
    for (int i = 0; i < s; ++i) {
      const double dx = px + (i + 0.5) / s - 0.5 - p[kX0];
      const double dy = py + (j + 0.5) / s - 0.5 - p[kY0];
      const double u = 1 + p[kA] * dx * dx + 2 * p[kB] * dx * dy + p[kC] * dy * dy;
      const double logU = std::log(u);
      const double power = std::exp(-p[kBeta] * logU);  // u^-beta
      const double star = p[kAmplitude] * power;
      const double slope = -p[kBeta] * star / u;  // d(star)/du
      out.star += star * share;
      out.gradient[kX0] += slope * (-2 * p[kA] * dx - 2 * p[kB] * dy) * share;
      out.gradient[kY0] += slope * (-2 * p[kC] * dy - 2 * p[kB] * dx) * share;
      out.gradient[kAmplitude] += power * share;
      out.gradient[kA] += slope * dx * dx * share;
      out.gradient[kB] += slope * 2 * dx * dy * share;
      out.gradient[kC] += slope * dy * dy * share;
      out.gradient[kBeta] += -star * logU * share;
    }
  }
  const double cx = px - p[kX0];
  const double cy = py - p[kY0];
  out.value = p[kSky] + p[kSkyX] * cx + p[kSkyY] * cy + out.star;
  out.gradient[kSky] = 1;
  out.gradient[kSkyX] = cx;
  out.gradient[kSkyY] = cy;
  // The sky plane's terms move with the centre too.
  out.gradient[kX0] -= p[kSkyX];
  out.gradient[kY0] -= p[kSkyY];
  return out;
}

struct Normal {
  Matrix matrix{};
  std::array<double, kParameters> right{};
  double chi2 = 0;
};

// The weighted normal equations at p, with weights from `variance` of each pixel's star model.
template <typename Variance>
Normal Accumulate(const FitWindow& w, const MoffatParameters& p, int s, Variance variance,
                  const std::vector<double>& starModel) {
  Normal n;
  for (int row = 0; row < w.height; ++row) {
    for (int column = 0; column < w.width; ++column) {
      const std::size_t i = static_cast<std::size_t>(row * w.width + column);
      if (!w.included[i]) continue;
      const PixelModel m = Evaluate(p, w.left + column, w.top + row, w.Samples(i, s));
      const double weight = 1 / variance(starModel[i]);
      const double residual = w.values[i] - m.value;
      n.chi2 += weight * residual * residual;
      for (int a = 0; a < kParameters; ++a) {
        const double ga = m.gradient[a] * weight;
        n.right[a] += ga * residual;
        for (int b = 0; b <= a; ++b) n.matrix[a][b] += ga * m.gradient[b];
      }
    }
  }
  for (int a = 0; a < kParameters; ++a) {
    for (int b = a + 1; b < kParameters; ++b) n.matrix[a][b] = n.matrix[b][a];
  }
  return n;
}

std::vector<double> StarModel(const FitWindow& w, const MoffatParameters& p, int s) {
  std::vector<double> star(w.values.size());
  for (int row = 0; row < w.height; ++row) {
    for (int column = 0; column < w.width; ++column) {
      const std::size_t i = static_cast<std::size_t>(row * w.width + column);
      star[i] = std::max(0.0, Evaluate(p, w.left + column, w.top + row, w.Samples(i, s)).star);
    }
  }
  return star;
}

// The variance a unit of signal adds, from the residuals: E[r^2] = sky + k * star, fitted to the
// pixels by least squares through the sky's own variance.
double EstimatePerSignal(const FitWindow& w, const MoffatParameters& p, int s, double sky) {
  double numerator = 0, denominator = 0;
  for (int row = 0; row < w.height; ++row) {
    for (int column = 0; column < w.width; ++column) {
      const std::size_t i = static_cast<std::size_t>(row * w.width + column);
      if (!w.included[i]) continue;
      const PixelModel m = Evaluate(p, w.left + column, w.top + row, w.Samples(i, s));
      const double residual = w.values[i] - m.value;
      numerator += m.star * (residual * residual - sky);
      denominator += m.star * m.star;
    }
  }
  return denominator > 0 ? std::max(0.0, numerator / denominator) : 0;
}

}  // namespace

double MoffatFwhm(const MoffatParameters& p) {
  // Half maximum where the quadratic form reaches 2^(1/beta) - 1; along a principal axis with
  // eigenvalue e that is at radius sqrt(q / e). The geometric mean of the two widths.
  const double q = std::pow(2.0, 1 / p[kBeta]) - 1;
  const double determinant = p[kA] * p[kC] - p[kB] * p[kB];
  if (!(determinant > 0)) return 0;
  return 2 * std::sqrt(q / std::sqrt(determinant));
}

MoffatFit FitMoffat(const FitWindow& window, const MoffatParameters& start, int supersample,
                    double skyVariance, double perSignal) {
  MoffatFit fit;
  MoffatParameters p = start;
  const double sky = std::max(skyVariance, 1e-12);
  const bool estimate = perSignal < 0;
  double k = estimate ? 0 : perSignal;
  Normal last{};
  // Up to three weightings: the sky's alone, then with the star's own noise from the last fit.
  for (int weighting = 0; weighting < (estimate ? 3 : 2); ++weighting) {
    const std::vector<double> star = weighting == 0 ? std::vector<double>(window.values.size(), 0)
                                                    : StarModel(window, p, supersample);
    const double kHere = weighting == 0 && estimate ? 0 : k;
    auto variance = [&](double s) { return sky + kHere * s; };
    double lambda = 1e-3;
    Normal n = Accumulate(window, p, supersample, variance, star);
    fit.converged = false;
    for (int iteration = 0; iteration < 60; ++iteration) {
      Matrix damped = n.matrix;
      for (int a = 0; a < kParameters; ++a) damped[a][a] *= 1 + lambda;
      std::array<double, kParameters> step = n.right;
      if (!Solve(damped, step)) {
        lambda *= 10;
        if (lambda > 1e8) break;
        continue;
      }
      MoffatParameters trial = p;
      for (int a = 0; a < kParameters; ++a) trial[a] += step[a];
      if (!Admissible(trial)) {
        lambda *= 10;
        if (lambda > 1e8) break;
        continue;
      }
      const Normal next = Accumulate(window, trial, supersample, variance, star);
      if (next.chi2 <= n.chi2) {
        const bool settled = n.chi2 - next.chi2 < 1e-7 * n.chi2 + 1e-12 &&
                             std::fabs(step[kX0]) < 1e-5 && std::fabs(step[kY0]) < 1e-5;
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
    if (estimate) k = EstimatePerSignal(window, p, supersample, sky);
  }
  fit.parameters = p;
  fit.perSignal = k;
  const std::array<double, kParameters> variances = InverseDiagonal(last.matrix);
  for (int a = 0; a < kParameters; ++a)
    fit.standardErrors[a] = std::sqrt(std::max(0.0, variances[a]));
  return fit;
}

}  // namespace image
