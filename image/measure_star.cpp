// Finding the star near the click, its sky, and its centre: the brightest smoothed peak within
// the search radius, a clipped annulus for the sky, then the profile fit seeded by the peak.
#include "image/measure_star.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calculation/plain_number.h"
#include "image/detail/background.h"
#include "image/detail/detection.h"
#include "image/detail/moffat_fit.h"
#include "image/detail/neighbour_peaks.h"
#include "image/detail/smoothed_box.h"

namespace image {

namespace {

struct Peak {
  int x = 0, y = 0;
  double smoothed = -HUGE_VAL;
};

// The brightest peak of the 3 x 3 mean within the search radius: a star, not a hot pixel.
Peak BrightestWithin(const ImageView& image, double cx, double cy, double radius) {
  Peak best;
  const PixelBox box = BoxAround(image, cx, cy, radius);
  if (box.left > box.right || box.top > box.bottom) return best;
  const SmoothedBox smoothed(image, box);
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
      const double value = smoothed.At(x, y);
      if (value > best.smoothed) best = {x, y, value};
    }
  }
  return best;
}

// The brightest pixel of the 3 x 3 around a smoothed peak.
Peak RawPeak(const ImageView& image, const Peak& around) {
  Peak best{around.x, around.y, -HUGE_VAL};
  for (int y = std::max(1, around.y - 1); y <= std::min(image.height, around.y + 1); ++y) {
    for (int x = std::max(1, around.x - 1); x <= std::min(image.width, around.x + 1); ++x) {
      const float value = image.At(x, y);
      if (!std::isnan(value) && value > best.smoothed) best = {x, y, value};
    }
  }
  return best;
}

// The pixels above `half` joined to the peak through pixels above it, within `reach`: the star's
// own core, without a brighter neighbour's that happens to lie near.
std::vector<std::pair<int, int>> CoreAbove(const ImageView& image, const Peak& peak, double half,
                                           int reach) {
  const int side = 2 * reach + 1;
  std::vector<char> seen(static_cast<std::size_t>(side) * side, 0);
  std::vector<std::pair<int, int>> core;
  if (!(image.At(peak.x, peak.y) > half)) return core;
  core.push_back({peak.x, peak.y});
  seen[static_cast<std::size_t>(reach) * side + reach] = 1;
  for (std::size_t next = 0; next < core.size(); ++next) {
    const auto [x, y] = core[next];
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int nx = x + dx, ny = y + dy;
      if (nx < 1 || ny < 1 || nx > image.width || ny > image.height ||
          std::abs(nx - peak.x) > reach || std::abs(ny - peak.y) > reach) {
        continue;
      }
      char& mark =
          seen[static_cast<std::size_t>(ny - peak.y + reach) * side + (nx - peak.x + reach)];
      if (mark || !(image.At(nx, ny) > half)) continue;
      mark = 1;
      core.push_back({nx, ny});
    }
  }
  return core;
}

// 2 sqrt(area / pi) of the pixels above half the peak near it: a first width. Noise fragments a
// faint star's core, so every such pixel counts here, joined or not; but only within reach of the
// joined core, so that a brighter neighbour's core further off does not widen this star.
double HalfMaximumWidth(const ImageView& image, const Peak& peak, double sky) {
  const double half = sky + (peak.smoothed - sky) / 2;
  constexpr int kReach = 12;
  const double coreRadius = std::sqrt(
      static_cast<double>(CoreAbove(image, peak, half, kReach).size()) / std::numbers::pi);
  const double reach = std::min<double>(kReach, 2 * coreRadius + 3);
  const int box = static_cast<int>(reach);
  int count = 0;
  for (int y = std::max(1, peak.y - box); y <= std::min(image.height, peak.y + box); ++y) {
    for (int x = std::max(1, peak.x - box); x <= std::min(image.width, peak.x + box); ++x) {
      const int dx = x - peak.x, dy = y - peak.y;
      if (dx * dx + dy * dy <= reach * reach && image.At(x, y) > half) ++count;
    }
  }
  return std::max(1.0, 2 * std::sqrt(count / std::numbers::pi));
}

