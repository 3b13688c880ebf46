#include "image/detail/moffat_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <utility>

#include "image/detail/luminance.h"
#include "image/detail/moffat_model.h"
#include "image/detail/vector_math.h"

namespace image {

namespace {

using Matrix = std::array<std::array<double, kParameters>, kParameters>;

// Beta's range: below it the profile's flux diverges; above it the profile is a Gaussian.
constexpr double kLeastBeta = 1.1, kMostBeta = 20;

// The narrowest a profile may be along an axis, FWHM in pixels (the form's larger eigenvalue at
// most (2 / this)^2). Narrower, it holds 96 % of its light in one pixel, and the pixels no longer
// tell its width or where within that pixel it lies: on stellarium's pictures, stars 1 to 2 px
// wide fitted as spikes of 0.03 to 0.3 px, at peaks of 10^5 on 8-bit data and with their centres'
// errors given as 0.000 px, 79 of 1979 clicks on six of them. Held to it, the fits of synthetic
// undersampled stars (0.9 to 1.1 px) come nearer the Cramer-Rao bound too, by up to 0.11 of it.
constexpr double kLeastFwhm = 0.5;

// The most steps a weighting takes. Of 3700 weightings of unclipped synthetic stars, 99 % settled
// within 20 steps and all within 40; a fit still moving at 60 is wandering, and on six real
// pictures 200 steps moved 4 of 1979 clicks, two of them onto the other star of a close faint
// pair, 3 px off. A star clipped over tens of pixels is fitted on its wings alone, from a start a
// few times as high as the clip to a height a thousand times it, along the valley where height and
// width trade for one another: at 60 steps 14 of 20 stars clipped over 30 px had not settled,
// their centres right to 0.03 px but given up for the centre of light and an error of 12 px; all
// settle within 200, to 0.003 px.
constexpr int kMostSteps = 60, kMostStepsOnWings = 200;

bool Admissible(const MoffatParameters& p) {
  const double largest = (p[kA] + p[kC]) / 2 + std::hypot((p[kA] - p[kC]) / 2, p[kB]);
  return p[kA] > 0 && p[kC] > 0 && p[kA] * p[kC] > p[kB] * p[kB] && p[kBeta] >= kLeastBeta &&
         p[kBeta] <= kMostBeta && p[kAmplitude] > 0 && std::isfinite(p[kX0]) &&
         std::isfinite(p[kY0]) && largest <= 4 / (kLeastFwhm * kLeastFwhm);
}

// m = L L^T by Cholesky, L in m's lower triangle; false when m is not positive definite.
bool Factor(Matrix& m) {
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
  return true;
}

// Solves L y = v in place, with L from Factor: the first half of Substitute. Where v is zero
// above row `first`, so is y, and the rows from `first` on give the same bits read alone.
void ForwardSubstitute(const Matrix& l, std::array<double, kParameters>& v, int first = 0) {
  for (int i = first; i < kParameters; ++i) {
    double s = v[i];
    for (int k = first; k < i; ++k) s -= l[i][k] * v[k];
    v[i] = s / l[i][i];
  }
}

// Solves L^T x = v in place, with L from Factor: the second half of Substitute. Each row reads
// only the rows below it: solved down to row `last`, those rows are the whole solve's.
void BackSubstitute(const Matrix& l, std::array<double, kParameters>& v, int last = 0) {
  for (int i = kParameters - 1; i >= last; --i) {
    double s = v[i];
    for (int k = i + 1; k < kParameters; ++k) s -= l[k][i] * v[k];
    v[i] = s / l[i][i];
  }
}

// Solves L L^T x = v in place, with L from Factor.
void Substitute(const Matrix& l, std::array<double, kParameters>& v) {
  ForwardSubstitute(l, v);
  BackSubstitute(l, v);
}

// Solves m x = v in place; false when m is not positive definite.
bool Solve(Matrix m, std::array<double, kParameters>& v) {
  if (!Factor(m)) return false;
  Substitute(m, v);
  return true;
}

}  // namespace

std::vector<MoffatParameters> ErrorShifts(const MoffatNormal& normal) {
  // With N = L L^T, the covariance N^-1 = L^-T L^-1: the columns of L^-T, each solved from
  // L^T v = e_i.
  Matrix l = normal;
  if (!Factor(l)) return {};
  std::vector<MoffatParameters> shifts(kParameters);
  for (int column = 0; column < kParameters; ++column) {
    MoffatParameters& v = shifts[static_cast<std::size_t>(column)];
    v[column] = 1;
    BackSubstitute(l, v);
  }
  return shifts;
}

namespace {

// The diagonal of m's inverse, from one factoring: the unit vector e_i solved from row i on,
// with 110 of the whole substitutions' 200 divisions.
std::array<double, kParameters> InverseDiagonal(Matrix m) {
  std::array<double, kParameters> diagonal{};
  if (!Factor(m)) return diagonal;
  for (int i = 0; i < kParameters; ++i) {
    std::array<double, kParameters> unit{};
    unit[i] = 1;
    ForwardSubstitute(m, unit, i);
    BackSubstitute(m, unit, i);
    diagonal[i] = unit[i];
  }
  return diagonal;
}

struct Normal {
  Matrix matrix{};
  std::array<double, kParameters> right{};
  double chi2 = 0;
};

// Each included pixel's gradient and residual times the square root of its weight: one column a
// parameter, then the residual's, kept between passes to spare the allocations. Each included
// pixel's model and star by its place in the window, for the weights and the gain of the next
// round; and the root of the weight each pixel has now.
constexpr int kResidual = kParameters;
constexpr int kColumns = kParameters + 1;

// Leaves the values that a vector's resize adds unset: the columns are written up to the pixels
// used before anything reads them, and zeroing them anew for each fit was a twentieth of the
// fit's time on small stars.
template <typename T>
struct Unset : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = Unset<U>;
  };
  using std::allocator<T>::allocator;
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* at, Arguments&&... arguments) {
    ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
  }
};
using Column = std::vector<double, Unset<double>>;

