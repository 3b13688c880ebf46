#pragma once

// A faint star on the wing of a much brighter one: the wing's slope outweighs the faint star's
// own, and the 3 x 3 mean has no peak there; farther off, the wing bends under the star beyond
// the fit's sky plane. Beside a star 1500 times as bright, clipped over 7 px, every click on a
// faint star 8 px off measured the bright one, unflagged; 12 px off, found nothing; 20 px off,
// 0.16 px RMS from the truth, a third of the fits given up for the core's centre of light. Beside
// one 300 times as bright and not clipped, every click 8 px off measured the bright one too.
// The bright star is a clipped one within 30 px of the click; or, where there is none, the star
// the click measured where the click lies beyond that star's bright disc, or the brightest pixel
// near that is above twice the measured star's top. Where its light reaches the star aimed at (or
// the click found nothing, or measured the bright star), its fitted profile is taken off the
// pixels about the click and a star aimed at there is measured anew; then each is fitted in turn
// with the other's light taken off, until the faint one settles. It counts only where it stands
// out of what is left of the bright star at its distance (the profile's misfit, even all round),
// where the click is plainly nearer it than the bright star's disc, and where the bright
// profile's own errors leave its centre within half its width: a click on the bright star's own
// light keeps measuring that star.

#include <optional>

#include "image/detail/moffat_fit.h"
#include "image/image.h"
#include "image/measure_star.h"

namespace image {

// The faint star the click aimed at on a much brighter star's wing, where there is one; `aimed`
// and `aimedProfile`: what MeasureAimed gave for the click.
std::optional<StarMeasurement> StarOnABrighterWing(const ImageView& image, double x, double y,
                                                   double radius, std::optional<double> saturation,
                                                   std::optional<double> gain,
                                                   const StarMeasurement& aimed,
                                                   const std::optional<MoffatFit>& aimedProfile);

}  // namespace image