struct Centroid {
  double x, y;
};

// The centre of light above the sky, over the core above half the peak within `reach`.
Centroid HalfMaximumCentroid(const ImageView& image, const Peak& peak, double sky, double half,
                             int reach) {
  double sx = 0, sy = 0, s = 0;
  for (const auto& [x, y] : CoreAbove(image, peak, half, reach)) {
    const double value = image.At(x, y);
    sx += (value - sky) * x;
    sy += (value - sky) * y;
    s += value - sky;
  }
  if (s <= 0) return {static_cast<double>(peak.x), static_cast<double>(peak.y)};
  return {sx / s, sy / s};
}

}  // namespace

const char* MeasureErrorText(MeasureError error) {
  switch (error) {
    case MeasureError::kNone:
      return "nessun errore";
    case MeasureError::kOutsideImage:
      return "il punto è fuori dall'immagine";
    case MeasureError::kNoStar: {
      static const std::string text =
          "nulla supera di " + FixedText(kDetectionSigmas, 0) + " sigma il fondo cielo";
      return text.c_str();
    }
  }
  return "errore sconosciuto";
}

namespace {

// The stages of a measurement, in order; each reads what the ones before found.

// The star the click finds: the brightest smoothed peak within the radius, if it stands out of
// the sky around it.
struct Found {
  Peak smoothed;  // of the 3 x 3 mean
  Peak peak;      // its brightest pixel
  LocalSky sky;   // the annulus around the peak, before the star's width is known
};
std::optional<Found> FindStar(const ImageView& image, double x, double y, double radius,
                              StarMeasurement& m) {
  Found found;
  found.smoothed = BrightestWithin(image, x, y, radius);
  found.sky = MeasureLocalSky(image, found.smoothed.x, found.smoothed.y, 12, 24);
  m.background = found.sky.level;
  m.noise = found.sky.noise;
  if (!std::isfinite(found.smoothed.smoothed) ||
      !StandsOut(found.smoothed.smoothed - found.sky.level, found.sky.noise, found.sky.pixels)) {
    return std::nullopt;
  }
  found.peak = RawPeak(image, found.smoothed);
  return found;
}

// The pixels to fit around the peak, and whether the image's edge cut them.
struct Window {
  FitWindow fit;
  int right = 0, bottom = 0;
  int half = 0;  // half its side, pixels
};
Window WindowAround(const ImageView& image, const Peak& peak, double firstWidth,
                    StarMeasurement& m) {
  Window w;
  w.half = std::clamp(static_cast<int>(std::ceil(2 * firstWidth)) + 1, 4, 16);
  w.fit.left = std::max(1, peak.x - w.half);
  w.fit.top = std::max(1, peak.y - w.half);
  w.right = std::min(image.width, peak.x + w.half);
  w.bottom = std::min(image.height, peak.y + w.half);
  m.nearEdge = w.fit.left != peak.x - w.half || w.fit.top != peak.y - w.half ||
               w.right != peak.x + w.half || w.bottom != peak.y + w.half;
  w.fit.width = w.right - w.fit.left + 1;
  w.fit.height = w.bottom - w.fit.top + 1;
  w.fit.mosaicNoise = image.mosaicLuminance;
  return w;
}

// The level where the response stops being linear: the header's, or the data's maximum where
// the core is flat on it over two pixels or more; infinite where neither holds.
double SaturationLevel(const ImageView& image, const Window& w, std::optional<double> saturation) {
  if (saturation) return *saturation;
  int atMaximum = 0;
  for (int j = w.fit.top; j <= w.bottom; ++j) {
    for (int i = w.fit.left; i <= w.right; ++i) atMaximum += image.At(i, j) >= image.maximum;
  }
  return atMaximum >= 2 ? image.maximum : HUGE_VAL;
}

// The window's values, and which of them the fit takes: near the saturation level the response
// is no longer linear, and a pixel nearer another star than this one carries that star's wing.
int FillWindow(const ImageView& image, Window& w, const Peak& peak, const Centroid& seed,
               double firstWidth, double cut, const std::vector<NeighbourPeak>& neighbours) {
  auto nearerANeighbour = [&](int i, int j) {
    const double own = std::pow(i - seed.x, 2) + std::pow(j - seed.y, 2);
    return std::any_of(neighbours.begin(), neighbours.end(), [&](const NeighbourPeak& other) {
      return (i - other.x) * (i - other.x) + (j - other.y) * (j - other.y) < own;
    });
  };
  const double fineRadius = firstWidth + 0.5;
  int included = 0;
  for (int j = w.fit.top; j <= w.bottom; ++j) {
    for (int i = w.fit.left; i <= w.right; ++i) {
      const float value = image.At(i, j);
      const bool use = !std::isnan(value) && value < cut && !nearerANeighbour(i, j);
      w.fit.values.push_back(value);
      w.fit.included.push_back(use);
      const int dx = i - peak.x, dy = j - peak.y;
      w.fit.fine.push_back(dx * dx + dy * dy <= fineRadius * fineRadius);
      included += use;
    }
  }
  return included;
}

// The profile fit, or where it found no centre (it wandered off its seed or off its pixels), the
// centre of light of the core: what a saturated star with no usable wings still gives.
// `perSignal`: 1 / gain where the gain is known; the fit estimates it otherwise.
double FitProfile(const Window& w, const Centroid& seed, const Peak& peak, const LocalSky& sky,
                  double firstWidth, int included, std::optional<double> perSignal,
                  StarMeasurement& m) {
  MoffatParameters start{};
  start[kX0] = seed.x;
  start[kY0] = seed.y;
  start[kAmplitude] =
      std::max(peak.smoothed - sky.level, std::max(sky.noise, 1e-12)) * (m.saturated ? 3 : 1);
  start[kSky] = sky.level;
  start[kBeta] = 3;
  start[kA] = start[kC] = 1 / std::pow(firstWidth / 2, 2);  // half width at half maximum
  const int supersample = firstWidth < 2.5 ? 3 : firstWidth < 4 ? 2 : 1;
  MoffatFit fit;
  if (included > kParameters + 4) {
    fit = FitMoffat(w.fit, start, supersample, sky.noise * sky.noise, perSignal);
  }
  const double fx = fit.parameters[kX0], fy = fit.parameters[kY0];
  const bool plausible = fit.converged && std::hypot(fx - seed.x, fy - seed.y) < firstWidth + 1 &&
                         fx >= w.fit.left - 0.5 && fx <= w.right + 0.5 && fy >= w.fit.top - 0.5 &&
                         fy <= w.bottom + 0.5 && std::isfinite(MoffatFwhm(fit.parameters));
  if (plausible) {
    m.x = fx;
    m.y = fy;
    m.xError = fit.standardErrors[kX0];
    m.yError = fit.standardErrors[kY0];
    m.fwhm = MoffatFwhm(fit.parameters);
    m.peak = m.saturated ? peak.smoothed - sky.level : fit.parameters[kAmplitude];
    m.profileFlux = MoffatFlux(fit.parameters);
  } else {
    m.x = seed.x;
    m.y = seed.y;
    m.fwhm = firstWidth;
    m.peak = peak.smoothed - sky.level;
    m.xError = m.yError = firstWidth / 2;
  }
  return perSignal.value_or(fit.perSignal);
}

// The flux within 1.5 FWHM against its noise: the sky's over the aperture, and the star's own.
void MeasureFlux(const ImageView& image, const LocalSky& sky, double perSignal,
                 StarMeasurement& m) {
  const double aperture = 1.5 * std::max(m.fwhm, 1.0);
  double flux = 0;
  int count = 0;
  const PixelBox box = BoxAround(image, m.x, m.y, aperture);
  for (int j = box.top; j <= box.bottom; ++j) {
    for (int i = box.left; i <= box.right; ++i) {
      const double dx = i - m.x, dy = j - m.y;
      if (dx * dx + dy * dy > aperture * aperture || std::isnan(image.At(i, j))) continue;
      flux += image.At(i, j) - sky.level;
      ++count;
    }
  }
  const double starVariance = std::max(flux, 0.0) * perSignal;
  m.flux = flux;
  m.snr = flux / std::sqrt(count * sky.noise * sky.noise + starVariance + 1e-30);
}

}  // namespace

