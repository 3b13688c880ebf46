// How close the star measurement comes to the Cramer-Rao bound, band by band of SNR, beside SEP's
// windowed centre on the same stars: fresh synthetic stars (FWHM 1.9 to 6 px, Moffat beta 2.5 to
// 4.5, half of them elliptical, each on a sky with a gradient, clicked up to 2 px off) on float,
// 16-bit and 8-bit data and behind a colour mosaic; then stars whose profile the fit's Moffat does
// not match, and undersampled stars (FWHM 0.9 to 1.9 px). Also the misses (no centre within 2 px of
// the truth), SEP's being its extraction's at Source Extractor's defaults: once for its source
// nearest the truth, which only a test knows, and once for its source nearest the click within the
// same 10 px our search takes, as a program using SEP for a click would have it; then the FWHM
// measured over the true one. Each ratio comes with its standard error over the stars drawn (a
// ratio estimator's): with a few hundred stars a row it is some 0.03, so a cell a little above
// another may be chance. Last, our errors' scatter over the errors we reported for them.
//
//   accuracy_against_sep [stars a row] [seed] [rows whose name starts so] [misses]
//
// With "misses", each star we missed is told on the standard error: its truth, the click, what we
// measured (and whether we took another peak for a separate star beside it), and SEP's answer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/image/sep_reference.h"
#include "image/detail/luminance.h"
#include "image/measure_star.h"
#include "tests/image/synthetic_star.h"

namespace {

enum class Data { kFloat, k16Bit, k8Bit, kMosaic };

struct Row {
  Data data;
  const char* name;
  double betaLow, betaHigh;
  double fwhmLow = 1.9, fwhmHigh = 6;  // pixels
};

// 8-bit data: 8 electrons a unit, so that the sky's noise is still some 3 units.
constexpr double k8BitGain = 8;

// A flux that gives the star about `snr` within 1.5 FWHM on this sky, with gain 1.
double FluxFor(double snr, double fwhm, const synthetic::Sky& sky) {
  const double aperture = M_PI * std::pow(1.5 * fwhm, 2);
  const double background = aperture * (sky.level + sky.readNoise * sky.readNoise);
  return (snr * snr + std::sqrt(std::pow(snr, 4) + 4 * snr * snr * background)) / 2 / 0.8;
}

// The data as the kind stores it; false where the star's core would clip it.
bool Store(image::Image& field, Data data) {
  if (data == Data::kFloat || data == Data::kMosaic) return true;
  const double per = data == Data::k8Bit ? k8BitGain : 1;
  const double top = data == Data::k8Bit ? 255 : 65535;
  bool clipped = false;
  for (float& v : field.pixels) {
    const double stored = std::round(v / per);
    clipped = clipped || stored >= top;
    v = static_cast<float>(std::clamp(stored, 0.0, top));
  }
  field.minimum = *std::min_element(field.pixels.begin(), field.pixels.end());
  field.maximum = *std::max_element(field.pixels.begin(), field.pixels.end());
  field.integerValued = true;
  return !clipped;
}

struct Sums {
  int stars = 0, oursMissed = 0, sepMissed = 0, sepFromClickMissed = 0, both = 0;
  double ours = 0, sep = 0, bound = 0;  // squared errors over the stars both measured
  std::vector<double> oursSquared, sepSquared, boundSquared;  // the same, star by star
  double fwhmRatio = 0;
  int fwhmCount = 0;
  double scatter = 0, reported = 0;  // our squared errors, and the squares of the errors we gave
};

// The standard error of sqrt(sum errors / sum bounds) over the stars drawn.
double StandardError(const std::vector<double>& errors, const std::vector<double>& bounds) {
  const std::size_t n = errors.size();
  if (n < 2) return 0;
  double e = 0, b = 0;
  for (std::size_t i = 0; i < n; ++i) e += errors[i], b += bounds[i];
  const double squared = e / b;
  double spread = 0;
  for (std::size_t i = 0; i < n; ++i) spread += std::pow(errors[i] - squared * bounds[i], 2);
  const double meanBound = b / static_cast<double>(n);
  const double ofSquared = std::sqrt(spread / static_cast<double>(n * (n - 1))) / meanBound;
  return ofSquared / (2 * std::sqrt(squared));
}

}  // namespace

