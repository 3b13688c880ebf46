#pragma once

// A FITS header's celestial world coordinate system, through wcslib: every projection it knows
// (TAN, SIN, ...), with SIP distortion where the header has it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace image {

struct SkyPosition {
  double ra;   // degrees, 0 to 360
  double dec;  // degrees
};

class WorldCoordinates {
 public:
  // The first celestial WCS of the header's cards, or nothing where there is none.
  static std::optional<WorldCoordinates> FromHeader(std::string_view cards);

  WorldCoordinates(WorldCoordinates&&) noexcept;
  WorldCoordinates& operator=(WorldCoordinates&&) noexcept;
  ~WorldCoordinates();

  // The sky position of a point in the image's FITS coordinates (pixel (1, 1) at 1.0, 1.0).
  std::optional<SkyPosition> PixelToSky(double x, double y) const;

  // The frame of the positions given: "ICRS" or "FK5 J2000.0" as the header states it (with the
  // FITS standard's defaults), or "ICRS, da coordinate galattiche", "ICRS, da coordinate FK4
  // B1950.0" where galactic, ecliptic or an older equatorial frame were turned into ICRS.
  const std::string& Frame() const { return frame_; }

  // The same WCS as FITS cards of wcslib's own writing, each value to its last bit: what the
  // reader process hands the program, which then never parses a file's own header.
  std::string Cards() const;

 private:
  struct State;
  explicit WorldCoordinates(std::unique_ptr<State> state, std::string frame);
  std::unique_ptr<State> state_;
  std::string frame_;
};

}  // namespace image
