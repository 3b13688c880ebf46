#include "image/detail/wing_residual.h"

#include <cmath>

#include "image/detail/moffat_model.h"

namespace image {

namespace {

// The profile's light in pixel (x, y): the mean over 3 x 3 points of it, as the wing curves
// within one (the middle alone is off by a twenty-fourth of the curvature).
double LightInPixel(const moffat::Profile& f, int x, int y) {
  const MoffatParameters& p = f.p;
  constexpr int kSide = 3;
  double sum = 0;
  for (int j = 0; j < kSide; ++j) {
    for (int i = 0; i < kSide; ++i) {
      const double dx = x + moffat::Offset(i, kSide) - p[kX0];
      const double dy = y + moffat::Offset(j, kSide) - p[kY0];
      sum += std::pow(moffat::FormPlusOne(f, dx, dy), -p[kBeta]);
    }
  }
  return p[kAmplitude] * sum / (kSide * kSide);
}

}  // namespace

double StarLightInPixel(const MoffatParameters& profile, int x, int y) {
  return LightInPixel(moffat::ProfileOf(profile), x, y);
}

WithoutStar::WithoutStar(const ImageView& image, const PixelBox& box,
                         const MoffatParameters& profile, double masked)
    : light(image, box,
            [f = moffat::ProfileOf(profile)](int x, int y, float) {
              return static_cast<float>(LightInPixel(f, x, y));
            }),
      left(image, box, [&](int x, int y, float value) {
        const auto [i, j] = light.FromImage(x, y);
        const double taken = light.View().At(static_cast<int>(i), static_cast<int>(j));
        return taken >= masked ? NAN : static_cast<float>(value - taken);
      }) {}

}  // namespace image
