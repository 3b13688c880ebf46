#include "image/detail/star_on_a_wing.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

#include "image/detail/background.h"
#include "image/detail/clipped_top.h"
#include "image/detail/detection.h"
#include "image/detail/measure_aimed.h"
#include "image/detail/wing_residual.h"

namespace image {

namespace {

constexpr double kWingReach = 30;  // pixels from the click, at the least
// The bright star's light, against the sky's noise, at a star measured well that is measured anew:
// 20 px from the star 1500 times as bright, where it is 1 to 2 noises, the fits were drawn 0.13
// px RMS off by its wing.
constexpr double kWingLightOfNoise = 0.25;
// Where the bright star's light is above this share of its clipped height, its response may bend
// and its profile is not taken off: those pixels count for nothing.
constexpr double kWingMaskedShare = 0.2;
// The least distance of the click, and of the faint star, from the bright one, in its FWHM.
constexpr double kWingApartFwhm = 1.5;
// The most rounds of fitting the two stars in turn, and a move of the faint one's centre, against
// its error, that ends them.
constexpr int kWingRounds = 6;
constexpr double kWingSettled = 0.1;

struct Profiled {
  StarMeasurement m;
  std::optional<MoffatFit> profile;
};
Profiled MeasureProfiled(const ImageView& image, double x, double y, double radius,
                         std::optional<double> saturation, std::optional<double> gain,
                         const ImageView* lightTakenOff = nullptr) {
  Profiled out;
  out.m = MeasureAimed(image, x, y, radius, saturation, gain, out.profile, lightTakenOff);
  return out;
}

// The same on a patch of the image, in the image's coordinates.
Profiled MeasureOnPatch(const PixelPatch& patch, double x, double y, double radius,
                        std::optional<double> saturation, std::optional<double> gain,
                        const PixelPatch* lightTakenOff = nullptr) {
  const auto [px, py] = patch.FromImage(x, y);
  Profiled out = MeasureProfiled(patch.View(), px, py, radius, saturation, gain,
                                 lightTakenOff ? &lightTakenOff->View() : nullptr);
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
  const bool measured =
      aimed.error == MeasureError::kNone && !aimed.centreOfLight && !aimed.saturated;
  // None much brighter than the star measured: twice its top's height above its sky, or on a
  // frame of one faint star a noise peak of the sky, 5 % of whose level is more than the star's
  // height, would pass for a clipped top.
  float ownTop = -HUGE_VALF;
  if (measured) {
    const PixelBox core = BoxAround(image, aimed.x, aimed.y, 1);
    for (int j = core.top; j <= core.bottom; ++j) {
      for (int i = core.left; i <= core.right; ++i) ownTop = std::max(ownTop, image.At(i, j));
    }
    ownTop = static_cast<float>(aimed.background + 2 * (ownTop - aimed.background));
  }
  const auto top = ClippedTopUnder(image, x, y, std::max(kWingReach, 3 * radius), true, ownTop);
  // A few pixels at the data's maximum are no clipped star's top: on a frame of a few stars, the
  // brightest one's peak is that maximum.
  if (!top || top->places.size() < kFlatTopLeast) return std::nullopt;
  const auto [middleX, middleY] = top->Middle();
  // A clipped star measured is the bright one; where its fit did not hold from the click, it is
  // measured from the middle of its top.
  Profiled bright =
      aimed.saturated && aimedProfile
          ? Profiled{aimed, aimedProfile}
          : MeasureProfiled(image, middleX, middleY, kLeastSearchRadius, saturation, gain);
  if (bright.m.error != MeasureError::kNone || !bright.m.saturated || !bright.profile) {
    return std::nullopt;
  }
  const auto fromBright = [&](double cx, double cy) {
    return std::hypot(cx - bright.m.x, cy - bright.m.y);
  };
  const double apart = kWingApartFwhm * bright.m.fwhm;
  const double clippedHeight = image.maximum - bright.m.background;
  if (fromBright(x, y) < apart || !(clippedHeight > 0)) return std::nullopt;
  // A star the click measured well stays as it was, but where the bright star's light reaches it
  // above the sky's noise; and it is the one measured anew, not another found beside it.
  if (measured &&
      !(StarLightInPixel(bright.profile->parameters, static_cast<int>(std::lround(aimed.x)),
                         static_cast<int>(std::lround(aimed.y))) >=
        kWingLightOfNoise * aimed.noise)) {
    return std::nullopt;
  }
  // The bright star as the eye sees it: its clipped disc. A click on the faint star is nearer it
  // than the disc's edge, and on its own light (within its FWHM) or within half the way from the
  // disc's edge; elsewhere it is on the bright one.
  const std::optional<ClippedTop> disc = ClippedTopUnder(image, bright.m.x, bright.m.y, 1);
  const double discRadius =
      disc ? std::sqrt(static_cast<double>(disc->places.size()) / std::numbers::pi) : 0;
  // Room about the click for its sky annulus and the star's window and sky beyond it, and about
  // the bright star for its own.
  const PixelBox aboutClick = BoxAround(image, x, y, radius + 2 * kSkyOuter);
  const PixelBox aboutBright =
      BoxAround(image, bright.m.x, bright.m.y, kMostTopReach + 2 * kSkyOuter);
  const auto faintOn = [&](const MoffatParameters& profile) {
    const WithoutStar without(image, aboutClick, profile, kWingMaskedShare * clippedHeight);
    const PixelPatch& left = without.left;
    Profiled faint = MeasureOnPatch(left, x, y, radius, saturation, gain, &without.light);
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
    faint.m.blended = true;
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
                       gain, &withoutFaint.light);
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
    const WithoutStar without(image, aboutClick, moved, kWingMaskedShare * clippedHeight);
    const Profiled shifted =
        MeasureOnPatch(without.left, x, y, radius, saturation, gain, &without.light);
    if (shifted.m.error != MeasureError::kNone) continue;
    vx += (shifted.m.x - m.x) * (shifted.m.x - m.x);
    vy += (shifted.m.y - m.y) * (shifted.m.y - m.y);
  }
  m.xError = std::sqrt(vx);
  m.yError = std::sqrt(vy);
  return m;
}

}  // namespace image
