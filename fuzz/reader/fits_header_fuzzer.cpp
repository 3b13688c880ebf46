// Any bytes as a FITS file's headers, through what the reader makes of them with code of its own
// and wcslib's: the claims checked while a file unpacks, the header's facts, and the WCS handed to
// the program as cards of wcslib's writing. None may crash, hang or read out of bounds; the facts
// come back through the reply's fixed places unchanged, and the handed WCS is the same WCS.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/detail/header_facts.h"
#include "image/world_coordinates.h"
#include "reader/fits_claims.h"
#include "reader/wire_facts.h"

namespace {

void CheckFacts(std::string_view cards) {
  const image::HeaderFacts facts = image::ReadHeaderFacts(cards);
  const image::HeaderFacts back = reader::FromWire(reader::ToWire(facts));
  if (back.pixelSizeMicrons != facts.pixelSizeMicrons || back.gain != facts.gain ||
      back.binning != facts.binning || back.bayerPattern != facts.bayerPattern) {
    std::abort();
  }
}

// The same sky for the same pixel, whether from the file's cards or from wcslib's own.
void CheckHandedWcs(std::string_view cards) {
  const auto world = image::WorldCoordinates::FromHeader(cards);
  if (!world) return;
  const std::string handed = world->Cards();
  const auto again = image::WorldCoordinates::FromHeader(handed);
  if (!again) std::abort();
  for (const double at : {1.0, 100.5, 2000.0}) {
    const auto a = world->PixelToSky(at, at);
    const auto b = again->PixelToSky(at, at);
    if (a.has_value() != b.has_value()) std::abort();
    if (a && (std::fabs(a->dec - b->dec) > 1e-9 ||
              std::fabs(std::remainder(a->ra - b->ra, 360.0)) > 1e-9)) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // As a file arrives a piece at a time, and whole.
  reader::FitsClaims claims(1 << 16, 1 << 20);
  for (std::size_t part = 1000; part < size; part += 1000) {
    if (claims.Allow(bytes.substr(0, part)) != reader::FitsClaims::Verdict::kAllowed) break;
  }
  reader::FitsClaims whole(1 << 16, 1 << 20);
  whole.Allow(bytes);
  CheckFacts(bytes);
  CheckHandedWcs(bytes);
  return 0;
}