struct Columns {
  std::array<Column, kColumns> weighted;
  Column root;                      // by included pixel
  std::vector<double> model, star;  // kept only where `keepModels` asks
  // Whether anything after a pass reads its models: the gain's estimate, a mosaic's pattern.
  bool keepModels = true;
  std::size_t used = 0;
  bool atFit = false;  // they are of the fit's present parameters, not of a trial turned down
  moffat::RowSamples samples;
};

using Products = std::array<std::array<double, kColumns>, kColumns>;

// The products of columns row0.. row0 + R - 1 with columns col0.. col0 + C - 1, four pixels at a
// time: each column loaded once serves R or C products, and the R x C sums are independent
// chains that the processor overlaps. Each sum keeps four lanes, one for each pixel of the four,
// in one Quad or two Pairs (V): with AVX or without, the same additions in the same order.
template <typename V, int R, int C>
[[gnu::always_inline]] inline void Tile(const Columns& c, int row0, int col0, Products& out) {
  constexpr int kLanes = sizeof(V) / sizeof(double);
  constexpr int kParts = 4 / kLanes;
  const std::size_t n = c.used;
  const double* rows[R];
  const double* cols[C];
  for (int r = 0; r < R; ++r) rows[r] = c.weighted[static_cast<std::size_t>(row0 + r)].data();
  for (int q = 0; q < C; ++q) cols[q] = c.weighted[static_cast<std::size_t>(col0 + q)].data();
  V sum[kParts][R][C] = {};
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
#pragma GCC unroll 2
    for (int h = 0; h < kParts; ++h) {
      V a[R], b[C];
#pragma GCC unroll 4
      for (int r = 0; r < R; ++r) std::memcpy(&a[r], rows[r] + k + h * kLanes, sizeof(V));
#pragma GCC unroll 4
      for (int q = 0; q < C; ++q) std::memcpy(&b[q], cols[q] + k + h * kLanes, sizeof(V));
#pragma GCC unroll 4
      for (int r = 0; r < R; ++r) {
#pragma GCC unroll 4
        for (int q = 0; q < C; ++q) sum[h][r][q] += a[r] * b[q];
      }
    }
  }
  for (int r = 0; r < R; ++r) {
    for (int q = 0; q < C; ++q) {
      double lanes[4];
      for (int h = 0; h < kParts; ++h) std::memcpy(lanes + h * kLanes, &sum[h][r][q], sizeof(V));
      double total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
      for (std::size_t rest = k; rest < n; ++rest) total += rows[r][rest] * cols[q][rest];
      out[static_cast<std::size_t>(row0 + r)][static_cast<std::size_t>(col0 + q)] = total;
    }
  }
}

// The lower triangle of the eleven columns' products, in tiles of kSide x kSide (smaller at the
// last rows and on the diagonal's last), as many as the registers hold.
template <typename V, int kSide>
[[gnu::always_inline]] inline void TiledProducts(const Columns& c, Products& out) {
  for (int row0 = 0; row0 < kColumns; row0 += kSide) {
    for (int col0 = 0; col0 <= row0; col0 += kSide) {
      const int rows = std::min(kSide, kColumns - row0), cols = std::min(kSide, kColumns - col0);
      if (rows == kSide && cols == kSide) {
        Tile<V, kSide, kSide>(c, row0, col0, out);
      } else if (rows == kColumns % kSide && cols == kSide) {
        Tile<V, kColumns % kSide, kSide>(c, row0, col0, out);
      } else {
        Tile<V, kColumns % kSide, kColumns % kSide>(c, row0, col0, out);
      }
    }
  }
}

// 3 x 3 tiles: with AVX nine sums and six loads fill x86-64's sixteen registers; without, the sums
// take two registers each, which AArch64's thirty-two hold.
FOCALE_WIDE_VECTORS void WideProducts(const Columns& c, Products& out) {
  TiledProducts<Quad, 3>(c, out);
}
void NarrowProducts(const Columns& c, Products& out) { TiledProducts<Pair, 3>(c, out); }

