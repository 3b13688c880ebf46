/*
 * Prepares the numbers the per-pixel model reads: constants derived once from the parameters, then
 * one row's samples in flat arrays. PixelFromSamples finds a pixel's samples by a running index,
 * so both must visit pixels and samples in the same order.
 */
#include "image/moffat_model.h"

#include <cmath>
#include <numbers>

#include "image/vector_math.h"

namespace image::moffat {

Profile ProfileOf(const MoffatParameters& p) {
  Profile profile{p, 0, 0, 0, std::exp2(1 / p[kBeta]) - 1, 0};
  profile.qa = profile.q * p[kA];
  profile.qb = profile.q * p[kB];
  profile.qc = profile.q * p[kC];
  // From dq/dbeta = -(q + 1) ln 2 / beta^2, divided by q; at beta = 2, q is 0.414 and this is
  // about -0.592.
  profile.qSlope = -(profile.q + 1) * std::numbers::ln2 / (p[kBeta] * p[kBeta] * profile.q);
  return profile;
}

void SampleRow(const FitWindow& w, const Profile& profile, int row, int s,
               const std::vector<bool>& chosen, RowSamples& out) {
  out.u.clear();
  const double py = w.top + row;
  const double x0 = profile.p[kX0], y0 = profile.p[kY0];
  for (int column = 0; column < w.width; ++column) {
    const std::size_t i = static_cast<std::size_t>(row * w.width + column);
    if (!chosen[i]) continue;
    const int side = w.Samples(i, s);
    const double px = w.left + column;
    // Appends side * side values, x fastest, matching the reader's stride.
    for (int j = 0; j < side; ++j) {
      const double dy = py + Offset(j, side) - y0;
      for (int k = 0; k < side; ++k) {
        out.u.push_back(FormPlusOne(profile, px + Offset(k, side) - x0, dy));
      }
    }
  }
  const std::size_t n = out.u.size();
  out.logU.resize(n);
  out.powerOver.resize(n);
  LogOfAll(out.u.data(), out.logU.data(), n);
  const double exponent = -(profile.p[kBeta] + 1);
  // Holds exponents until ExpOfAll overwrites them in place.
  for (std::size_t k = 0; k < n; ++k) out.powerOver[k] = exponent * out.logU[k];
  ExpOfAll(out.powerOver.data(), out.powerOver.data(), n);
}

}  // namespace image::moffat
