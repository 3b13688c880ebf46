#include "image/detail/celestial_rotation.h"

#include <array>
#include <cmath>

namespace image::detail {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

constexpr double kDegree = M_PI / 180;
constexpr double kArcsecond = kDegree / 3600;

Matrix Product(const Matrix& a, const Matrix& b) {
  Matrix p{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) p[i][j] += a[i][k] * b[k][j];
    }
  }
  return p;
}

Matrix Transposed(const Matrix& m) {
  Matrix t{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) t[i][j] = m[j][i];
  }
  return t;
}

// Rotations of the frame about its Z and Y axes.
Matrix AboutZ(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}
Matrix AboutY(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}

// The IAU 1976 precession (Lieske 1977) from J2000 to the mean equator and equinox of the epoch.
Matrix PrecessionFromJ2000(double epoch) {
  const double t = (epoch - 2000) / 100;
  const double zeta = (2306.2181 + (0.30188 + 0.017998 * t) * t) * t * kArcsecond;
  const double z = (2306.2181 + (1.09468 + 0.018203 * t) * t) * t * kArcsecond;
  const double theta = (2004.3109 - (0.42665 + 0.041833 * t) * t) * t * kArcsecond;
  return Product(AboutZ(-z), Product(AboutY(theta), AboutZ(-zeta)));
}

// FK4 B1950 to FK5 J2000 for positions (Standish 1982, the rotation of the full transformation).
constexpr Matrix kFk4ToFk5 = {{{0.9999256782, -0.0111820611, -0.0048579477},
                               {0.0111820610, 0.9999374784, -0.0000271765},
                               {0.0048579479, -0.0000271474, 0.9999881997}}};

double Degrees(double radians) { return radians / kDegree; }

}  // namespace

std::optional<PoleChange> ToIcrs(std::string_view system, double equinox) {
  if (!(equinox >= 1800 && equinox <= 2200)) return std::nullopt;
  Matrix toIcrs;
  if (system == "FK5") {
    toIcrs = Transposed(PrecessionFromJ2000(equinox));
  } else if (system == "FK4" || system == "FK4-NO-E") {
    // Within FK4 to B1950 first; Newcomb's precession and IAU 1976's differ by 1" a century.
    const Matrix toB1950 =
        Product(PrecessionFromJ2000(1950), Transposed(PrecessionFromJ2000(equinox)));
    toIcrs = Product(kFk4ToFk5, toB1950);
  } else {
    return std::nullopt;
  }
  // The old pole, (0, 0, 1), in the new frame is the third column; the new pole in the old frame
  // the third row.
  const Matrix& m = toIcrs;
  return PoleChange{Degrees(std::atan2(m[1][2], m[0][2])), Degrees(std::asin(m[2][2])),
                    Degrees(std::atan2(m[2][1], m[2][0]))};
}

}  // namespace image::detail