// The model of each pixel of `w` that `chosen` marks. For a colour mosaic's luminance, the data
// are the sensor's pixels filtered by the 3 x 3 binomial kernel, and so is the model: the profile
// over each pixel of the window and a border of one, then the same kernel. A plain profile there
// would be too narrow for the data, and the fit would take the filter for the star's own width.
template <typename Visit>
void ForEachModel(const FitWindow& w, const moffat::Profile& profile, int s,
                  const PixelMarks& chosen, moffat::RowSamples& samples, Visit visit) {
  if (!w.mosaicNoise) return moffat::ForEachPixel(w, profile, s, chosen, samples, visit);
  FitWindow wide;
  wide.left = w.left - 1;
  wide.top = w.top - 1;
  wide.width = w.width + 2;
  wide.height = w.height + 2;
  const std::size_t count = static_cast<std::size_t>(wide.width) * wide.height;
  wide.values.assign(count, 0);
  if (!w.fine.empty()) {
    wide.fine.assign(count, 0);
    for (int row = 0; row < w.height; ++row) {
      for (int column = 0; column < w.width; ++column) {
        wide.fine[static_cast<std::size_t>((row + 1) * wide.width + column + 1)] =
            w.fine[static_cast<std::size_t>(row * w.width + column)];
      }
    }
  }
  std::vector<moffat::PixelModel> models(count);
  moffat::ForEachPixel(wide, profile, s, PixelMarks(count, 1), samples,
                       [&](std::size_t i, const moffat::PixelModel& m) { models[i] = m; });
  constexpr double kKernel[3] = {0.25, 0.5, 0.25};
  for (int row = 0; row < w.height; ++row) {
    for (int column = 0; column < w.width; ++column) {
      const std::size_t i = static_cast<std::size_t>(row * w.width + column);
      if (!chosen[i]) continue;
      moffat::PixelModel filtered{};
      for (int dy = 0; dy < 3; ++dy) {
        for (int dx = 0; dx < 3; ++dx) {
          const double weight = kKernel[dx] * kKernel[dy];
          const moffat::PixelModel& m =
              models[static_cast<std::size_t>((row + dy) * wide.width + column + dx)];
          filtered.value += weight * m.value;
          filtered.star += weight * m.star;
          for (int a = 0; a < kParameters; ++a) filtered.gradient[a] += weight * m.gradient[a];
        }
      }
      visit(i, filtered);
    }
  }
}

// J^T W J, J^T W r and chi^2 from the weighted columns. Chi^2 comes first: above `refuseAbove`
// the step that led here is turned down, and chi^2 is all it needs.
Normal NormalOf(const Columns& c, double refuseAbove = HUGE_VAL) {
  Products products{};
  Tile<Pair, 1, 1>(c, kResidual, kResidual, products);
  if (products[kResidual][kResidual] > refuseAbove) {
    Normal refused;
    refused.chi2 = products[kResidual][kResidual];
    return refused;
  }
  if (ChosenVectorWidth() == VectorWidth::kWide) {
    WideProducts(c, products);
  } else {
    NarrowProducts(c, products);
  }
  Normal n;
  for (int a = 0; a < kParameters; ++a) {
    n.right[a] = products[kResidual][a];
    for (int b = 0; b <= a; ++b) n.matrix[a][b] = n.matrix[b][a] = products[a][b];
  }
  n.chi2 = products[kResidual][kResidual];
  return n;
}

// A pixel's variance in the fit: the sky's, and k times the star's light, none below zero, with
// any brighter star's light taken off the pixel.
double VarianceAt(const FitWindow& w, std::size_t i, double skyVariance, double perSignal,
                  double star) {
  const double light = std::max(0.0, star);
  return skyVariance + perSignal * (w.lightTakenOff.empty() ? light : light + w.lightTakenOff[i]);
}

// Weights made in a pass from its own star: each included pixel's root 1 / sqrt(sky + k * star),
// the star with any brighter star's light taken off the pixel, written to `roots` for the passes
// after it.
struct WeightsOfThePass {
  double skyVariance, perSignal;
  std::vector<double>& roots;
};

// The weighted normal equations at p, with `roots` the square root of each pixel's weight (or
// made from this pass's star, `weigh`): first every pixel's model and gradient, then J^T W J and
// J^T W r from the columns; only chi^2 where it is above `refuseAbove`.
Normal Accumulate(const FitWindow& w, const MoffatParameters& p, int s,
                  const std::vector<double>& roots, Columns& c, double refuseAbove = HUGE_VAL,
                  const WeightsOfThePass* weigh = nullptr) {
  const std::size_t count = w.values.size();
  for (Column& column : c.weighted) column.resize(count);
  c.root.resize(count);
  if (c.keepModels) {
    c.model.resize(count);
    c.star.resize(count);
  }
  const bool keep = c.keepModels;
  const auto rootOf = [&](std::size_t i, double star) {
    return weigh->roots[i] =
               1 / std::sqrt(VarianceAt(w, i, weigh->skyVariance, weigh->perSignal, star));
  };
  // The columns' starts once, so that each pixel's eleven stores go straight to them.
  std::array<double*, kColumns> out;
  for (int a = 0; a < kColumns; ++a) out[a] = c.weighted[a].data();
  double* const model = c.model.data();
  double* const star = c.star.data();
  double* const rootOut = c.root.data();
  std::size_t used = 0;
  auto visit = [&](std::size_t i, const moffat::PixelModel& m) {
    if (keep) {
      model[i] = m.value;
      star[i] = m.star;
    }
    const double root = weigh ? rootOf(i, m.star) : roots[i];
    rootOut[used] = root;
    out[kResidual][used] = (w.values[i] - m.value) * root;
#pragma GCC unroll 10
    for (int a = 0; a < kParameters; ++a) out[a][used] = m.gradient[a] * root;
    ++used;
  };
  // Two pixels whose columns' places are next to each other: their eleven products as pairs.
  auto visitPair = [&](std::size_t i, std::size_t j, const moffat::PixelPairModel& m) {
    if (keep) {
      model[i] = m.value[0];
      model[j] = m.value[1];
      star[i] = m.star[0];
      star[j] = m.star[1];
    }
    const Pair root =
        weigh ? Pair{rootOf(i, m.star[0]), rootOf(j, m.star[1])} : Pair{roots[i], roots[j]};
    Store(rootOut + used, root);
    const Pair values = {w.values[i], w.values[j]};
    Store(out[kResidual] + used, (values - m.value) * root);
#pragma GCC unroll 10
    for (int a = 0; a < kParameters; ++a) Store(out[a] + used, m.gradient[a] * root);
    used += 2;
  };
  if (w.mosaicNoise) {
    ForEachModel(w, moffat::ProfileOf(p), s, w.included, c.samples, visit);
  } else {
    moffat::ForEachPixel(w, moffat::ProfileOf(p), s, w.included, c.samples, visit, visitPair);
  }
  c.used = used;
  return NormalOf(c, refuseAbove);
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
    for (Column& column : c.weighted) column[used] *= ratio;
    ++used;
  }
  return NormalOf(c);
}

