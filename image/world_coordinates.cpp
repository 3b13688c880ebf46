#include "image/world_coordinates.h"

#include <wcslib/wcs.h>
#include <wcslib/wcsfix.h>
#include <wcslib/wcshdr.h>
#include <wcslib/wcsmath.h>
#include <wcslib/wcsutil.h>

#include <cctype>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "calculation/plain_number.h"
#include "image/detail/celestial_rotation.h"

namespace image {

namespace {

// wcspih keeps parser state of its own: one caller at a time.
std::mutex parserLock;

// wcslib sizes its matrices by the axes a header declares, as the square of their number: a
// NAXIS of 32768 asks for 8 GB. A celestial WCS needs two axes, a cube's a few more.
constexpr int kMostAxes = 9;

bool DeclaresTooManyAxes(std::string_view card) {
  const bool axes = card.substr(0, 8) == "NAXIS   " || card.substr(0, 7) == "WCSAXES";
  if (!axes) return false;
  std::size_t at = 10;
  while (at < card.size() && card[at] == ' ') ++at;
  const std::size_t end = card.find_first_of(" /", at);
  const std::optional<double> value =
      ParsePlainNumber(card.substr(at, end == std::string_view::npos ? end : end - at));
  // Negative too: wcslib's lexer keeps a long integer's low 32 bits, which may be any count.
  return !value || *value < 0 || *value > kMostAxes;
}

// What wcspih's lexer cannot take safely, made harmless: a header is printable ASCII, and other
// bytes (a NUL above all, the lexer's own end of buffer) become blanks; a string value that has no
// closing quote would be read on into the cards that follow, past the lexer's buffer, so such a
// card is blanked, as it would be refused anyway. So is a card with "= " and no value at all: the
// lexer looks for it on the next card, and a string begun there was copied past its 72 bytes
// (wcslib 7.12 aborted, "buffer overflow detected"). So is a count of axes beyond any image's.
void MakeSafeForTheParser(std::string& cards) {
  for (char& c : cards) {
    if (c < 0x20 || c > 0x7e) c = ' ';
  }
  for (std::size_t card = 0; card + 80 <= cards.size(); card += 80) {
    if (cards.compare(card + 8, 2, "= ") != 0) continue;
    if (DeclaresTooManyAxes(std::string_view(cards).substr(card, 80))) {
      cards.replace(card, 80, 80, ' ');
      continue;
    }
    std::size_t at = card + 10;
    const std::size_t end = card + 80;
    while (at < end && cards[at] == ' ') ++at;
    if (at == end) {
      cards.replace(card, 80, 80, ' ');
      continue;
    }
    if (cards[at] != '\'') continue;
    bool closed = false;
    for (++at; at < end; ++at) {
      if (cards[at] != '\'') continue;
      if (at + 1 < end && cards[at + 1] == '\'') {
        ++at;  // '' stands for one quote inside the string
        continue;
      }
      closed = true;
      break;
    }
    if (!closed) cards.replace(card, 80, 80, ' ');
  }
}

std::string WrittenCards(wcsprm& w) {
  int count = 0;
  char* cards = nullptr;
  if (wcshdo(WCSHDO_all | WCSHDO_P17, &w, &count, &cards) != 0 || count <= 0) return {};
  std::string text(cards, static_cast<std::size_t>(count) * 80);
  wcsdealloc(cards);
  return text;
}

struct EquatorialFrame {
  std::string system;
  double equinox;  // 0 where the system has none
};

// The frame by the FITS standard's defaults: RADESYS by EQUINOX where it is missing (none: ICRS;
// before 1984: FK4; from 1984: FK5), EQUINOX by RADESYS (FK4: 1950; FK5: 2000).
EquatorialFrame FrameOf(const wcsprm& w) {
  std::string system(w.radesys);
  double equinox = undefined(w.equinox) || std::isnan(w.equinox) ? 0 : w.equinox;
  if (system.empty()) system = equinox == 0 ? "ICRS" : equinox < 1984 ? "FK4" : "FK5";
  if (equinox == 0 && (system == "FK4" || system == "FK4-NO-E")) equinox = 1950;
  if (equinox == 0 && system == "FK5") equinox = 2000;
  if (system == "ICRS") equinox = 0;
  return {system, equinox};
}

std::string FrameText(const EquatorialFrame& frame) {
  if (frame.equinox == 0) return frame.system;
  return frame.system + (frame.system.starts_with("FK4") ? " B" : " J") +
         FixedText(frame.equinox, 1);
}

std::string ConvertedText(const std::string& from) { return "ICRS, da coordinate " + from; }

// A SIP header that also carries PVi_m cards (a TPV pipeline's, left over) would have wcslib
// read them as the projection's own parameters: PV1_1 and PV1_2 are TAN's fiducial point, and
// PV1_1 = 1 puts the whole field tens of degrees away. The SIP is what such headers mean, as the
// field's other readers take it: the PV cards are passed over.
void PreferSip(std::string& cards) {
  bool sip = false;
  for (std::size_t card = 0; card + 80 <= cards.size() && !sip; card += 80) {
    sip = cards.compare(card, 5, "CTYPE") == 0 &&
          cards.substr(card + 10, 70).find("-SIP'") != std::string::npos;
  }
  if (!sip) return;
  for (std::size_t card = 0; card + 80 <= cards.size(); card += 80) {
    const bool pv = cards.compare(card, 2, "PV") == 0 &&
                    std::isdigit(static_cast<unsigned char>(cards[card + 2])) &&
                    cards.substr(card + 3, 5).find('_') != std::string::npos;
    if (pv) cards.replace(card, 80, 80, ' ');
  }
}

}  // namespace

struct WorldCoordinates::State {
  wcsprm* all = nullptr;  // as wcspih allocated them
  int count = 0;
  wcsprm* celestial = nullptr;  // the one used
  // As wcslib writes it, in the header's own system: the program reads it as the reader did,
  // conversion to ICRS included.
  std::string cards;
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
  MakeSafeForTheParser(copy);
  PreferSip(copy);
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
    // celfix has run wcsset already; where that failed, wcslib leaks what a second wcsset
    // allocates, and the answer would be the same.
    if (fixes[CELFIX] > 0 || wcsset(candidate) != 0) continue;
    if (candidate->lng >= 0 && candidate->lat >= 0) {
      state->celestial = candidate;
      break;
    }
  }
  if (!state->celestial) return std::nullopt;
  wcsprm& w = *state->celestial;
  state->cards = WrittenCards(w);
  // Galactic and ecliptic coordinates are turned into ICRS by wcslib, given the other system's
  // pole: what the program offers are always AR and Dec.
  const std::string longitude(w.lngtyp);
  std::string frame;
  if (longitude == "GLON") {
    // The galactic pole at AR 192.85948, Dec 27.12825 (J2000); the celestial pole at l 122.93192.
    if (wcsccs(&w, 192.85948, 27.12825, 122.93192, "RA", "DEC", "ICRS", 0, nullptr) != 0) {
      return std::nullopt;
    }
    frame = ConvertedText("galattiche");
  } else if (longitude == "ELON") {
    // The ecliptic pole of J2000, at the obliquity 23.4392911 from the celestial pole.
    if (wcsccs(&w, 270, 90 - 23.4392911, 90, "RA", "DEC", "ICRS", 0, nullptr) != 0) {
      return std::nullopt;
    }
    frame = ConvertedText("eclittiche");
  } else if (longitude != "RA") {
    return std::nullopt;  // another system, whose longitude and latitude are not AR and Dec
  } else {
    // An older equatorial frame is turned into ICRS too, so that a position read here goes with
    // a catalogue's typed beside it. FK5 J2000 is ICRS to 0.02".
    const EquatorialFrame header = FrameOf(w);
    const bool older =
        header.system != "ICRS" && !(header.system == "FK5" && header.equinox == 2000);
    const std::optional<detail::PoleChange> change =
        older ? detail::ToIcrs(header.system, header.equinox) : std::nullopt;
    frame = FrameText(header);
    if (change) {
      if (wcsccs(&w, change->newLongitudeOfOldPole, change->newLatitudeOfOldPole,
                 change->oldLongitudeOfNewPole, "RA", "DEC", "ICRS", 0, nullptr) != 0) {
        return std::nullopt;
      }
      frame = ConvertedText(frame);
    }
  }
  return WorldCoordinates(std::move(state), frame);
}

std::string WorldCoordinates::Cards() const { return state_->cards; }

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

}  // namespace image
