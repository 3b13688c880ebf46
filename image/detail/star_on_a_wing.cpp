#include "image/detail/star_on_a_wing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

#include "image/detail/background.h"
#include "image/detail/brightest_pixel.h"
#include "image/detail/clipped_top.h"
#include "image/detail/detection.h"
#include "image/detail/measure_aimed.h"
#include "image/detail/wing_residual.h"

namespace image {

namespace {

constexpr double kWingReach = 30;  // pixels from the click, at the least
// The bright star's light, against the sky's noise, at a star measured well that is measured anew:
// 20 px from the star 1500 times as bright, where it is 1 to 2 noises, the fits were drawn 0.13
// px RMS off by its wing; 16 to 20 px from one 100 times as bright, where it is a fifth of a noise
// to half of one, 0.047 px RMS off with 0.030 px given.
constexpr double kWingLightOfNoise = 0.05;
// Where the bright star's light is above this share of its core's height (clipped or not), its
// response may bend and its profile is not taken off: those pixels count for nothing.
constexpr double kWingMaskedShare = 0.2;
// The least distance of the click, and of the faint star, from the bright one, in its FWHM.
constexpr double kWingApartFwhm = 1.5;
// The most rounds of fitting the two stars in turn, and a move of the faint one's centre, against
// its error, that ends them.
constexpr int kWingRounds = 6;
constexpr double kWingSettled = 0.1;
// Taking a smooth profile's light off does not make the pixels' noise smaller. A sky left about the
// faint star far smoother than the one the click was measured against is the profile's own wing
// on a sky cut to black, out of which any bump stands: on five of stellarium's pictures, 26 of
// 4,608 clicks on grids measured a faint star against noises of 0.000 to 0.044 where the click's
// sky had 0.3 to 22, and were given SNRs of 18 to 10^10. They are measured again against the
// click's noise, told as cut to black. Where the sky is not cut, the two noises are alike.
constexpr double kLeastNoiseLeft = 0.1;

struct Profiled {
  StarMeasurement m;
  std::optional<MoffatFit> profile;
};
Profiled MeasureProfiled(const ImageView& image, double x, double y, double radius,
                         std::optional<double> saturation, std::optional<double> gain,
                         const ImageView* lightTakenOff = nullptr,
                         Sampling sampling = Sampling::kAsWidthAsks, double leastNoise = 0) {
  Profiled out;
  out.m = MeasureAimed(image, x, y, radius, saturation, gain, out.profile, lightTakenOff, sampling,
                       leastNoise);
  return out;
}

// The bright star, its profile to be taken off.
Profiled MeasureBright(const ImageView& image, double x, double y, std::optional<double> saturation,
                       std::optional<double> gain) {
  return MeasureProfiled(image, x, y, kLeastSearchRadius, saturation, gain, nullptr,
                         Sampling::kFineThroughout);
}

// The same on a patch of the image, in the image's coordinates.
Profiled MeasureOnPatch(const PixelPatch& patch, double x, double y, double radius,
                        std::optional<double> saturation, std::optional<double> gain,
                        const PixelPatch* lightTakenOff = nullptr,
                        Sampling sampling = Sampling::kAsWidthAsks, double leastNoise = 0) {
  const auto [px, py] = patch.FromImage(x, y);
  Profiled out =
      MeasureProfiled(patch.View(), px, py, radius, saturation, gain,
                      lightTakenOff ? &lightTakenOff->View() : nullptr, sampling, leastNoise);
  std::tie(out.m.x, out.m.y) = patch.ToImage(out.m.x, out.m.y);
  if (out.profile) {
    MoffatParameters& p = out.profile->parameters;
    std::tie(p[kX0], p[kY0]) = patch.ToImage(p[kX0], p[kY0]);
  }
  return out;
}

}  // namespace

std::optional<StarMeasurement> StarOnABrighterWing(const ImageView& image, double x, double y,
                                                   double radius, std::optional<double> saturation,
                                                   std::optional<double> gain,
                                                   const StarMeasurement& aimed,
                                                   const std::optional<MoffatFit>& aimedProfile) {
  bool measured = aimed.error == MeasureError::kNone && !aimed.centreOfLight && !aimed.saturated;
  // None much brighter than the star measured: twice its top's height above its sky, or on a
  // frame of one faint star a noise peak of the sky, 5 % of whose level is more than the star's
  // height, would pass for a clipped top.
  const float ownTop =
      measured ? static_cast<float>(aimed.background +
                                    2 * (HighestAround(image, aimed.x, aimed.y) - aimed.background))
               : -HUGE_VALF;
  const double reach = std::max(kWingReach, 3 * radius);
  // A star not clipped, measured well but clicked beside, beyond its bright disc: it is the bright
  // one where a faint star on its wing had no peak of its own to be aimed at.
  const bool besideAimed = measured && aimedProfile &&
                           std::hypot(x - aimed.x, y - aimed.y) >= kWingApartFwhm * aimed.fwhm;
  // Most clicks have no brighter star near, and look no further than this.
  if (!besideAimed && !(HighestIn(image, BoxAround(image, x, y, reach)) > ownTop)) {
    return std::nullopt;
  }
  const auto top = ClippedTopUnder(image, x, y, reach, true, ownTop);
  // A few pixels at the data's maximum are no clipped star's top: on a frame of a few stars, the
  // brightest one's peak is that maximum.
  const bool clipped = top && top->places.size() >= kFlatTopLeast;
  Profiled bright;
  if (clipped) {
    // A clipped star measured is the bright one, measured again from its centre; where its fit did
    // not hold from the click, it is measured from the middle of its top.
    const auto [middleX, middleY] = top->Middle();
    const bool aimedAtIt = aimed.saturated && aimedProfile;
    bright = MeasureBright(image, aimedAtIt ? aimed.x : middleX, aimedAtIt ? aimed.y : middleY,
                           saturation, gain);
    if (!bright.m.saturated) return std::nullopt;
  } else if (besideAimed) {
    bright = MeasureBright(image, aimed.x, aimed.y, saturation, gain);
    measured = false;
  } else {
    // The brightest pixel near, above the star measured: a star not clipped whose wing reaches it.
    const auto brightest = BrightestAbove(image, x, y, reach, ownTop);
    if (!brightest) return std::nullopt;
    bright = MeasureBright(image, brightest->first, brightest->second, saturation, gain);
    // Its wing reaches the click, or there is none to hide a star.
    if (bright.m.error != MeasureError::kNone || bright.m.centreOfLight || !bright.profile ||
        !(StarLightInPixel(bright.profile->parameters, static_cast<int>(std::lround(x)),
                           static_cast<int>(std::lround(y))) >=
          kWingLightOfNoise * bright.m.noise)) {
      return std::nullopt;
    }
  }
  if (bright.m.error != MeasureError::kNone || !bright.profile) return std::nullopt;
  const auto fromBright = [&](double cx, double cy) {
    return std::hypot(cx - bright.m.x, cy - bright.m.y);
  };
  const double apart = kWingApartFwhm * bright.m.fwhm;
  // Its core's height above its sky, clipped or not.
  const double height = (clipped ? image.maximum : HighestAround(image, bright.m.x, bright.m.y)) -
                        bright.m.background;
  if (fromBright(x, y) < apart || !(height > 0)) return std::nullopt;
  // A star the click measured well stays as it was, but where the bright star's light reaches it
  // above the sky's noise; and it is the one measured anew, not another found beside it.
  if (measured &&
      !(StarLightInPixel(bright.profile->parameters, static_cast<int>(std::lround(aimed.x)),
                         static_cast<int>(std::lround(aimed.y))) >=
        kWingLightOfNoise * aimed.noise)) {
    return std::nullopt;
  }
  // The bright star as the eye sees it: its clipped disc, or within half its height. A click on
  // the faint star is nearer it than the disc's edge, and on its own light (within its FWHM) or
  // within half the way from the disc's edge; elsewhere it is on the bright one.
  const std::optional<ClippedTop> disc =
      clipped ? ClippedTopUnder(image, bright.m.x, bright.m.y, 1) : std::nullopt;
  const double discRadius =
      clipped ? (disc ? std::sqrt(static_cast<double>(disc->places.size()) / std::numbers::pi) : 0)
              : bright.m.fwhm / 2;
  // Room about the click for its sky annulus and the star's window and sky beyond it, and about
  // the bright star for its own.
  const PixelBox aboutClick = BoxAround(image, x, y, radius + 2 * kSkyOuter);
  const PixelBox aboutBright =
      BoxAround(image, bright.m.x, bright.m.y, kMostTopReach + 2 * kSkyOuter);
  // The least noise the patches' skies are taken as: none, or the click's where the first patch's
  // sky was far smoother (kLeastNoiseLeft).
  double leastNoise = 0;
  const auto faintOn = [&](const MoffatParameters& profile) {
    const WithoutStar without(image, aboutClick, profile, kWingMaskedShare * height);
    const PixelPatch& left = without.left;
    Profiled faint = MeasureOnPatch(left, x, y, radius, saturation, gain, &without.light,
                                    Sampling::kAsWidthAsks, leastNoise);
    if (faint.m.error == MeasureError::kNone && leastNoise == 0 &&
        faint.m.noise < kLeastNoiseLeft * aimed.noise) {
      leastNoise = aimed.noise;
      faint = MeasureOnPatch(left, x, y, radius, saturation, gain, &without.light,
                             Sampling::kAsWidthAsks, leastNoise);
    }
    // Its fit held, and it stands out of the noise that the bright star's photons add.
    if (faint.m.error != MeasureError::kNone || !faint.profile ||
        !(faint.m.snr >= kDetectionSigmas)) {
      return std::optional<Profiled>();
    }
    if (measured && !(std::hypot(faint.m.x - aimed.x, faint.m.y - aimed.y) <=
                      std::max(aimed.fwhm, kLeastSearchRadius / 2))) {
      return std::optional<Profiled>();
    }
    const double distance = fromBright(faint.m.x, faint.m.y);
    const double fromFaint = std::hypot(faint.m.x - x, faint.m.y - y);
    const double fromDisc = fromBright(x, y) - discRadius;
    if (distance < apart || !(fromFaint < fromDisc) ||
        !(fromFaint <= faint.m.fwhm || fromFaint < fromDisc / 2)) {
      return std::optional<Profiled>();
    }
    // What is left of the bright star at the faint one's distance, all round it.
    const auto [bx, by] = left.FromImage(bright.m.x, bright.m.y);
    const LocalSky ring = MeasureLocalSky(left.View(), bx, by, distance - 1, distance + 1);
    const auto [fx, fy] = left.FromImage(faint.m.x, faint.m.y);
    const float here =
        left.View().At(static_cast<int>(std::lround(fx)), static_cast<int>(std::lround(fy)));
    if (ring.pixels < kLeastSkyPixels ||
        !(here - ring.level >= kDetectionSigmas * std::max(ring.noise, faint.m.noise))) {
      return std::optional<Profiled>();
    }
    // Flagged where the star had no peak of its own, or was lost to the bright one; a star the
    // click measured well keeps its own flag, its centre no less sure for the light taken off.
    faint.m.blended = faint.m.blended || !measured || aimed.blended;
    return std::optional<Profiled>(std::move(faint));
  };
  std::optional<Profiled> faint = faintOn(bright.profile->parameters);
  if (!faint) return std::nullopt;
  MoffatFit brightFit = *bright.profile;  // the one taken off for `faint`
  // Each fitted in turn with the other's light taken off, which is the fit of the two together
  // once neither moves: the bright star's wing fitted with the faint one's light in it is too
  // wide, and takes off too much of the faint one's side towards it.
  for (int round = 0; round < kWingRounds; ++round) {
    const WithoutStar withoutFaint(image, aboutBright, faint->profile->parameters, HUGE_VAL);
    const Profiled again =
        MeasureOnPatch(withoutFaint.left, bright.m.x, bright.m.y, kLeastSearchRadius, saturation,
                       gain, &withoutFaint.light, Sampling::kFineThroughout);
    if (again.m.error != MeasureError::kNone || !again.profile) break;
    std::optional<Profiled> next = faintOn(again.profile->parameters);
    if (!next) break;
    const double moved = std::hypot(next->m.x - faint->m.x, next->m.y - faint->m.y);
    faint = std::move(next);
    brightFit = *again.profile;
    if (moved < kWingSettled * std::hypot(faint->m.xError, faint->m.yError)) break;
  }
  // The bright star's profile is known to its errors only, and what is taken off with it moves
  // the faint one's centre: measured again with the profile moved along each of its error shifts
  // in turn, the centre's moves add their squares to its variance. 8 px from the star 1500 times
  // as bright, the centres scattered 0.153 px RMS, and the faint star's fit alone gave 0.136 px,
  // 0.146 px with these.
  StarMeasurement m = faint->m;
  double vx = m.xError * m.xError, vy = m.yError * m.yError;
  for (const MoffatParameters& shift : ErrorShifts(brightFit.normal)) {
    MoffatParameters moved = brightFit.parameters;
    for (int a = 0; a < kParameters; ++a) moved[a] += shift[a];
    const WithoutStar without(image, aboutClick, moved, kWingMaskedShare * height);
    const Profiled shifted = MeasureOnPatch(without.left, x, y, radius, saturation, gain,
                                            &without.light, Sampling::kAsWidthAsks, leastNoise);
    if (shifted.m.error != MeasureError::kNone) continue;
    vx += (shifted.m.x - m.x) * (shifted.m.x - m.x);
    vy += (shifted.m.y - m.y) * (shifted.m.y - m.y);
  }
  m.xError = std::sqrt(vx);
  m.yError = std::sqrt(vy);
  // A centre that the bright profile's own errors move by more than half the star's width is not
  // placed: on stellarium's n6960 and m24 such "stars" came with errors of 3.6 to 6.9 px.
  if (!(std::max(m.xError, m.yError) <= std::max(m.fwhm, 1.0) / 2)) return std::nullopt;
  return m;
}

}  // namespace image