// The correlation of two pixels' noise in a colour mosaic's luminance, which the 3 x 3 binomial
// filter shares out (kMosaicNoiseCorrelation). Calls
// visit(i, j, rho) for each ordered pair of included pixels that are correlated, i and j counted
// as the columns count them.
template <typename Visit>
void ForEachCorrelatedPair(const FitWindow& w, Visit visit) {
  const auto& kAlong = kMosaicNoiseCorrelation;
  std::vector<int> slot(w.values.size(), -1);
  for (std::size_t i = 0, used = 0; i < w.values.size(); ++i) {
    if (w.included[i]) slot[i] = static_cast<int>(used++);
  }
  for (int row = 0; row < w.height; ++row) {
    for (int column = 0; column < w.width; ++column) {
      const int i = slot[static_cast<std::size_t>(row * w.width + column)];
      if (i < 0) continue;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int r = row + dy, q = column + dx;
          if (r < 0 || q < 0 || r >= w.height || q >= w.width) continue;
          const int j = slot[static_cast<std::size_t>(r * w.width + q)];
          if (j >= 0) {
            visit(static_cast<std::size_t>(i), static_cast<std::size_t>(j),
                  kAlong[std::abs(dx)] * kAlong[std::abs(dy)]);
          }
        }
      }
    }
  }
}

std::array<double, kParameters> RowOf(const Columns& c, std::size_t used) {
  std::array<double, kParameters> row{};
  for (int a = 0; a < kParameters; ++a) row[a] = c.weighted[a][used];
  return row;
}

// J^T R J over the weighted gradients J: what the noise's covariance makes of the normal matrix.
Matrix CorrelatedMiddle(const FitWindow& w, const Columns& c) {
  Matrix middle{};
  ForEachCorrelatedPair(w, [&](std::size_t i, std::size_t j, double rho) {
    for (int a = 0; a < kParameters; ++a) {
      const double ja = c.weighted[a][i] * rho;
      for (int b = 0; b <= a; ++b) middle[a][b] += ja * c.weighted[b][j];
    }
  });
  for (int a = 0; a < kParameters; ++a) {
    for (int b = 0; b < a; ++b) middle[b][a] = middle[a][b];
  }
  return middle;
}

// The parameters' variances when the pixels' noise is correlated as in a mosaic's luminance:
// with M = J^T J, M^-1 (J^T R J) M^-1. Taking the pixels as independent would make the errors
// two to three times too small.
std::array<double, kParameters> SandwichDiagonal(const FitWindow& w, Matrix m, const Columns& c) {
  std::array<double, kParameters> diagonal{};
  if (!Factor(m)) return diagonal;
  const Matrix middle = CorrelatedMiddle(w, c);
  // Y = M^-1 B column by column; the diagonal of Y M^-1 is that of M^-1 Y^T's.
  Matrix y{};
  for (int b = 0; b < kParameters; ++b) {
    std::array<double, kParameters> column{};
    for (int a = 0; a < kParameters; ++a) column[a] = middle[a][b];
    Substitute(m, column);
    for (int a = 0; a < kParameters; ++a) y[a][b] = column[a];
  }
  for (int a = 0; a < kParameters; ++a) {
    std::array<double, kParameters> row = y[a];
    Substitute(m, row);
    diagonal[a] = row[a];
  }
  return diagonal;
}

// The share of each included pixel's noise variance that its residual keeps after the fit, in
// the weighted space where the noise is of unit variance: 1 - h for independent noise, h the
// pixel's leverage; with correlated noise, 1 - 2 (H R)_ii + (H R H)_ii. A bright star's few bright
// pixels carry most of the fit's ten parameters: their residuals alone would make the star's
// noise look half as large as it is. `factored`: M's Cholesky factor.
std::vector<double> KeptShares(const FitWindow& w, const Matrix& factored, const Columns& c) {
  if (!w.mosaicNoise) {
    // h = j^T M^-1 j = |L^-1 j|^2: the forward half of the substitution alone, made for all the
    // pixels at once, a parameter at a time, so that each loop runs along the pixels' columns
    // and is vectorised. Pixel by pixel, both halves were two fifths of a star's measurement.
    const std::size_t n = c.used;
    Column forward(kParameters * n);
    std::vector<double> kept(n, 1);
    for (int a = 0; a < kParameters; ++a) {
      double* z = forward.data() + static_cast<std::size_t>(a) * n;
      const double* j = c.weighted[static_cast<std::size_t>(a)].data();
      std::copy(j, j + n, z);
      for (int b = 0; b < a; ++b) {
        const double l = factored[a][b];
        const double* earlier = forward.data() + static_cast<std::size_t>(b) * n;
        for (std::size_t i = 0; i < n; ++i) z[i] -= l * earlier[i];
      }
      const double diagonal = factored[a][a];
      for (std::size_t i = 0; i < n; ++i) {
        z[i] /= diagonal;
        kept[i] -= z[i] * z[i];
      }
    }
    for (double& share : kept) share = std::clamp(share, 0.0, 1.0);
    return kept;
  }
  std::vector<std::array<double, kParameters>> solved(c.used);
  for (std::size_t i = 0; i < c.used; ++i) {
    solved[i] = RowOf(c, i);
    Substitute(factored, solved[i]);
  }
  auto dot = [&](std::size_t i, const std::array<double, kParameters>& v) {
    double sum = 0;
    for (int a = 0; a < kParameters; ++a) sum += c.weighted[a][i] * v[a];
    return sum;
  };
  std::vector<double> kept(c.used, 1);
  const Matrix middle = CorrelatedMiddle(w, c);
  ForEachCorrelatedPair(
      w, [&](std::size_t i, std::size_t j, double rho) { kept[i] -= 2 * rho * dot(i, solved[j]); });
  for (std::size_t i = 0; i < c.used; ++i) {
    double spread = 0;
    for (int a = 0; a < kParameters; ++a) {
      for (int b = 0; b < kParameters; ++b) spread += solved[i][a] * middle[a][b] * solved[i][b];
    }
    kept[i] += spread;
  }
  for (double& share : kept) share = std::clamp(share, 0.0, 1.0);
  return kept;
}

