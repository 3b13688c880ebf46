// Finding the star near the click, its sky, and its centre: the brightest smoothed peak within
// the search radius, a clipped annulus for the sky, then the profile fit seeded by the peak, and
// for a faint star the windowed centre from the fit's; then, beside a much brighter star,
// the faint star on its wing (star_on_a_wing.h).
#include "image/measure_star.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "calculation/plain_number.h"
#include "image/detail/background.h"
#include "image/detail/clipped_top.h"
#include "image/detail/detection.h"
#include "image/detail/flat_top.h"
#include "image/detail/joined_places.h"
#include "image/detail/lone_pixel.h"
#include "image/detail/luminance.h"
#include "image/detail/measure_aimed.h"
#include "image/detail/moffat_fit.h"
#include "image/detail/neighbour_peaks.h"
#include "image/detail/photon_noise.h"
#include "image/detail/smoothed_box.h"
#include "image/detail/star_on_a_wing.h"

namespace image {

namespace {

struct Peak {
  int x = 0, y = 0;
  double smoothed = -HUGE_VAL;
  // Where the mean alone does not stand out of the sky around the click: under other filters.
  OtherScales scales{};
};

struct SkyRing {
  double inner = kSkyInner, outer = kSkyOuter;
};

// Whether a peak stands out of `sky` around it, under the 3 x 3 mean or the other filters. The 5 x
// 5 mean's margin is five of its noises, a fifth of a pixel's each, of which a sky bending under
// the annulus (a vignetted edge, a nebula's) takes a good share: it must hold above the sky's
// higher side too. On stellarium's m42, 8-bit in steps of a third, 9 of 576 clicks on a grid found
// such a "star" on the nebula's texture or its dark vignetted edge, and none does now. The
// binomial's margin is twice as wide, and what it found there were sharp faint stars, still found.
bool PeakStandsOut(const ImageView& image, const Peak& p, const LocalSky& sky,
                   const SkyRing& ring) {
  const bool mosaic = image.mosaicLuminance;
  if (StandsOut(p.smoothed - sky.level, sky.noise, sky.pixels, mosaic) ||
      StandsOutUnder(kMosaicTaps, p.scales.binomial - sky.level, sky.noise, sky.pixels, mosaic)) {
    return true;
  }
  if (!StandsOutUnder(kWideTaps, p.scales.wide - sky.level, sky.noise, sky.pixels, mosaic)) {
    return false;
  }
  const double higherSide = HigherSideLevel(image, p.x, p.y, ring.inner, ring.outer, sky);
  return StandsOutUnder(kWideTaps, p.scales.wide - higherSide, sky.noise, sky.pixels, mosaic);
}

// A hot pixel or a cosmic ray, on the sky or on a star's wing: no part of any star. Only a pixel
// well above the sky can be one, which spares the look at its neighbours everywhere else.
// `value`: the pixel's, as already read.
bool IsHotValue(const ImageView& image, int x, int y, float value, const LocalSky& sky) {
  return value > sky.level + kDetectionSigmas * sky.noise &&
         IsLoneAt(image, x, y, sky.level, sky.noise);
}
bool IsHot(const ImageView& image, int x, int y, const LocalSky& sky) {
  return IsHotValue(image, x, y, image.At(x, y), sky);
}

// A copy of a box's pixels and a margin of one, hot pixels and cosmic rays (lone pixels on the
// sky or on a star's wing) replaced by the mean of their neighbours: a peak search on it finds
// stars only. Its own coordinates start at (1, 1) at the image's (left, top).
struct CleanPatch {
  CleanPatch(const ImageView& image, const PixelBox& box, const LocalSky& sky)
      : left(std::max(1, box.left - 1)), top(std::max(1, box.top - 1)) {
    const int right = std::min(image.width, box.right + 1);
    const int bottom = std::min(image.height, box.bottom + 1);
    const int width = right - left + 1, height = bottom - top + 1;
    pixels.resize(static_cast<std::size_t>(width) * height);
    // Copied a row at a time, then the hot pixels replaced: the neighbours read are the image's,
    // so the order of the replacements does not matter.
    const std::size_t across = static_cast<std::size_t>(width);
    for (int y = top; y <= bottom; ++y) {
      float* out = pixels.data() + static_cast<std::size_t>(y - top) * across;
      const float* row = image.Row(y, left, across, out);
      if (row != out) std::copy(row, row + across, out);
      for (std::size_t k = 0; k < across; ++k) {
        const int x = left + static_cast<int>(k);
        if (IsHotValue(image, x, y, out[k], sky)) out[k] = NeighbourMean(image, x, y);
      }
    }
    view = {pixels.data(), width, height, image.maximum, image.mosaicLuminance};
  }
  PixelBox Local(const PixelBox& box) const {
    return {box.left - left + 1, box.right - left + 1, box.top - top + 1, box.bottom - top + 1};
  }
  static float NeighbourMean(const ImageView& image, int x, int y) {
    double sum = 0;
    int count = 0;
    for (int j = std::max(1, y - 1); j <= std::min(image.height, y + 1); ++j) {
      for (int i = std::max(1, x - 1); i <= std::min(image.width, x + 1); ++i) {
        if ((i != x || j != y) && !std::isnan(image.At(i, j))) sum += image.At(i, j), ++count;
      }
    }
    return count ? static_cast<float>(sum / count) : image.At(x, y);
  }
  int left, top;
  std::vector<float> pixels;
  ImageView view{};
};

// How much of its height a peak at `distance` from the click counts for: 1 / (1 + (d / s)^2)^2, s a
// quarter of the search radius. A star under the cursor gives way only to one 25 times as high
// halfway to the radius's edge, 289 times at the edge; a faint star two pixels beside the cursor,
// to a star a few pixels off that is some ten times as high.
double AimWeight(double distance, double radius) {
  const double s = std::max(1.5, radius / 4);
  const double w = 1 / (1 + (distance / s) * (distance / s));
  return w * w;
}

// Whether a valley `dip` below a peak `higher` lies within the depth of a clipped top there: two
// places of one top.
bool OnOneClippedTop(double higher, double dip, const LocalSky& sky) {
  const std::optional<double> depth = FlatTopDepth(higher - sky.level, sky.noise);
  return depth && dip >= higher - *depth;
}

// The noise on a faint wide star raises bumps on its wing that are peaks of the 3 x 3 mean too,
// and the one nearest the click may outscore the star's own top. A peak that does not stand apart
// from one higher by a noise of the mean (`spread`) within the radius, by the rule that tells a
// neighbour, is that one's bump: the highest such is the aim, and so on from there. Of 24000 faint
// wide stars (16-bit, FWHM 4.5 to 6, SNR 5 to 10) clicked up to 2 px off, 16 had a bump measured
// 2.2 to 4.5 px from the truth, and none with this. Two places of one clipped top, the valley
// between them within its depth, stay as they are. `tops`: the peaks within the radius that might
// stand out, in the order of the image's rows.
template <typename Mean>
Peak ClimbFromBumps(const Mean& mean, const std::vector<Peak>& tops, Peak aim, const LocalSky& sky,
                    double spread) {
  for (bool moved = std::isfinite(aim.smoothed); moved;) {
    Peak top = aim;
    for (const Peak& other : tops) {
      if (!(other.smoothed > top.smoothed) || !(other.smoothed >= aim.smoothed + spread)) continue;
      const double dip = DipBetween(mean, aim.x, aim.y, other.x, other.y, aim.smoothed);
      if (!StandsApart(aim.smoothed, dip, aim.smoothed - sky.level, spread) &&
          !OnOneClippedTop(other.smoothed, dip, sky)) {
        top = {other.x, other.y, other.smoothed};
      }
    }
    moved = top.x != aim.x || top.y != aim.y;
    aim = top;
  }
  return aim;
}

// Where a top of the means outside the radius stands above the aim, the light may rise on to a
// star out of reach, and the aim be a bump of its wing or of a diffraction spike: the means are
// climbed from that top to where they rise no more, and the aim is that star's bump where it
// stands less than kBumpOnARidgeSpreads noises of the mean above the valley towards it, and that
// valley holds more of the aim's height above the sky than the aim's own rise out of it. Such a
// bump is no star of its own. Clicked 13 px from a star with spikes, beyond a radius of 10, a bump
// on a spike was measured as a star on 62 of 320 clicks, and on none with this; of 3,288 clicks on
// grids over nine real pictures, 15 gave no star where they had measured one, 14 of them fits
// given up for the core's centre of light or blends. Held to 5 noises, the rule that tells a
// neighbour, 43 did, faint stars on nebulae among them: the valley there is the nebula's.
constexpr double kBumpOnARidgeSpreads = 2;
bool BumpOfAStarBeyond(const ImageView& image, const Peak& aim, const Peak& beyond, double cx,
                       double cy, double radius, const LocalSky& sky, double spread) {
  if (!(beyond.smoothed >= aim.smoothed + spread)) return false;
  const PixelBox box = BoxAround(image, cx, cy, 3 * radius);
  const SmoothedBox smoothed(image, box);
  const auto mean = [&](int x, int y) { return smoothed.AtOrLowest(x, y); };
  int x = beyond.x, y = beyond.y;
  for (bool rising = true; rising;) {
    rising = false;
    int bestX = x, bestY = y;
    double best = mean(x, y);
    for (int j = -1; j <= 1; ++j) {
      for (int i = -1; i <= 1; ++i) {
        const double here = mean(x + i, y + j);
        if (here > best) best = here, bestX = x + i, bestY = y + j, rising = true;
      }
    }
    x = bestX, y = bestY;
  }
  if (std::hypot(x - cx, y - cy) <= radius) return false;
  const double dip = DipBetween(mean, aim.x, aim.y, x, y, aim.smoothed);
  return aim.smoothed - dip < kBumpOnARidgeSpreads * spread &&
         dip - sky.level > aim.smoothed - dip && !OnOneClippedTop(mean(x, y), dip, sky);
}

// Of the peaks of the 3 x 3 mean within the search radius (a flat top's every pixel), lone pixels
// left out, that stand out of the sky around the click (PeakStandsOut), the one aimed at: the
// highest, weighed by its nearness to the click, and taken from a bump on a star's wing to the
// star's top. Where none is, a top that a calibration left clipped, each pixel at its own level,
// may still lie under the click with its bumps' peaks all farther off: its places within
// kFlatTopDepth of their neighbours count then, on a top 62 noises above the sky. None (-inf)
// where nothing stands out.
Peak AimedPeak(const ImageView& image, double cx, double cy, double radius, const LocalSky& sky) {
  Peak aim;
  const PixelBox box = BoxAround(image, cx, cy, radius + 1);
  if (box.left > box.right || box.top > box.bottom) return aim;
  const CleanPatch patch(image, box, sky);
  const SmoothedBox smoothed(patch.view, patch.Local(box));
  const auto mean = [&](int x, int y) {
    return smoothed.AtOrLowest(x - patch.left + 1, y - patch.top + 1);
  };
  const auto innerMean = [&](int x, int y) {
    return smoothed.At(x - patch.left + 1, y - patch.top + 1);
  };
  const auto otherScales = [&](int x, int y) {
    return OtherScalesAt(patch.view, x - patch.left + 1, y - patch.top + 1);
  };
  const bool mosaic = image.mosaicLuminance;
  const double least = sky.level + kLeastShareOfMargin * ClickMargin(sky.noise, mosaic);
  std::vector<Peak> tops;  // for the climb from bumps
  Peak beyond;             // the highest top outside the radius
  // Every pixel the tests below take stands at least this far above the sky, `least`'s share of
  // the margin and less by rounding's worth: the rest are passed over by a scan of the row alone.
  const double scanned = least - sky.level - 1e-9 * (std::fabs(least) + std::fabs(sky.level));
  const std::size_t across = static_cast<std::size_t>(box.right - box.left + 1);
  // Compiled once for each, so that the usual search keeps its tight loop.
  const auto search = [&](auto onClippedTop) {
    double best = -HUGE_VAL;
    for (int y = box.top; y <= box.bottom; ++y) {
      const double* row = smoothed.From(box.left - patch.left + 1, y - patch.top + 1);
      for (std::size_t k = NextStandingOut(row, 0, across, sky.level, scanned); k < across;
           k = NextStandingOut(row, k + 1, across, sky.level, scanned)) {
        const int x = box.left + static_cast<int>(k);
        // On a star's core most pixels stand out and one is its top: that test first, on the
        // means without the box's bounds where all eight neighbours lie within it.
        const bool inner = x > box.left && x < box.right && y > box.top && y < box.bottom;
        if (!onClippedTop && !(inner ? IsOnTopOf(innerMean, x, y) : IsOnTopOf(mean, x, y))) {
          continue;
        }
        // The distance and the other filters last: they are the costliest tests.
        const double value = row[k];
        const bool plain = StandsOut(value - sky.level, sky.noise, sky.pixels, mosaic);
        if (!plain && (onClippedTop || !(value >= least))) continue;
        // Squared first, and its root only within the radius: hypot's care for overflow took 3 %
        // of a click's time here, at distances of a few pixels.
        const double dx = x - cx, dy = y - cy;
        if (dx * dx + dy * dy > radius * radius) {
          if (!onClippedTop && value > beyond.smoothed) beyond = {x, y, value};
          continue;
        }
        const double distance = std::sqrt(dx * dx + dy * dy);
        if constexpr (onClippedTop) {
          const std::optional<double> depth = FlatTopDepth(value - sky.level, sky.noise);
          if (!depth) continue;
          const auto raised = [&](int i, int j) {
            return i == x && j == y ? value + *depth : mean(i, j);
          };
          if (!IsOnTopOf(raised, x, y)) continue;
        } else {
          tops.push_back({x, y, value});
        }
        Peak here{x, y, value};
        if (!plain) {
          here.scales = otherScales(x, y);
          if (!StandsOutAtOtherScales(here.scales, sky.level, sky.noise, sky.pixels, mosaic)) {
            continue;
          }
        }
        const double score = (value - sky.level) * AimWeight(distance, radius);
        if (score > best) {
          best = score;
          aim = here;
        }
      }
    }
  };
  search(std::false_type{});
  if (!std::isfinite(aim.smoothed)) search(std::true_type{});
  const double spread = MeanOfNineNoise(sky.noise, mosaic);
  const Peak top = ClimbFromBumps(mean, tops, aim, sky, spread);
  if (std::isfinite(top.smoothed) &&
      BumpOfAStarBeyond(image, top, beyond, cx, cy, radius, sky, spread)) {
    return Peak{};
  }
  if (top.x == aim.x && top.y == aim.y) return aim;
  return {top.x, top.y, top.smoothed, otherScales(top.x, top.y)};
}

// The brightest pixel of the 3 x 3 around a smoothed peak that is not a lone one.
Peak RawPeak(const ImageView& image, const Peak& around, const LocalSky& sky) {
  Peak best{around.x, around.y, -HUGE_VAL};
  for (int y = std::max(1, around.y - 1); y <= std::min(image.height, around.y + 1); ++y) {
    for (int x = std::max(1, around.x - 1); x <= std::min(image.width, around.x + 1); ++x) {
      const float value = image.At(x, y);
      if (!std::isnan(value) && value > best.smoothed &&
          !IsLoneAt(image, x, y, sky.level, sky.noise)) {
        best = {x, y, value};
      }
    }
  }
  if (!std::isfinite(best.smoothed)) best = {around.x, around.y, image.At(around.x, around.y)};
  return best;
}

// Whether a pixel is the star's own: nearer its peak than any separate peak beside it, and not a
// hot pixel on its wing.
struct Territory {
  const ImageView& image;
  const Peak& peak;
  const std::vector<NeighbourPeak>& neighbours;
  const LocalSky& sky;
  bool Owns(int x, int y) const {
    return !IsHot(image, x, y, sky) && !NearerANeighbour(neighbours, x, y, peak.x, peak.y);
  }
};

// The pixels above `half` joined to the peak through pixels above it, within `reach` and the
// star's territory: its own core, without a brighter neighbour's that happens to lie near, even
// where the valley between them stays above this star's half maximum.
std::vector<std::pair<int, int>> CoreAbove(const ImageView& image, const Peak& peak, double half,
                                           int reach, const Territory& territory) {
  if (!(image.At(peak.x, peak.y) > half)) return {};
  const PixelBox box = {std::max(1, peak.x - reach), std::min(image.width, peak.x + reach),
                        std::max(1, peak.y - reach), std::min(image.height, peak.y + reach)};
  return JoinedPlaces(box, peak.x, peak.y,
                      [&](int x, int y) { return image.At(x, y) > half && territory.Owns(x, y); });
}

// 2 sqrt(area / pi) of the pixels above half the peak near it: a first width. Noise fragments a
// faint star's core, so every such pixel counts here, joined or not; but only within reach of the
// joined core, so that a brighter neighbour's core further off does not widen this star.
constexpr int kCoreReach = 12;

// How far from the peak the first width looks: twice the joined core's radius and a margin.
double WidthReach(const ImageView& image, const Peak& peak, double sky,
                  const Territory& territory) {
  const double half = sky + (peak.smoothed - sky) / 2;
  const double coreRadius =
      std::sqrt(static_cast<double>(CoreAbove(image, peak, half, kCoreReach, territory).size()) /
                std::numbers::pi);
  return std::min<double>(kCoreReach, 2 * coreRadius + 3);
}

// The width over the pixels above half the peak within `reach` (WidthReach's) and the territory.
double HalfMaximumWidth(const ImageView& image, const Peak& peak, double sky,
                        const Territory& territory, double reach) {
  const double half = sky + (peak.smoothed - sky) / 2;
  const int box = static_cast<int>(reach);
  int count = 0;
  for (int y = std::max(1, peak.y - box); y <= std::min(image.height, peak.y + box); ++y) {
    for (int x = std::max(1, peak.x - box); x <= std::min(image.width, peak.x + box); ++x) {
      const int dx = x - peak.x, dy = y - peak.y;
      if (dx * dx + dy * dy <= reach * reach && image.At(x, y) > half && territory.Owns(x, y)) {
        ++count;
      }
    }
  }
  return std::max(1.0, 2 * std::sqrt(count / std::numbers::pi));
}

double HalfMaximumWidth(const ImageView& image, const Peak& peak, double sky,
                        const Territory& territory) {
  return HalfMaximumWidth(image, peak, sky, territory, WidthReach(image, peak, sky, territory));
}

// Half the side of the window fitted about a star of this first width.
int WindowHalf(double firstWidth) {
  return std::clamp(static_cast<int>(std::ceil(2 * firstWidth)) + 1, 4, 16);
}

// A top flat to within kFlatTopDepth of its height over many pixels: clipped, though neither at a
// header's level nor exactly at the data's maximum, as a calibration leaves a clipped core (a flat
// field's division, a stack's mean, each moving the clip level from pixel to pixel). An unclipped
// profile holds so near its top at most 12 % of its pixels above half its height (a Gaussian's;
// Moffat's fewer), a clipped one a third and more: none of 2000 unclipped stars of 3 to 20 px FWHM
// was taken for clipped; and nine pixels at least, since a star centred on a pixel's corner has
// four of nearly one value. Only a top 62 noises above the sky is told.
constexpr double kFlatTopShare = 0.2;

// The level such a top is clipped at (its pixels' floor), or infinite where the top is no flat one.
double FlatTopLevel(const ImageView& image, const Peak& peak, const LocalSky& sky,
                    const Territory& territory) {
  const double top = image.At(peak.x, peak.y);
  const double height = top - sky.level;
  const std::optional<double> depth = FlatTopDepth(height, sky.noise);
  if (!depth) return HUGE_VAL;
  const double floor = top - *depth;
  // The flat part first: on most stars it is a pixel or four, and the core need not be walked.
  const std::size_t flat = CoreAbove(image, peak, floor, kCoreReach, territory).size();
  if (flat < kFlatTopLeast) return HUGE_VAL;
  const std::size_t core =
      CoreAbove(image, peak, sky.level + height / 2, kCoreReach, territory).size();
  return static_cast<double>(flat) >= kFlatTopShare * static_cast<double>(core) ? floor : HUGE_VAL;
}

struct Centroid {
  double x, y;
};

// The centre of light above the sky over a star's core, and the pixels it weighed, so that its
// error can be told once the noise a unit of signal adds is known.
struct CoreCentroid {
  Centroid centre;
  std::vector<std::pair<int, int>> core;
};

// The centre of light above the sky, over the core above half the peak within `reach`.
CoreCentroid HalfMaximumCentroid(const ImageView& image, const Peak& peak, double sky, double half,
                                 int reach, const Territory& territory) {
  CoreCentroid out{{static_cast<double>(peak.x), static_cast<double>(peak.y)},
                   CoreAbove(image, peak, half, reach, territory)};
  double sx = 0, sy = 0, s = 0;
  for (const auto& [x, y] : out.core) {
    const double value = image.At(x, y);
    sx += (value - sky) * x;
    sy += (value - sky) * y;
    s += value - sky;
  }
  if (s > 0) out.centre = {sx / s, sy / s};
  return out;
}

// The standard error of that centre of light on each axis: the noise of each pixel (the sky's, and
// the star's own at `perSignal` a unit), shared with its neighbours in a colour mosaic's
// luminance, in the sum of light times distance over the squared sum of the light; and the core's
// grain, its N pixels placing the centre to about 1 / sqrt(12 N) of a pixel, as one pixel places
// it to 1 / sqrt(12) (a spread even over the pixel). The noise alone gave faint undersampled stars
// whose fit failed half their scatter on a mosaic; both came to 0.8 to 1.6 of it (0.23, 0.25, 0.15
// px given, 0.15, 0.14, 0.18 px scatter, float, 16-bit, mosaic at SNR 5 to 10).
Centroid CentroidError(const ImageView& image, const CoreCentroid& c, const LocalSky& sky,
                       double perSignal) {
  const Centroid undecided{std::sqrt(1.0 / 12), std::sqrt(1.0 / 12)};
  if (c.core.size() < 2) return undecided;
  int left = c.core.front().first, right = left, top = c.core.front().second, bottom = top;
  for (const auto& [x, y] : c.core) {
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
  const int columns = right - left + 1;
  const auto at = [&](int x, int y) {
    return static_cast<std::size_t>((y - top) * columns + x - left);
  };
  // Each pixel's noise times its distance from the centre; 0 off the core.
  std::vector<double> wx(at(right, bottom) + 1, 0), wy(wx.size(), 0);
  double s = 0;
  for (const auto& [x, y] : c.core) {
    const double above = image.At(x, y) - sky.level;
    const double sigma = std::sqrt(sky.noise * sky.noise + perSignal * std::max(above, 0.0));
    s += above;
    wx[at(x, y)] = sigma * (x - c.centre.x);
    wy[at(x, y)] = sigma * (y - c.centre.y);
  }
  if (!(s > 0)) return undecided;
  const int reach = image.mosaicLuminance ? 2 : 0;
  double vx = 0, vy = 0;
  for (const auto& [x, y] : c.core) {
    for (int j = std::max(top, y - reach); j <= std::min(bottom, y + reach); ++j) {
      for (int i = std::max(left, x - reach); i <= std::min(right, x + reach); ++i) {
        const double rho =
            kMosaicNoiseCorrelation[std::abs(i - x)] * kMosaicNoiseCorrelation[std::abs(j - y)];
        vx += wx[at(x, y)] * wx[at(i, j)] * rho;
        vy += wy[at(x, y)] * wy[at(i, j)] * rho;
      }
    }
  }
  const double grid = 1.0 / (12.0 * static_cast<double>(c.core.size()));
  return {std::sqrt(std::max(vx, 0.0) / (s * s) + grid),
          std::sqrt(std::max(vy, 0.0) / (s * s) + grid)};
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

// A star clipped over more than a few pixels under the click (ClippedTopUnder): its wings reach
// some four times the top's radius, and the usual annulus may lie on the top itself, where nothing
// stands out of it. The sky is then sought beyond them: on stars clipped over 36 px and more,
// every click found nothing. None where no such top lies under the click.
std::optional<SkyRing> RingAboutClick(const ImageView& image, double x, double y, double radius) {
  const std::optional<ClippedTop> top = ClippedTopUnder(image, x, y, radius);
  if (!top) return std::nullopt;
  const double r = std::sqrt(static_cast<double>(top->places.size()) / std::numbers::pi);
  if (4 * r <= kSkyInner) return std::nullopt;  // its wings end within the usual annulus
  return SkyRing{4 * r, 4 * r + std::max(kSkyOuter - kSkyInner, 2 * r)};
}

// The sky of the annulus from `inner` to `outer` about (cx, cy), its noise taken as no less than
// `leastNoise` and told as a guess where it was less: the noise of a patch with a profile's light
// taken off a sky cut to black is the profile's smooth wing, not the pixels' (StarOnABrighterWing).
LocalSky SkyAbout(const ImageView& image, double cx, double cy, double inner, double outer,
                  double leastNoise) {
  LocalSky sky = MeasureLocalSky(image, cx, cy, inner, outer);
  if (sky.noise < leastNoise) {
    sky.noise = leastNoise;
    sky.cutToBlack = true;
  }
  return sky;
}

// The star the click aims at, if it stands out of the sky around it too.
struct Found {
  Peak smoothed;  // of the 3 x 3 mean
  Peak peak;      // its brightest pixel
  LocalSky sky;   // the annulus around the peak, before the star's width is known
};
std::optional<Found> FindStarWithin(const ImageView& image, double x, double y, double radius,
                                    const SkyRing& ring, double leastNoise, StarMeasurement& m) {
  Found found;
  const LocalSky aroundClick = SkyAbout(image, x, y, ring.inner, ring.outer, leastNoise);
  found.smoothed = AimedPeak(image, x, y, radius, aroundClick);
  if (!std::isfinite(found.smoothed.smoothed)) {
    m.background = aroundClick.level;
    m.noise = aroundClick.noise;
    return std::nullopt;
  }
  // The annulus about the click serves the peak too where they are this close: 3 pixels in 12.
  const bool near = std::hypot(found.smoothed.x - x, found.smoothed.y - y) <= kLeastSearchRadius;
  found.sky = near ? aroundClick
                   : SkyAbout(image, found.smoothed.x, found.smoothed.y, ring.inner, ring.outer,
                              leastNoise);
  m.background = found.sky.level;
  m.noise = found.sky.noise;
  if (!PeakStandsOut(image, found.smoothed, found.sky, ring)) return std::nullopt;
  found.peak = RawPeak(image, found.smoothed, found.sky);
  return found;
}

// With the usual annulus, and where nothing stands out of it, beyond a wide clipped top under the
// click (RingAboutClick).
std::optional<Found> FindStar(const ImageView& image, double x, double y, double radius,
                              double leastNoise, StarMeasurement& m) {
  std::optional<Found> found = FindStarWithin(image, x, y, radius, SkyRing{}, leastNoise, m);
  if (found) return found;
  const std::optional<SkyRing> ring = RingAboutClick(image, x, y, radius);
  return ring ? FindStarWithin(image, x, y, radius, *ring, leastNoise, m) : found;
}

// The pixels to fit around the peak, and whether the image's edge cut them.
struct Window {
  FitWindow fit;
  int right = 0, bottom = 0;
  int half = 0;  // half its side, pixels
};
Window WindowAround(const ImageView& image, const Peak& peak, int half, StarMeasurement& m) {
  Window w;
  w.half = half;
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

// A clipped top's brightest pixel lies anywhere on it, and a window about that pixel holds the
// wings of one side more than the other's, and on a top as wide as the window a part of the top
// alone. The window is laid about the middle of the clipped area (its pixels within kTopShare of
// the top), the star's centre where no fit holds, and reaches as far again beyond its edge and
// more, where the wings that place the centre are. Of 20 clicks on stars clipped over 30 px, 18
// gave the centre of light of a part of the top, 0.3 to 4.8 px off; on the Pleiades' eight widest
// clipped stars, 8 clicks about each landed up to 0.8 to 6.1 px from the clipped area's middle
// (one star found by none), 0.2 to 1.9 px now. The area above half the top would serve as well on
// a dark sky, but on a nebula (the Pleiades') it takes in the nebula's light.
struct ClippedWindow {
  Window window;
  std::optional<Centroid> middle;  // of the clipped area, where it is a top (kFlatTopLeast)
};
ClippedWindow WindowAboutClippedTop(const ImageView& image, const Peak& peak, const LocalSky& sky,
                                    const std::vector<NeighbourPeak>& near, const Window& window,
                                    StarMeasurement& m) {
  const double top = image.At(peak.x, peak.y);
  const double floor = top - kTopShare * (top - sky.level);
  const Territory territory{image, peak, near, sky};
  const PixelBox box = BoxAround(image, peak.x, peak.y, kMostTopReach);
  const std::vector<std::pair<int, int>> clipped =
      JoinedPlaces(box, peak.x, peak.y,
                   [&](int x, int y) { return image.At(x, y) >= floor && territory.Owns(x, y); });
  // A few pixels at the data's maximum, as on a faint star whose peak is the frame's brightest
  // value, are no clipped top: the core above half its height places it better.
  if (clipped.size() < kFlatTopLeast) return {window, std::nullopt};
  const auto [middleX, middleY] = MiddleOf(clipped);
  const Centroid middle{middleX, middleY};
  const double radius = std::sqrt(static_cast<double>(clipped.size()) / std::numbers::pi);
  const int half =
      std::clamp(static_cast<int>(std::ceil(2 * radius)) + 5, window.half, kMostTopReach);
  const Peak at{static_cast<int>(std::lround(middle.x)), static_cast<int>(std::lround(middle.y)),
                peak.smoothed};
  return {WindowAround(image, at, half, m), middle};
}

// The level where the response stops being linear: the header's, or the data's maximum where
// the core is flat on it over two pixels or more, or a flat top's (FlatTopLevel); infinite where
// none holds.
double SaturationLevel(const ImageView& image, const Window& w, std::optional<double> saturation,
                       double flatTop) {
  if (saturation) return *saturation;
  int atMaximum = 0;
  for (int j = w.fit.top; j <= w.bottom; ++j) {
    for (int i = w.fit.left; i <= w.right; ++i) atMaximum += image.At(i, j) >= image.maximum;
  }
  return atMaximum >= 2 ? image.maximum : flatTop;
}

// The pixels the star's centre is measured on: near the saturation level the response is no
// longer linear, and a pixel nearer another star than this one carries that star's wing.
struct Taken {
  const ImageView& image;
  double cut;
  const std::vector<NeighbourPeak>& neighbours;
  Centroid seed;
  const LocalSky& sky;
  bool operator()(int i, int j) const { return Takes(image.At(i, j), i, j); }
  // The same for the pixel's value as already read.
  bool Takes(float value, int i, int j) const {
    return !std::isnan(value) && value < cut &&
           !NearerANeighbour(neighbours, i, j, seed.x, seed.y) &&
           !IsHotValue(image, i, j, value, sky);
  }
};

// Samples a side that the fit takes over a pixel near the star's core: a narrow star's profile
// bends within a pixel, so that one sample at its middle is not the light the pixel holds.
int SamplesASide(double firstWidth) { return firstWidth < 2.5 ? 3 : firstWidth < 4 ? 2 : 1; }

// How far from the seed the fit samples a pixel finely. Where fine samples give way to single ones
// the model's error steps, and a step off centre from the star pulls its centre: about the peak
// pixel, on noiseless stars of 1.3 to 1.9 px FWHM, by up to 0.0035 px, 0.6 to 0.8 of the
// Cramer-Rao bound at SNR 450. About the seed, and for the narrowest stars (3 samples a side) this
// far out, where their profile has flattened, by at most 0.0004 px from 1.3 to 3.5 px FWHM.
double FineRadius(double firstWidth) {
  return SamplesASide(firstWidth) == 3 ? 1.5 * firstWidth + 1 : firstWidth + 0.5;
}

// The window's values, and which of them the fit takes.
int FillWindow(const ImageView& image, Window& w, double fineRadius, const Taken& taken,
               const ImageView* lightTakenOff) {
  int included = 0;
  // Sized once, and the values copied a row at a time: grown pixel by pixel, the three arrays took
  // a dozen allocations each.
  const std::size_t across = static_cast<std::size_t>(w.fit.width);
  const std::size_t pixels = across * static_cast<std::size_t>(w.fit.height);
  w.fit.values.resize(pixels);
  w.fit.included.resize(pixels);
  w.fit.fine.resize(pixels);
  if (lightTakenOff) w.fit.lightTakenOff.resize(pixels);
  for (int j = w.fit.top; j <= w.bottom; ++j) {
    const std::size_t first = static_cast<std::size_t>(j - w.fit.top) * across;
    float* values = w.fit.values.data() + first;
    const float* row = image.Row(j, w.fit.left, across, values);
    if (row != values) std::copy(row, row + across, values);
    for (std::size_t k = 0; k < across; ++k) {
      const int i = w.fit.left + static_cast<int>(k);
      const bool use = taken.Takes(values[k], i, j);
      if (lightTakenOff) w.fit.lightTakenOff[first + k] = lightTakenOff->At(i, j);
      w.fit.included[first + k] = use;
      const double dx = i - taken.seed.x, dy = j - taken.seed.y;
      w.fit.fine[first + k] = dx * dx + dy * dy <= fineRadius * fineRadius;
      included += use;
    }
  }
  return included;
}

// The profile fit, or where it found no centre (it wandered off its seed or off its pixels), the
// centre of light of the core: what a saturated star with no usable wings still gives.
// `perSignal`: 1 / gain where the gain is known; the fit estimates it otherwise. `crowded`: a
// separate peak lies near enough to share the window. Gives the noise a unit of signal adds, as
// used, and the profile where it was taken.
struct FittedProfile {
  double perUnit;
  std::optional<MoffatFit> profile;
};
FittedProfile FitProfile(const Window& w, const CoreCentroid& core, const Peak& peak,
                         const LocalSky& sky, const ImageView& image, double firstWidth,
                         int included, std::optional<double> perSignal,
                         const std::function<bool(double, double)>& keepsToIt, bool crowded,
                         int supersample, StarMeasurement& m) {
  const Centroid& seed = core.centre;
  MoffatParameters start{};
  start[kX0] = seed.x;
  start[kY0] = seed.y;
  start[kAmplitude] =
      std::max(peak.smoothed - sky.level, std::max(sky.noise, 1e-12)) * (m.saturated ? 3 : 1);
  start[kSky] = sky.level;
  start[kBeta] = 3;
  start[kA] = start[kC] = 1 / std::pow(firstWidth / 2, 2);  // half width at half maximum
  MoffatFit fit;
  if (included > kParameters + 4) {
    fit = FitMoffat(w.fit, start, supersample, sky.noise * sky.noise, perSignal);
  }
  const double fx = fit.parameters[kX0], fy = fit.parameters[kY0];
  const bool plausible = fit.converged && std::hypot(fx - seed.x, fy - seed.y) < firstWidth + 1 &&
                         fx >= w.fit.left - 0.5 && fx <= w.right + 0.5 && fy >= w.fit.top - 0.5 &&
                         fy <= w.bottom + 0.5 && std::isfinite(MoffatFwhm(fit.parameters)) &&
                         MoffatFwhm(fit.parameters) <= 2 * firstWidth + 2 && keepsToIt(fx, fy);
  // A faint star's fit can settle on a profile narrower than a pixel along an axis, or with its
  // width and power unbounded, where the pixels no longer tell where its centre is: its error
  // grows to tens or thousands of pixels about a centre within half a pixel of the truth. An
  // error beyond half the first width no longer places the centre even within the core.
  const bool placed =
      fit.standardErrors[kX0] <= firstWidth / 2 && fit.standardErrors[kY0] <= firstWidth / 2;
  // The flux's noise holds the photons' alone: an estimate above what any sensor makes of this
  // sky's noise is the profile's misfit, which the centre's error keeps. On stretched pictures it
  // passed for stars of one or two photons: on six of stellarium's, 40 of 782 fitted stars whose
  // centre's pixel stands ten noises above the sky were given SNR under 3.
  double perUnit = perSignal.value_or(std::min(fit.perSignal, MostPerSignalOfSky(sky.noise)));
  const bool held = plausible && placed;
  if (held) {
    m.x = fx;
    m.y = fy;
    m.xError = fit.standardErrors[kX0];
    m.yError = fit.standardErrors[kY0];
    m.fwhm = MoffatFwhm(fit.parameters);
    m.peak = m.saturated ? peak.smoothed - sky.level : fit.parameters[kAmplitude];
    m.profileFlux = MoffatFlux(fit.parameters);
  } else {
    m.centreOfLight = true;
    // A fit not taken tells the star's own noise no better than its centre: its estimate holds
    // the fit's misfit. With the gain unknown the noise is then the sky's, as where Source
    // Extractor is given no gain. On six of stellarium's pictures, 76 of 294 such stars ten
    // noises high and more were given SNR under 3 (on n6960: 1.5, 1.7 and 2.6, where the sky's
    // noise gives 165, 17 and 11); none are now. On synthetic stars two figures of the accuracy
    // table moved, by 0.002.
    perUnit = perSignal.value_or(0);
    m.x = seed.x;
    m.y = seed.y;
    m.fwhm = firstWidth;
    m.peak = peak.smoothed - sky.level;
    // A clipped core, or one that shares its pixels with a separate peak beside it, places its
    // centre of light by its outline more than by its noise: on calibrated saturated stars whose
    // top passed for blended, 1.5 px off against 0.05 to 0.09 px from the noise. Its error stays
    // half the first width.
    const Centroid error = m.saturated || crowded ? Centroid{firstWidth / 2, firstWidth / 2}
                                                  : CentroidError(image, core, sky, perUnit);
    m.xError = error.x;
    m.yError = error.y;
  }
  return {perUnit, held ? std::optional<MoffatFit>(fit) : std::nullopt};
}

// Below this SNR a faint star's centre is its windowed centre (WindowedCentre), above it the
// profile fit's: on stars of known truth the two scatter alike about SNR 20, the fit less above
// it, the window less below.
constexpr double kWindowedBelowSnr = 20;
// Nor for a star narrower than this, whose light a Gaussian window weighs by where the middles of
// its few pixels fall rather than where the light is: at 1.3 to 1.9 px FWHM and SNR 5 to 20 the
// windowed centres came to 1.6 to 2.2 of the bound, the fit's to 0.99 to 1.12 (on a mosaic 1.7
// against 1.7 to 2.2). On stars of 1.9 to 3 px, this width did as well or better in every band.
constexpr double kWindowedFromFwhm = 2;

// The centre of light under a Gaussian window of the star's fitted width, iterated from the fit's
// centre (Source Extractor's windowed centre), on the pixels the fit takes, about the centre rather
// than within the fit's window, which could cut it short on one side. A faint star's fitted width,
// shape and sky slope follow its noise, and on a colour mosaic, whose noise the luminance filter
// spreads into star-sized bumps, the fit can settle on one 2 to 5 pixels off; a window of fixed
// width weighs the whole star. At SNR 5 to 10 it came to 1.05 of the Cramer-Rao bound where the
// fit came to 1.08 (1.06-1.08 against 1.13-1.15 on a mosaic). None where the window finds no light
// or would leave 2 sigma of the fit's centre.
std::optional<Centroid> WindowedCentre(const ImageView& image, const Centroid& fitted, double fwhm,
                                       const Taken& taken) {
  const double sigma = std::max(fwhm, 1.0) / (2 * std::sqrt(2 * std::numbers::ln2));
  const double reach = 4 * sigma;  // as far as the window weighs anything
  // The pixels it may weigh, decided once: the centre moves less than 2 sigma.
  const PixelBox box = BoxAround(image, fitted.x, fitted.y, reach + 2 * sigma + 1);
  const int columns = box.right - box.left + 1;
  std::vector<float> above;  // the sky off; NaN where not taken
  above.reserve(static_cast<std::size_t>(std::max(0, columns)) *
                static_cast<std::size_t>(std::max(0, box.bottom - box.top + 1)));
  for (int j = box.top; j <= box.bottom; ++j) {
    for (int i = box.left; i <= box.right; ++i) {
      above.push_back(taken(i, j) ? static_cast<float>(image.At(i, j) - taken.sky.level) : NAN);
    }
  }
  Centroid centre = fitted;
  for (int round = 0; round < 16 && columns > 0; ++round) {
    double sx = 0, sy = 0, s = 0;
    for (int j = box.top; j <= box.bottom; ++j) {
      for (int i = box.left; i <= box.right; ++i) {
        const float value = above[static_cast<std::size_t>((j - box.top) * columns + i - box.left)];
        const double dx = i - centre.x, dy = j - centre.y, r2 = dx * dx + dy * dy;
        if (std::isnan(value) || r2 > reach * reach) continue;
        const double weighed = value * std::exp(-r2 / (2 * sigma * sigma));
        sx += weighed * dx;
        sy += weighed * dy;
        s += weighed;
      }
    }
    if (!(s > 0)) return std::nullopt;
    // Twice the weighted first moment: the step that lands on a Gaussian star's centre.
    const double stepX = 2 * sx / s, stepY = 2 * sy / s;
    centre = {centre.x + stepX, centre.y + stepY};
    if (!(std::hypot(centre.x - fitted.x, centre.y - fitted.y) < 2 * sigma)) return std::nullopt;
    if (stepX * stepX + stepY * stepY < 1e-8) return centre;
  }
  return centre;
}

// The flux within 1.5 FWHM against its noise: the sky's over the aperture, and the star's own,
// and a brighter star's where its light was taken off.
void MeasureFlux(const ImageView& image, const LocalSky& sky, double perSignal,
                 const ImageView* lightTakenOff, StarMeasurement& m) {
  const double aperture = 1.5 * std::max(m.fwhm, 1.0);
  double flux = 0, taken = 0;
  int count = 0;
  const PixelBox box = BoxAround(image, m.x, m.y, aperture);
  for (int j = box.top; j <= box.bottom; ++j) {
    for (int i = box.left; i <= box.right; ++i) {
      const double dx = i - m.x, dy = j - m.y;
      if (dx * dx + dy * dy > aperture * aperture || std::isnan(image.At(i, j))) continue;
      flux += image.At(i, j) - sky.level;
      if (lightTakenOff) taken += lightTakenOff->At(i, j);
      ++count;
    }
  }
  const double starVariance = (std::max(flux, 0.0) + taken) * perSignal;
  m.flux = flux;
  m.snr = flux / std::sqrt(count * sky.noise * sky.noise + starVariance + 1e-30);
}

}  // namespace

StarMeasurement MeasureAimed(const ImageView& image, double x, double y, double radius,
                             std::optional<double> saturation, std::optional<double> gain,
                             std::optional<MoffatFit>& profile, const ImageView* lightTakenOff,
                             Sampling sampling, double leastNoise) {
  StarMeasurement m;
  profile.reset();
  const std::optional<Found> found = FindStar(image, x, y, radius, leastNoise, m);
  if (!found) {
    m.error = MeasureError::kNoStar;
    return m;
  }
  const Peak& peak = found->peak;
  const std::optional<double> perSignal = gain ? std::optional<double>(1 / *gain) : std::nullopt;
  // The separate peaks near enough to take a share of the pixels the first width looks at: within
  // twice that reach, found before the width is known.
  const std::vector<NeighbourPeak> none;
  const Territory alone{image, peak, none, found->sky};
  const double reachAlone = WidthReach(image, peak, found->sky.level, alone);
  const int widthReach = static_cast<int>(std::ceil(reachAlone));
  // Where the top is clipped, the peaks on it are its own.
  const double flatTop = FlatTopLevel(image, peak, found->sky, alone);
  const double ownTop = saturation ? *saturation : std::min<double>(flatTop, image.maximum);
  // The width with no neighbour taken out, the widest it can be: the neighbours searched for the
  // window below lie within the search made here, and where none are near it is the width.
  const double widthAlone = HalfMaximumWidth(image, peak, found->sky.level, alone, reachAlone);
  PeakSearch search(image, peak.x, peak.y, std::max(2 * widthReach, 2 * WindowHalf(widthAlone)));
  const std::vector<NeighbourPeak> near = search.Within(
      2 * widthReach, {found->sky.level, found->sky.noise, perSignal.value_or(0)}, ownTop);
  const double firstWidth = near.empty()
                                ? widthAlone
                                : HalfMaximumWidth(image, peak, found->sky.level,
                                                   Territory{image, peak, near, found->sky});
  // The sky again, outside the star now that its width is known.
  const double inner = std::max(3 * firstWidth, 8.0);
  const LocalSky outer =
      SkyAbout(image, peak.x, peak.y, inner, inner + std::max(3 * firstWidth, 10.0), leastNoise);
  // An annulus of one value throughout, a sky cut to black to its last pixel, tells no noise: the
  // annulus the star was found against does. Taken as none, it left the fit no noise and a star on
  // stellarium's sh2-264 an SNR of 9 x 10^17; now 9, with the warning that the sky is cut to black.
  const LocalSky& sky = outer.pixels >= 10 && outer.noise > 0 ? outer : found->sky;
  m.background = sky.level;
  m.noise = sky.noise;
  m.skyCutToBlack = found->sky.cutToBlack || sky.cutToBlack;

  Window window = WindowAround(image, peak, WindowHalf(firstWidth), m);
  // Told again on the sky outside the star: the annulus about the click may lie on a bright
  // star's wings, whose spread hides how flat its top is.
  const double flatTopOnSky =
      &sky == &found->sky ? flatTop
                          : FlatTopLevel(image, peak, sky, Territory{image, peak, none, sky});
  const double level = SaturationLevel(image, window, saturation, flatTopOnSky);
  const bool onFlatTop = std::isfinite(flatTopOnSky) && level == flatTopOnSky;
  m.saturated = peak.smoothed >= level || onFlatTop;
  const double halfLevel = sky.level + (peak.smoothed - sky.level) / 2;
  std::optional<Centroid> clippedMiddle;
  if (m.saturated) {
    ClippedWindow clipped = WindowAboutClippedTop(image, peak, sky, near, window, m);
    window = std::move(clipped.window);
    clippedMiddle = clipped.middle;
  }
  // A clipped top's centre of light is its clipped area's middle, and its error half the first
  // width: its core's pixels are not walked for either.
  const CoreCentroid core =
      clippedMiddle ? CoreCentroid{*clippedMiddle, {}}
                    : HalfMaximumCentroid(image, peak, sky.level, halfLevel, window.half,
                                          Territory{image, peak, near, sky});
  const Centroid& seed = core.centre;
  // The star's own noise counts in the neighbours' threshold only where the gain is known:
  // estimated from the residuals, it is inflated by the very blend it is to find.
  const PeakNoise peakNoise = {sky.level, sky.noise, perSignal.value_or(0)};
  // Peaks whose share of the window may reach into it: those within twice its half side.
  int searched = 2 * window.half;
  std::vector<NeighbourPeak> neighbours = search.Within(searched, peakNoise, ownTop);
  // A calibrated frame's clipped top, each pixel clipped at its own level, leaves pixels clipped
  // below its floor at the core's edge: the fit keeps to those 4 % of the top's height below it.
  // With 2 % between the pixels' responses, 300 clipped stars came to 0.0029 px RMS; to 0.0119 px
  // with the cut 2 % of the floor's height below it, as for a clip at one level, and at 3 % one
  // star in 60 was still 0.16 px off. Deeper, a star with a neighbour 8 px off moved from the
  // truth, its fit left with the wings that the neighbour's light reaches.
  constexpr double kBelowFlatTop = 0.04;
  const double cut = !std::isfinite(level) ? HUGE_VAL
                     : onFlatTop ? level - kBelowFlatTop * (image.At(peak.x, peak.y) - sky.level)
                                 : level - 0.02 * (level - sky.level);
  const Taken taken{image, cut, neighbours, seed, sky};
  // A clipped star's first width is its clipped area's, but its wings fall as steeply as its
  // profile's own width makes them, and curve within a pixel: at 6 px from a star of 3 px FWHM a
  // pixel's middle is 3 % off its light. Fitted so, the wing taken off to measure a faint star 8
  // px beside it moved that star 0.25 px RMS, with errors of 0.11 px given. A profile to be taken
  // off is sampled finely throughout.
  const bool throughout = sampling == Sampling::kFineThroughout;
  const int supersample = throughout ? 3 : m.saturated ? 2 : SamplesASide(firstWidth);
  const int included = FillWindow(image, window, throughout ? HUGE_VAL : FineRadius(firstWidth),
                                  taken, lightTakenOff);
  window.fit.clippedCore = m.saturated;
  // The centre stays within the search radius, and on this star: nearer its own core than any
  // separate peak beside it.
  const auto keepsToIt = [&](double cx, double cy) {
    return std::hypot(cx - x, cy - y) <= radius &&
           !NearerANeighbour(neighbours, cx, cy, seed.x, seed.y);
  };
  FittedProfile fitted = FitProfile(window, core, peak, sky, image, firstWidth, included, perSignal,
                                    keepsToIt, !neighbours.empty(), supersample, m);
  const double perUnit = fitted.perUnit;
  profile = std::move(fitted.profile);
  const auto noStar = [&] {
    profile.reset();
    m = StarMeasurement{};
    m.error = MeasureError::kNoStar;
    m.background = sky.level;
    m.noise = sky.noise;
    return m;
  };
  // Not even the core's centre of light is within the radius.
  if (!keepsToIt(m.x, m.y)) return noStar();
  MeasureFlux(image, sky, perUnit, lightTakenOff, m);
  // The reported errors stay the fit's: over stars of known truth at SNR 5 to 20 the windowed
  // centres scattered 0.87 to 1.06 times as far as they say.
  // Nor beside a brighter star taken off: the pixels left out where it was brightest lie on one
  // side, and the window's centre of light runs from them (0.25 to 0.85 px, 8 px from a star 1500
  // times as bright).
  if (m.snr < kWindowedBelowSnr && m.fwhm >= kWindowedFromFwhm && !m.centreOfLight &&
      !m.saturated && !lightTakenOff) {
    const std::optional<Centroid> windowed = WindowedCentre(image, {m.x, m.y}, m.fwhm, taken);
    // On the image too: near its edge the window weighs only the pixels on one side.
    const bool onImage = windowed && windowed->x >= 0.5 && windowed->x <= image.width + 0.5 &&
                         windowed->y >= 0.5 && windowed->y <= image.height + 0.5;
    if (onImage && keepsToIt(windowed->x, windowed->y)) {
      m.x = windowed->x;
      m.y = windowed->y;
      MeasureFlux(image, sky, perUnit, lightTakenOff, m);
    }
  }
  // No light above the sky around it once the sky is measured outside the star: a smudge on a
  // gradient (a picture's vignetted border), not a star.
  if (!(m.flux > 0)) return noStar();

  // Another separate peak within about 2 FWHM: for a saturated star the fitted one, since the
  // width at half its clipped top is the width of the clipped area.
  const double reach = 2 * (m.saturated ? m.fwhm : std::max(m.fwhm, firstWidth)) + 1;
  if (reach > searched) {
    searched = static_cast<int>(std::ceil(reach));
    neighbours = search.Within(searched, peakNoise, ownTop);
  }
  m.blended = !neighbours.empty() && neighbours.front().distance <= reach;
  return m;
}

StarMeasurement MeasureStar(const ImageView& image, double x, double y, double searchRadius,
                            std::optional<double> saturation, std::optional<double> gain) {
  if (!(x >= 0.5 && x < image.width + 0.5 && y >= 0.5 && y < image.height + 0.5)) {
    StarMeasurement m;
    m.error = MeasureError::kOutsideImage;
    return m;
  }
  const double radius =
      std::max(kLeastSearchRadius, std::isfinite(searchRadius) ? searchRadius : 0.0);
  std::optional<MoffatFit> profile;
  const StarMeasurement aimed = MeasureAimed(image, x, y, radius, saturation, gain, profile);
  // What a click beside a much brighter star gives, where a star on its wing was missed.
  if (auto onWing = StarOnABrighterWing(image, x, y, radius, saturation, gain, aimed, profile)) {
    return *onWing;
  }
  return aimed;
}

StarMeasurement MeasureStar(const Image& image, double x, double y, double searchRadius) {
  return MeasureStar(ViewOf(image), x, y, searchRadius, image.facts.saturation, image.facts.gain);
}

}  // namespace image