StarMeasurement MeasureStar(const ImageView& image, double x, double y, double searchRadius,
                            std::optional<double> saturation, std::optional<double> gain) {
  StarMeasurement m;
  if (!(x >= 0.5 && x < image.width + 0.5 && y >= 0.5 && y < image.height + 0.5)) {
    m.error = MeasureError::kOutsideImage;
    return m;
  }
  const double radius =
      std::max(kLeastSearchRadius, std::isfinite(searchRadius) ? searchRadius : 0.0);
  const std::optional<Found> found = FindStar(image, x, y, radius, m);
  if (!found) {
    m.error = MeasureError::kNoStar;
    return m;
  }
  const Peak& peak = found->peak;
  const double firstWidth = HalfMaximumWidth(image, peak, found->sky.level);
  // The sky again, outside the star now that its width is known.
  const double inner = std::max(3 * firstWidth, 8.0);
  const LocalSky outer =
      MeasureLocalSky(image, peak.x, peak.y, inner, inner + std::max(3 * firstWidth, 10.0));
  const LocalSky& sky = outer.pixels >= 10 ? outer : found->sky;
  m.background = sky.level;
  m.noise = sky.noise;

  Window window = WindowAround(image, peak, firstWidth, m);
  const double level = SaturationLevel(image, window, saturation);
  m.saturated = peak.smoothed >= level;
  const double halfLevel = sky.level + (peak.smoothed - sky.level) / 2;
  const Centroid seed = HalfMaximumCentroid(image, peak, sky.level, halfLevel, window.half);
  const std::optional<double> perSignal = gain ? std::optional<double>(1 / *gain) : std::nullopt;
  // The star's own noise counts in the neighbours' threshold only where the gain is known:
  // estimated from the residuals, it is inflated by the very blend it is to find.
  const PeakNoise peakNoise = {sky.level, sky.noise, perSignal.value_or(0)};
  // Peaks whose share of the window may reach into it: those within twice its half side.
  int searched = 2 * window.half;
  std::vector<NeighbourPeak> neighbours = SeparatePeaks(image, peak.x, peak.y, searched, peakNoise);
  const double cut = std::isfinite(level) ? level - 0.02 * (level - sky.level) : HUGE_VAL;
  const int included = FillWindow(image, window, peak, seed, firstWidth, cut, neighbours);
  const double perUnit = FitProfile(window, seed, peak, sky, firstWidth, included, perSignal, m);
  MeasureFlux(image, sky, perUnit, m);

  // Another separate peak within about 2 FWHM: for a saturated star the fitted one, since the
  // width at half its clipped top is the width of the clipped area.
  const double reach = 2 * (m.saturated ? m.fwhm : std::max(m.fwhm, firstWidth)) + 1;
  if (reach > searched) {
    searched = static_cast<int>(std::ceil(reach));
    neighbours = SeparatePeaks(image, peak.x, peak.y, searched, peakNoise);
  }
  m.blended = !neighbours.empty() && neighbours.front().distance <= reach;
  return m;
}

StarMeasurement MeasureStar(const Image& image, double x, double y, double searchRadius) {
  return MeasureStar(ViewOf(image), x, y, searchRadius, image.facts.saturation, image.facts.gain);
}

}  // namespace image
