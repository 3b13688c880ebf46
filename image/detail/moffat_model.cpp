#include "image/detail/moffat_model.h"

#include <cmath>
#include <numbers>

#include "image/detail/vector_math.h"

namespace image::moffat {

Profile ProfileOf(const MoffatParameters& p) {
  Profile profile{p, 0, 0, 0, std::exp2(1 / p[kBeta]) - 1, 0};
  profile.qa = profile.q * p[kA];
  profile.qb = profile.q * p[kB];
  profile.qc = profile.q * p[kC];
  profile.qSlope = -(profile.q + 1) * std::numbers::ln2 / (p[kBeta] * p[kBeta] * profile.q);
  return profile;
}

void SampleRow(const FitWindow& w, const Profile& profile, int row, int s, const PixelMarks& chosen,
               RowSamples& out) {
  // Room for the row's samples at most, so that the loop below writes without checking for it;
  // the arrays only grow, and are not filled again for each row.
  const std::size_t most =
      static_cast<std::size_t>(w.width) * static_cast<std::size_t>(s) * static_cast<std::size_t>(s);
  if (out.u.size() < most) {
    out.u.resize(most);
    out.logU.resize(most);
    out.powerOver.resize(most);
  }
  // The offsets of the two sides a row can have, computed once rather than a division a sample.
  std::vector<double>& offsets = out.offsets;
  offsets.resize(static_cast<std::size_t>(s));
  for (int k = 0; k < s; ++k) offsets[static_cast<std::size_t>(k)] = Offset(k, s);
  const double centreOffset = Offset(0, 1);
  const double py = w.top + row;
  const double x0 = profile.p[kX0], y0 = profile.p[kY0];
  std::size_t n = 0;
  const double centreDy = py + centreOffset - y0;
  for (int column = 0; column < w.width; ++column) {
    const std::size_t i = static_cast<std::size_t>(row * w.width + column);
    if (!chosen[i]) continue;
    const int side = w.Samples(i, s);
    const double px = w.left + column;
    // Most pixels take their centre alone: without the loops over samples.
    if (side == 1) {
      out.u[n++] = FormPlusOne(profile, px + centreOffset - x0, centreDy);
      continue;
    }
    const double* along = offsets.data();
    for (int j = 0; j < side; ++j) {
      const double dy = py + along[j] - y0;
      for (int k = 0; k < side; ++k) out.u[n++] = FormPlusOne(profile, px + along[k] - x0, dy);
    }
  }
  LogOfAll(out.u.data(), out.logU.data(), n);
  const double exponent = -(profile.p[kBeta] + 1);
  for (std::size_t k = 0; k < n; ++k) out.powerOver[k] = exponent * out.logU[k];
  ExpOfAll(out.powerOver.data(), out.powerOver.data(), n);
}

}  // namespace image::moffat