// Each pixel's star model at p, none below zero: from the last pass where it is of p, evaluated
// for the rest (the pixels outside the fit, or all of them after a trial turned down).
std::vector<double> StarModel(const FitWindow& w, const MoffatParameters& p, int s,
                              const Columns& c) {
  std::vector<double> star(w.values.size());
  PixelMarks evaluate(w.values.size());
  for (std::size_t i = 0; i < star.size(); ++i) {
    evaluate[i] = !(c.atFit && w.included[i]);
    if (!evaluate[i]) star[i] = std::max(0.0, c.star[i]);
  }
  moffat::RowSamples samples;
  ForEachModel(
      w, moffat::ProfileOf(p), s, evaluate, samples,
      [&](std::size_t i, const moffat::PixelModel& m) { star[i] = std::max(0.0, m.star); });
  return star;
}

// On a colour mosaic's luminance, a star sharp enough keeps the mosaic's pattern: the filters'
// differences modulate it at the highest frequencies, (-1)^x, (-1)^y and (-1)^(x+y), and the
// 3 x 3 filter passes some of what they moved. A smooth profile cannot follow that, and its
// residuals would be taken for the star's own noise: twice the real errors on a bright star of
// two pixels. The three patterns are made from the star's model, fitted to the residuals by least
// squares and taken out of them, and each pixel's kept share loses what they took of its noise.
void TakeOutMosaicPattern(const FitWindow& w, const Columns& c, std::vector<double>& residuals,
                          std::vector<double>& kept) {
  constexpr int kPatterns = 3;
  const int width = w.width, height = w.height;
  const auto index = [width](int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  };
  // At each included pixel, in the order of `residuals`: the 3 x 3 filter of the star's model
  // there, each term signed by its pixel's parity along x, along y, and along both.
  std::vector<std::array<double, kParameters>> patterns;
  patterns.reserve(residuals.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!w.included[index(x, y)]) continue;
      std::array<double, kParameters> b{};
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= width || v >= height || !w.included[index(u, v)]) continue;
          const double weighted = kMosaicTaps[dx + 1] * kMosaicTaps[dy + 1] * c.star[index(u, v)];
          const double sx = u % 2 ? -1 : 1, sy = v % 2 ? -1 : 1;
          b[0] += sx * weighted;
          b[1] += sy * weighted;
          b[2] += sx * sy * weighted;
        }
      }
      patterns.push_back(b);
    }
  }
  if (patterns.size() != residuals.size()) return;
  const auto dot = [](const std::array<double, kParameters>& u,
                      const std::array<double, kParameters>& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  };
  // Their normal equations; the rest of the ten by ten is the identity, for the fit's own solver.
  Matrix g{};
  std::array<double, kParameters> amounts{};
  for (int a = kPatterns; a < kParameters; ++a) g[a][a] = 1;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    for (int a = 0; a < kPatterns; ++a) {
      amounts[static_cast<std::size_t>(a)] +=
          patterns[i][static_cast<std::size_t>(a)] * residuals[i];
      for (int b = 0; b < kPatterns; ++b) {
        g[a][b] +=
            patterns[i][static_cast<std::size_t>(a)] * patterns[i][static_cast<std::size_t>(b)];
      }
    }
  }
  if (!Factor(g)) return;
  Substitute(g, amounts);
  // With P the projection on the patterns and R the noise's correlation, a residual less its
  // patterns keeps 1 - 2 (P R)_ii + (P R P)_ii of its noise. The filtered noise has little power
  // at the patterns' frequencies: they take far less of it than their share of the freedom.
  std::vector<std::array<double, kParameters>> solved(patterns);
  for (auto& row : solved) Substitute(g, row);
  std::vector<double> taken(patterns.size(), 0.0);
  Matrix spread{};
  ForEachCorrelatedPair(w, [&](std::size_t i, std::size_t j, double rho) {
    taken[i] += 2 * rho * dot(patterns[j], solved[i]);
    for (int a = 0; a < kPatterns; ++a) {
      for (int b = 0; b < kPatterns; ++b) {
        spread[a][b] += rho * patterns[i][static_cast<std::size_t>(a)] *
                        patterns[j][static_cast<std::size_t>(b)];
      }
    }
  });
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    double back = 0;
    for (int a = 0; a < kPatterns; ++a) {
      for (int b = 0; b < kPatterns; ++b) {
        back += solved[i][static_cast<std::size_t>(a)] * spread[a][b] *
                solved[i][static_cast<std::size_t>(b)];
      }
    }
    residuals[i] -= dot(patterns[i], amounts);
    kept[i] = std::clamp(kept[i] - taken[i] + back, 0.0, 1.0);
  }
}

