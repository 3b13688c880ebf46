#include "image/world_coordinates.h"

#include <wcslib/wcs.h>
#include <wcslib/wcsfix.h>
#include <wcslib/wcshdr.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace image {

namespace {

// wcspih keeps parser state of its own: one caller at a time.
std::mutex parserLock;

}  // namespace

struct WorldCoordinates::State {
  wcsprm* all = nullptr;  // as wcspih allocated them
  int count = 0;
  wcsprm* celestial = nullptr;  // the one used
  ~State() {
    if (all) wcsvfree(&count, &all);
  }
};

WorldCoordinates::WorldCoordinates(std::unique_ptr<State> state, std::string frame)
    : state_(std::move(state)), frame_(std::move(frame)) {}
WorldCoordinates::WorldCoordinates(WorldCoordinates&&) noexcept = default;
WorldCoordinates& WorldCoordinates::operator=(WorldCoordinates&&) noexcept = default;
WorldCoordinates::~WorldCoordinates() = default;

std::optional<WorldCoordinates> WorldCoordinates::FromHeader(std::string_view cards) {
  if (cards.size() < 80) return std::nullopt;
  std::string copy(cards.substr(0, cards.size() / 80 * 80));
  auto state = std::make_unique<State>();
  int rejected = 0;
  {
    std::lock_guard lock(parserLock);
    if (wcspih(copy.data(), static_cast<int>(copy.size() / 80), WCSHDR_all, 0, &rejected,
               &state->count, &state->all) != 0) {
      return std::nullopt;
    }
  }
  for (int i = 0; i < state->count; ++i) {
    wcsprm* candidate = state->all + i;
    int fixes[NWCSFIX];
    wcsfix(7, nullptr, candidate, fixes);  // old or odd spellings, as wcslib mends them
    if (wcsset(candidate) != 0) continue;
    if (candidate->lng >= 0 && candidate->lat >= 0) {
      state->celestial = candidate;
      break;
    }
  }
  if (!state->celestial) return std::nullopt;
  const wcsprm& w = *state->celestial;
  std::string frame = w.radesys[0] ? w.radesys : "";
  if (!std::isnan(w.equinox) && w.equinox != 0 && frame != "ICRS") {
    char equinox[32];
    std::snprintf(equinox, sizeof equinox, " %c%.1f", frame == "FK4" ? 'B' : 'J', w.equinox);
    frame += equinox;
  }
  if (frame.empty()) frame = "ICRS";
  return WorldCoordinates(std::move(state), frame);
}

std::optional<SkyPosition> WorldCoordinates::PixelToSky(double x, double y) const {
  wcsprm* w = state_->celestial;
  std::vector<double> pixel(static_cast<std::size_t>(w->naxis), 1.0);
  pixel[0] = x;
  if (w->naxis > 1) pixel[1] = y;
  std::vector<double> intermediate(pixel.size()), world(pixel.size());
  double phi = 0, theta = 0;
  int status = 0;
  if (wcsp2s(w, 1, w->naxis, pixel.data(), intermediate.data(), &phi, &theta, world.data(),
             &status) != 0) {
    return std::nullopt;
  }
  double ra = world[static_cast<std::size_t>(w->lng)];
  const double dec = world[static_cast<std::size_t>(w->lat)];
  if (!std::isfinite(ra) || !std::isfinite(dec)) return std::nullopt;
  ra = std::fmod(ra, 360.0);
  if (ra < 0) ra += 360;
  return SkyPosition{ra, dec};
}

std::optional<std::pair<double, double>> WorldCoordinates::SkyToPixel(double ra, double dec) const {
  wcsprm* w = state_->celestial;
  std::vector<double> world(static_cast<std::size_t>(w->naxis), 0.0);
  world[static_cast<std::size_t>(w->lng)] = ra;
  world[static_cast<std::size_t>(w->lat)] = dec;
  std::vector<double> intermediate(world.size()), pixel(world.size());
  double phi = 0, theta = 0;
  int status = 0;
  if (wcss2p(w, 1, w->naxis, world.data(), &phi, &theta, intermediate.data(), pixel.data(),
             &status) != 0 ||
      !std::isfinite(pixel[0])) {
    return std::nullopt;
  }
  return std::pair{pixel[0], w->naxis > 1 ? pixel[1] : 1.0};
}

}  // namespace image