int main(int argc, char** argv) {
  const int perRow = argc > 1 ? std::atoi(argv[1]) : 120;
  std::mt19937_64 random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1);
  std::uniform_real_distribution<double> unit(0, 1);
  const synthetic::Sky sky;
  constexpr int kSize = 64;
  const Row rows[] = {
      {Data::kFloat, "float", 2.5, 4.5},
      {Data::k16Bit, "16-bit", 2.5, 4.5},
      {Data::k8Bit, "8-bit", 2.5, 4.5},
      {Data::kMosaic, "mosaic", 2.5, 4.5},
      {Data::kFloat, "beta 1.6 (wide wings)", 1.6, 1.6},
      {Data::kFloat, "beta 30 (Gaussian)", 30, 30},
      // As through a camera lens or with large pixels: the profile bends within a pixel.
      {Data::kFloat, "undersampled float", 2.5, 4.5, 0.9, 1.9},
      {Data::k16Bit, "undersampled 16-bit", 2.5, 4.5, 0.9, 1.9},
      {Data::kMosaic, "undersampled mosaic", 2.5, 4.5, 0.9, 1.9},
  };
  const std::string only = argc > 3 ? argv[3] : "";
  const bool listMisses = argc > 4 && std::string(argv[4]) == "misses";
  const double bands[][2] = {{5, 10}, {10, 20}, {20, 50}, {50, 200}, {200, 1000}};
  std::printf("%-22s %-9s %5s %7s %7s %9s   %-14s %-14s %-9s %s\n", "data", "SNR", "stars",
              "missed", "SEP", "SEP@click", "RMS/CRB", "SEP", "FWHM/true", "RMS/error");
  for (const Row& row : rows) {
    if (std::string(row.name).rfind(only, 0) != 0) continue;
    for (const auto& band : bands) {
      Sums s;
      for (int n = 0; n < perRow; ++n) {
        synthetic::Star star;
        star.x = kSize / 2 + unit(random) - 0.5;
        star.y = kSize / 2 + unit(random) - 0.5;
        star.fwhm = row.fwhmLow + (row.fwhmHigh - row.fwhmLow) * unit(random);
        star.beta = row.betaLow + (row.betaHigh - row.betaLow) * unit(random);
        star.axisRatio = n % 2 ? 1 : 0.75 + 0.2 * unit(random);
        star.angle = M_PI * unit(random);
        star.flux = FluxFor(band[0] + (band[1] - band[0]) * unit(random), star.fwhm, sky);
        const synthetic::Filters filters =
            row.data == Data::kMosaic ? synthetic::kDaylightMosaic : synthetic::Filters{};
        image::Image field = synthetic::Field(kSize, kSize, {star}, sky, random, true, filters);
        if (row.data == Data::kMosaic) image::MosaicLuminance(field);
        if (!Store(field, row.data)) continue;  // clipped: a saturated star, not this table's
        ++s.stars;
        const double clickX = star.x + 4 * unit(random) - 2, clickY = star.y + 4 * unit(random) - 2;
        const std::optional<double> gain =
            row.data == Data::kMosaic
                ? std::nullopt
                : std::optional<double>(row.data == Data::k8Bit ? k8BitGain : 1);
        const image::StarMeasurement m =
            image::MeasureStar(image::ViewOf(field), clickX, clickY, 10, std::nullopt, gain);
        const bool oursFound =
            m.error == image::MeasureError::kNone && std::hypot(m.x - star.x, m.y - star.y) <= 2;
        const reference::SepStamp stamp = reference::Subtracted(field);
        const double trueFwhm = star.fwhm * std::sqrt(star.axisRatio);
        std::optional<reference::SepSource> sep = reference::Detected(stamp, star.x, star.y, 2);
        if (sep) sep = reference::Windowed(stamp, *sep, trueFwhm);
        const bool sepFound = sep && std::hypot(sep->x - star.x, sep->y - star.y) <= 2;
        std::optional<reference::SepSource> fromClick =
            reference::Detected(stamp, clickX, clickY, 10);
        if (fromClick) fromClick = reference::Windowed(stamp, *fromClick, trueFwhm);
        s.sepFromClickMissed +=
            !fromClick || std::hypot(fromClick->x - star.x, fromClick->y - star.y) > 2;
        s.oursMissed += !oursFound;
        if (!oursFound && listMisses) {
          std::fprintf(stderr,
                       "missed, SNR %g-%g: true %.2f, %.2f FWHM %.2f beta %.2f axes %.2f; click "
                       "%.2f, %.2f; ours %.2f, %.2f FWHM %.2f SNR %.1f%s%s%s; SEP from the click ",
                       band[0], band[1], star.x, star.y, star.fwhm, star.beta, star.axisRatio,
                       clickX, clickY, m.x, m.y, m.fwhm, m.snr,
                       m.error != image::MeasureError::kNone ? " no star" : "",
                       m.centreOfLight ? " centre of light" : "", m.blended ? " blended" : "");
          if (fromClick) {
            std::fprintf(stderr, "%.2f, %.2f\n", fromClick->x, fromClick->y);
          } else {
            std::fprintf(stderr, "none\n");
          }
        }
        s.sepMissed += !sepFound;
        if (oursFound) {
          s.fwhmRatio += m.fwhm / trueFwhm;
          ++s.fwhmCount;
          s.scatter += std::pow(m.x - star.x, 2) + std::pow(m.y - star.y, 2);
          s.reported += m.xError * m.xError + m.yError * m.yError;
        }
        if (!oursFound || !sepFound) continue;
        const synthetic::Bound bound =
            synthetic::CramerRao(star, sky, kSize / 2.0, kSize / 2.0,
                                 std::clamp(static_cast<int>(3 * star.fwhm), 6, 12), filters);
        ++s.both;
        s.oursSquared.push_back(std::pow(m.x - star.x, 2) + std::pow(m.y - star.y, 2));
        s.sepSquared.push_back(std::pow(sep->x - star.x, 2) + std::pow(sep->y - star.y, 2));
        s.boundSquared.push_back(bound.x * bound.x + bound.y * bound.y);
        s.ours += s.oursSquared.back();
        s.sep += s.sepSquared.back();
        s.bound += s.boundSquared.back();
      }
      const std::string snr = std::to_string(static_cast<int>(band[0])) + "-" +
                              std::to_string(static_cast<int>(band[1]));
      if (s.both == 0) {
        std::printf("%-22s %-9s %5d %7d %7d %9d   (too few measured by both)\n", row.name,
                    snr.c_str(), s.stars, s.oursMissed, s.sepMissed, s.sepFromClickMissed);
        continue;
      }
      std::printf("%-22s %-9s %5d %7d %7d %9d   %.3f ± %.3f  %.3f ± %.3f  %-9.3f %.3f\n", row.name,
                  snr.c_str(), s.stars, s.oursMissed, s.sepMissed, s.sepFromClickMissed,
                  std::sqrt(s.ours / s.bound), StandardError(s.oursSquared, s.boundSquared),
                  std::sqrt(s.sep / s.bound), StandardError(s.sepSquared, s.boundSquared),
                  s.fwhmRatio / std::max(1, s.fwhmCount), std::sqrt(s.scatter / s.reported));
    }
  }
  return 0;
}