// The variance a unit of signal adds, from the residuals: E[r^2] = (sky + k * star) * kept, fitted
// to the pixels by least squares through the sky's own variance, kept as KeptShares gives it.
double EstimatePerSignal(const FitWindow& w, const MoffatParameters& p, int s, double sky,
                         const Columns& c, const Matrix& normal) {
  double numerator = 0, denominator = 0;
  auto addResidual = [&](double residual, double star, double kept) {
    numerator += star * kept * (residual * residual - sky * kept);
    denominator += star * kept * star * kept;
  };
  const auto taken = [&](std::size_t i) {
    return w.lightTakenOff.empty() ? 0.0 : static_cast<double>(w.lightTakenOff[i]);
  };
  auto add = [&](std::size_t i, double model, double star, double kept) {
    addResidual(w.values[i] - model, star + taken(i), kept);
  };
  Matrix factored = normal;
  if (c.atFit && Factor(factored)) {
    std::vector<double> kept = KeptShares(w, factored, c);
    std::vector<double> residuals;
    residuals.reserve(kept.size());
    for (std::size_t i = 0; i < w.values.size(); ++i) {
      if (w.included[i]) residuals.push_back(w.values[i] - c.model[i]);
    }
    if (w.mosaicNoise) TakeOutMosaicPattern(w, c, residuals, kept);
    for (std::size_t i = 0, used = 0; i < w.values.size(); ++i) {
      if (w.included[i]) {
        addResidual(residuals[used], c.star[i] + taken(i), kept[used]);
        ++used;
      }
    }
  } else if (c.atFit) {
    for (std::size_t i = 0; i < w.values.size(); ++i) {
      if (w.included[i]) add(i, c.model[i], c.star[i], 1);
    }
  } else {
    moffat::RowSamples samples;
    ForEachModel(w, moffat::ProfileOf(p), s, w.included, samples,
                 [&](std::size_t i, const moffat::PixelModel& m) { add(i, m.value, m.star, 1); });
  }
  return denominator > 0 ? std::max(0.0, numerator / denominator) : 0;
}

