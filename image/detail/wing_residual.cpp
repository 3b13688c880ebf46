#include "image/detail/wing_residual.h"

#include <cmath>

#include "image/detail/moffat_model.h"

namespace image {

namespace {

// The profile's light in pixel (x, y): the mean over 3 x 3 points of it, as the wing curves
// within one (the middle alone is off by a twenty-fourth of the curvature); or over `side` x
// `side` points.
double LightInPixel(const moffat::Profile& f, int x, int y, int side = 3) {
  const MoffatParameters& p = f.p;
  double sum = 0;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      const double dx = x + moffat::Offset(i, side) - p[kX0];
      const double dy = y + moffat::Offset(j, side) - p[kY0];
      sum += std::pow(moffat::FormPlusOne(f, dx, dy), -p[kBeta]);
    }
  }
  return p[kAmplitude] * sum / (side * side);
}

}  // namespace

double StarLightInPixel(const MoffatParameters& profile, int x, int y) {
  return LightInPixel(moffat::ProfileOf(profile), x, y);
}

// Beyond this many FWHM from the profile's centre a pixel's middle is within half a per cent of its
// light, of a light some ten thousandth of the peak's, and the middle alone is taken: a box about a
// click holds some 14000 pixels, and their 3 x 3 points took 2 ms.
constexpr double kFineFwhm = 5;

WithoutStar::WithoutStar(const ImageView& image, const PixelBox& box,
                         const MoffatParameters& profile, double masked)
    : light(image, box,
            [f = moffat::ProfileOf(profile), fine = kFineFwhm * MoffatFwhm(profile)](int x, int y,
                                                                                     float) {
              const double dx = x - f.p[kX0], dy = y - f.p[kY0];
              return static_cast<float>(
                  LightInPixel(f, x, y, dx * dx + dy * dy < fine * fine ? 3 : 1));
            }),
      left(image, box, [&](int x, int y, float value) {
        const auto [i, j] = light.FromImage(x, y);
        const double taken = light.View().At(static_cast<int>(i), static_cast<int>(j));
        return taken >= masked ? NAN : static_cast<float>(value - taken);
      }) {}

}  // namespace image