// The most a unit of signal can add to its pixel's variance: as much as the brightest pixel's
// light above the sky `sky`, which is then a single photon. An estimate above it is the model's
// misfit, not noise: on stellarium's n6960, 8-bit stars a pixel or so wide, a first fit's estimate
// came to 10^4 and more, weighed the star's pixels out of the next fit, and ran away to 10^13, the
// star's SNR to 0.00. Of 576 clicks on each of six such pictures, 72 measured a star ten noises
// high or more at an SNR below 1, and none do now; on synthetic stars one figure of the accuracy
// table moved, by 0.001.
double MostPerSignal(const FitWindow& w, double sky) {
  double brightest = 0;
  for (std::size_t i = 0; i < w.values.size(); ++i) {
    if (w.included[i]) brightest = std::max(brightest, w.values[i] - sky);
  }
  return brightest;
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

// The decrease of chi^2 that the linearised model foresees for `step`, solved at damping lambda:
// h^T g + lambda h^T D h, with g the right-hand side and D the normal matrix's diagonal.
double PredictedDecrease(const Normal& n, double lambda, const std::array<double, kParameters>& h) {
  double decrease = 0;
  for (int a = 0; a < kParameters; ++a) {
    decrease += h[a] * (n.right[a] + lambda * n.matrix[a][a] * h[a]);
  }
  return decrease;
}

// Nielsen's damping: after a step taken, it eases by as much as the linear model foresaw the
// decrease well (the gain ratio rho), down to a third; after each step turned down in a row it
// grows twice as fast. Tenfold each way overshoots, and faint stars paid for it in steps turned
// down, a pass over the pixels each.
struct Damping {
  static constexpr double kStart = 1e-3;
  static constexpr double kLeast = 1e-9;  // nearly Gauss-Newton
  // Past this no step is small enough to help: the fit is at its minimum, or lost.
  static constexpr double kMost = 1e8;
  static constexpr double kMostEasing = 1.0 / 3;
  static constexpr double kFirstGrowth = 2;

  double lambda = kStart;
  double growth = kFirstGrowth;
  void Taken(double decrease, double predicted) {
    const double rho = predicted > 0 ? decrease / predicted : 1;
    lambda = std::max(lambda * std::max(kMostEasing, 1 - std::pow(2 * rho - 1, 3)), kLeast);
    growth = kFirstGrowth;
  }
  void TurnedDown() {
    lambda *= growth;
    growth *= 2;
  }
  bool GivenUp() const { return lambda > kMost; }
};

// When a fit has settled: a step lowered chi^2 by less than `chi2`, and moves the centre by less
// than `shift` pixels on each axis.
struct Tolerance {
  double chi2, shift;
};

// The last weighting's: chi^2 within a hundredth (a change of 1 is one standard error of a
// parameter) and the centre within a thousandth of a pixel, a small part of any star's own error.
// Tighter only lets the fit crawl on along the shape's shallow valleys, where at low SNR it
// wanders off more often than it gains.
constexpr Tolerance kFinal = {1e-2, 1e-3};
// The weightings before it give only the star's model for the next one's weights, which a
// hundredth of a pixel does not change.
constexpr Tolerance kForWeights = {1, 1e-2};

// Below this damping the step is Gauss-Newton's to a part in a hundred.
constexpr double kUntriedDamping = 1e-2;
// How small a step must be for the fit to end on it, untried: the decrease of chi^2 that the
// linearised model foresees, and the share of the centre's standard error it moves the centre by.
struct UntriedEnd {
  double decrease;
  double centreShare;
};
// A weighting before the last ends without the step, which it leaves as it is.
constexpr UntriedEnd kWeightingEnd = {1, 0.1};
// The last takes the step, and what it leaves is the step's own error, of the second order in it.
// Ending on steps of up to half the centre's error, not a tenth, took a sixth fewer passes; over
// 600 synthetic stars a row with the gain known, the scatter over the bound moved by -0.025 to
// +0.022 (mean -0.001), no star more was missed, and the widths at SNR 5 to 10 came out up to 5 %
// wider (0.99 to 1.06 of the truth), the rows above 10 within 1 %.
constexpr UntriedEnd kFitEnd = {10, 0.5};

// The centre's standard errors on the two axes from the normal matrix `m`; none where m is not
// positive definite.
using CentreErrorsOf = std::optional<std::array<double, 2>>;
CentreErrorsOf CentreErrors(Matrix m) {
  if (!Factor(m)) return std::nullopt;
  // (M^-1)_ii = |L^-1 e_i|^2: the forward half of the substitution alone, from row i on.
  const auto variance = [&](int i) {
    std::array<double, kParameters> z{};
    z[static_cast<std::size_t>(i)] = 1;
    ForwardSubstitute(m, z, i);
    double sum = 0;
    for (const double element : z) sum += element * element;
    return sum;
  };
  return std::array<double, 2>{std::sqrt(variance(kX0)), std::sqrt(variance(kY0))};
}

// Whether `step` moves the centre by less than `share` of its standard error on each axis.
bool CentreStepWithin(const CentreErrorsOf& errors, const std::array<double, kParameters>& step,
                      double share) {
  return errors && std::fabs(step[kX0]) < share * (*errors)[0] &&
         std::fabs(step[kY0]) < share * (*errors)[1];
}

// The larger share of its standard error by which `step` moves the centre on either axis;
// infinite where the errors are not known.
double CentreStepShare(const CentreErrorsOf& errors, const std::array<double, kParameters>& step) {
  if (!errors) return HUGE_VAL;
  return std::max(std::fabs(step[kX0]) / (*errors)[0], std::fabs(step[kY0]) / (*errors)[1]);
}

// What a step leaves undone once taken, foreseen from the two last steps: near its minimum a
// Gauss-Newton fit's error e squares from step to step, e' = C e^2, and two steps in a row tell C.
// Of what the step `now` lowers (chi^2, or the centre's share of its error) after the step
// `before`, about now^3 / before^2 is left.
bool LeavesLittle(double before, double now, double little) {
  return before > 0 && now * now * now < little * before * before;
}
// Where the fit ends on a step untried by that foresight: a tenth of chi^2's unit left, and a
// tenth of the centre's error. Of the benchmark's 64 stars, 30 took a third pass, whose step moved
// the centre by 0.16 of its error at most (20 of them by under 0.05); now 15 do. Over the accuracy
// table the scatter over the bound moved by -0.002 to +0.009 of it.
constexpr double kLeftDecrease = 0.1, kLeftCentreShare = 0.1;

bool Settled(double chi2Decrease, const std::array<double, kParameters>& step,
             const Tolerance& tolerance) {
  return chi2Decrease < tolerance.chi2 && std::fabs(step[kX0]) < tolerance.shift &&
         std::fabs(step[kY0]) < tolerance.shift;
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

double MoffatFlux(const MoffatParameters& p) {
  // A (1 + q F)^-beta over the plane, F the form above: A pi / ((beta - 1) q sqrt(det)).
  const double determinant = p[kA] * p[kC] - p[kB] * p[kB];
  const double q = std::pow(2.0, 1 / p[kBeta]) - 1;
  if (!(determinant > 0) || !(p[kBeta] > 1) || !(q > 0)) return 0;
  const double flux =
      p[kAmplitude] * std::numbers::pi / ((p[kBeta] - 1) * q * std::sqrt(determinant));
  return std::isfinite(flux) && flux > 0 ? flux : 0;
}

MoffatFit FitMoffat(const FitWindow& window, const MoffatParameters& start, int supersample,
                    double skyVariance, std::optional<double> perSignal) {
  MoffatFit fit;
  MoffatParameters p = start;
  const double sky = std::max(skyVariance, 1e-12);
  const bool estimate = !perSignal;
  double k = perSignal.value_or(0);
  const double mostK = estimate ? MostPerSignal(window, start[kSky]) : 0;
  Normal last{};
  Columns columns;
  // With the gain known and the noise independent, no pass's models are read again: the weights
  // are the start's, and the errors the normal matrix's.
  columns.keepModels = estimate || window.mosaicNoise;
  // With the gain unknown, three weightings: the sky's alone, then with the star's own noise as
  // estimated from the last fit. With it known, one, whose star's noise is the start's profile's:
  // near enough the fitted one's that a second weighting by the fitted profile moved the centres by
  // a small part of their errors (on 400 stars a band of SNR, float, 16- and 8-bit, the scatter
  // over the Cramer-Rao bound the same to 0.006) for a ninth of the measurement's instructions.
  const int weightings = estimate ? 3 : 1;
  // The gain's estimate reads the last pass's model, and a mosaic's errors its columns.
  const bool untriedEnds = !estimate && !window.mosaicNoise;
  for (int weighting = 0; weighting < weightings; ++weighting) {
    const Tolerance& tolerance = weighting + 1 < weightings ? kForWeights : kFinal;
    const bool skyAlone = estimate && weighting == 0;
    const double kHere = skyAlone ? 0 : k;
    // The roots of the weights, fixed for the weighting: 1 / sqrt(sky + k * star), the star with
    // any brighter star's light taken off these pixels.
    std::vector<double> roots(window.values.size(), 1 / std::sqrt(sky));
    // The start's star weighs the first weighting, made by its first pass as it models the
    // pixels; the last fit's the later ones.
    const bool weighOnFirstPass = kHere > 0 && weighting == 0;
    if (kHere > 0 && !weighOnFirstPass) {
      const std::vector<double> star = StarModel(window, p, supersample, columns);
      for (std::size_t i = 0; i < star.size(); ++i) {
        roots[i] = VarianceAt(window, i, sky, kHere, star[i]);
      }
      InverseRootsOfAll(roots.data(), roots.data(), roots.size());
    }
    const WeightsOfThePass weigh{sky, kHere, roots};
    // From the second weighting on, the last pass's columns are of the present parameters.
    Normal n = columns.atFit ? Reweight(window, roots, columns)
                             : Accumulate(window, p, supersample, roots, columns, HUGE_VAL,
                                          weighOnFirstPass ? &weigh : nullptr);
    columns.atFit = true;
    double lastDecrease = HUGE_VAL;
    // The last step taken: the decrease the linear model foresaw for it, and its centre's share.
    double takenPredicted = 0, takenShare = 0;
    Damping damping;
    fit.converged = false;
    const int mostSteps = window.clippedCore ? kMostStepsOnWings : kMostSteps;
    for (int iteration = 0; iteration < mostSteps; ++iteration) {
      std::array<double, kParameters> step{};
      if (!DampedStep(n, damping.lambda, p[kBeta], step)) {
        damping.TurnedDown();
        if (damping.GivenUp()) break;
        continue;
      }
      // The last step left chi^2 flat, and this one would barely move the centre: settled,
      // without the pass over the pixels that would only confirm it.
      if (Settled(lastDecrease, step, tolerance)) {
        fit.converged = true;
        break;
      }
      MoffatParameters trial = p;
      for (int a = 0; a < kParameters; ++a) trial[a] += step[a];
      trial[kBeta] = std::clamp(trial[kBeta], kLeastBeta, kMostBeta);
      // Nearly Gauss-Newton, a step that the linearised model foresees lowering chi^2 by little
      // leaves the parameters within a standard error of their best; where it also moves the
      // centre by a small share of the centre's own error, the fit is as good as done, and
      // further passes would only refine the profile's shape, which the centre barely depends
      // on. On 400 stars a band, ending so before the last weighting and on steps of a tenth of
      // the error in the last, the scatter over the bound and the widths were the same to 0.003
      // with the gain known, to 0.001 with it estimated.
      const bool beforeLast = weighting + 1 < weightings;
      const UntriedEnd& end = beforeLast ? kWeightingEnd : kFitEnd;
      const double predicted = PredictedDecrease(n, damping.lambda, step);
      // The centre's errors at the step's start, factored once for the tests below that ask.
      std::optional<CentreErrorsOf> errorsHere;
      const auto centreErrors = [&]() -> const CentreErrorsOf& {
        if (!errorsHere) errorsHere = CentreErrors(n.matrix);
        return *errorsHere;
      };
      const bool nearlyDone = (beforeLast || untriedEnds) && damping.lambda < kUntriedDamping &&
                              predicted < end.decrease &&
                              CentreStepWithin(centreErrors(), step, end.centreShare);
      // Or, in the last weighting, where the step after the last one taken foresees having
      // little left to do.
      const bool convergent =
          !nearlyDone && untriedEnds && !beforeLast && damping.lambda < kUntriedDamping &&
          LeavesLittle(takenPredicted, predicted, kLeftDecrease) &&
          LeavesLittle(takenShare, CentreStepShare(centreErrors(), step), kLeftCentreShare);
      // A weighting before the last gives only the next one's weights and the gain's estimate,
      // which reads its columns: it ends where it is.
      if (nearlyDone && beforeLast) {
        fit.converged = true;
        break;
      }
      // The last ends with the step taken untried, a third fewer passes, where nothing after
      // the fit reads the columns, which stay those of the step's start.
      if ((nearlyDone || convergent) && untriedEnds && Admissible(trial)) {
        p = trial;
        columns.atFit = false;
        fit.converged = true;
        break;
      }
      if (!Admissible(trial)) {
        damping.TurnedDown();
        if (damping.GivenUp()) break;
        continue;
      }
      const Normal next = Accumulate(window, trial, supersample, roots, columns, n.chi2);
      columns.atFit = next.chi2 <= n.chi2;
      if (next.chi2 <= n.chi2) {
        const bool settled = Settled(n.chi2 - next.chi2, step, tolerance);
        lastDecrease = n.chi2 - next.chi2;
        if (untriedEnds) {
          takenPredicted = predicted;
          takenShare = CentreStepShare(centreErrors(), step);
        }
        damping.Taken(lastDecrease, predicted);
        p = trial;
        n = next;
        if (settled) {
          fit.converged = true;
          break;
        }
      } else {
        damping.TurnedDown();
        if (damping.GivenUp()) {
          fit.converged = true;  // no step improves: at the minimum to the last digits
          break;
        }
      }
    }
    last = n;
    if (estimate) {
      k = std::min(EstimatePerSignal(window, p, supersample, sky, columns, last.matrix), mostK);
    }
  }
  fit.parameters = p;
  fit.normal = last.matrix;
  fit.perSignal = k;
  const std::array<double, kParameters> variances =
      window.mosaicNoise && columns.atFit ? SandwichDiagonal(window, last.matrix, columns)
                                          : InverseDiagonal(last.matrix);
  for (int a = 0; a < kParameters; ++a)
    fit.standardErrors[a] = std::sqrt(std::max(0.0, variances[a]));
  return fit;
}

}  // namespace image
