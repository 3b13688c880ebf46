/*
 * Boils a FITS header down to facts about the optics, pointing, exposure and colour mosaic. The
 * cards go first into a map from keyword to text, and small lookups then read that map, some
 * trying several keywords in order. A number that is missing, unreadable or fails its range check
 * leaves its fact unset, or binning at its default. The colour pattern is stored only after the
 * offsets and the row order have been applied to it.
 */
#include "image/detail/header_facts.h"

#include <cmath>
#include <map>
#include <optional>

#include "calculation/angle_units.h"
#include "calculation/sexagesimal.h"
#include "image/detail/fits_format.h"

namespace image {

namespace {

// Every keyword's value, as written: a string without its quotes, or the number's text. The first
// card of a name counts.
std::map<std::string, std::string, std::less<>> Values(std::string_view cards) {
  std::map<std::string, std::string, std::less<>> values;
  fits::ForEachCard(cards, [&](const fits::Card& card) {
    if (card.hasValue) values.emplace(std::string(card.keyword), card.value);
  });
  return values;
}

std::optional<double> Number(std::string_view text) { return fits::NumberOf(text); }

}  // namespace

std::string PatternForBottomUpRows(const std::string& pattern) {
  if (pattern.size() != 4) return pattern;
  return pattern.substr(2, 2) + pattern.substr(0, 2);
}

HeaderFacts ReadHeaderFacts(std::string_view cards) {
  const auto values = Values(cards);
  auto text = [&](std::string_view key) -> std::string {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
  };
  auto number = [&](std::string_view key) { return Number(text(key)); };
  auto first = [&](std::initializer_list<std::string_view> keys,
                   std::string* which = nullptr) -> std::optional<double> {
    for (std::string_view key : keys) {
      // A keyword whose text is no number is passed over for the next, but the range checks come
      // after the choice: XPIXSZ = 0 beside PIXSIZE1 = 3.8 gives no pixel size.
      if (const std::optional<double> value = number(key)) {
        if (which) *which = std::string(key);
        return value;
      }
    }
    return std::nullopt;
  };

  HeaderFacts facts;
  facts.pixelSizeMicrons =
      first({"XPIXSZ", "XPIXELSZ", "PIXSIZE1", "PIXSIZEX", "XPIXSIZE"}, &facts.pixelSizeKeyword);
  if (facts.pixelSizeMicrons && *facts.pixelSizeMicrons <= 0) facts.pixelSizeMicrons.reset();
  if (const std::optional<double> binning = first({"XBINNING", "BINX"})) {
    if (*binning >= 1 && *binning <= 64) facts.binning = static_cast<int>(*binning);
  }
  if (const std::optional<double> mm = first({"FOCALLEN", "FOCAL"})) {
    facts.focalLengthMm = mm;
  } else if (const std::optional<double> metres = number("FLENGTH")) {
    // FLENGTH is taken as metres, so 0.53 becomes 530 mm.
    facts.focalLengthMm = *metres * 1000;
  }
  if (facts.focalLengthMm && *facts.focalLengthMm <= 0) facts.focalLengthMm.reset();

  facts.pointingRa = number("RA");
  facts.pointingDec = number("DEC");
  if (!facts.pointingRa) {
    // OBJCTRA counts in hours and the fact in degrees: 5 30 00 is 5.5 hours, or 82.5 degrees.
    if (const std::optional<double> hours = ReadSexagesimal(text("OBJCTRA"), AngleUnit::kHours)) {
      facts.pointingRa = *hours * kDegreesPerHour;
    }
  }
  if (!facts.pointingDec) {
    facts.pointingDec = ReadSexagesimal(text("OBJCTDEC"), AngleUnit::kDegrees);
  }
  if (facts.pointingRa && (*facts.pointingRa < 0 || *facts.pointingRa >= 360)) {
    facts.pointingRa.reset();
  }
  if (facts.pointingDec && std::fabs(*facts.pointingDec) > 90) facts.pointingDec.reset();

  facts.saturation = number("SATURATE");
  facts.gain = first({"EGAIN", "GAIN"});
  if (facts.gain && *facts.gain <= 0) facts.gain.reset();
  facts.exposureSeconds = first({"EXPTIME", "EXPOSURE"});
  if (facts.exposureSeconds && *facts.exposureSeconds < 0) facts.exposureSeconds.reset();
  facts.instrument = text("INSTRUME");
  facts.telescope = text("TELESCOP");
  facts.dateObs = text("DATE-OBS");

  std::string pattern = text("BAYERPAT");
  for (char& c : pattern) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool known = pattern.size() == 4 && pattern.find_first_not_of("RGB") == std::string::npos;
  if (known) {
    // Offsets of one column or row shift the pattern by one place along that axis.
    auto odd = [&](std::string_view key) {
      // A missing offset counts as 0 and a fraction is cut off. The remainder keeps the sign, so
      // -1 gives -1 and is odd too, which a test for 1 would miss.
      return std::fmod(std::trunc(number(key).value_or(0)), 2.0) != 0;
    };
    if (odd("XBAYROFF")) pattern = {pattern[1], pattern[0], pattern[3], pattern[2]};
    if (odd("YBAYROFF")) pattern = PatternForBottomUpRows(pattern);
    const std::optional<double> height = number("NAXIS2");
    const bool evenHeight = height && std::fmod(*height, 2.0) == 0;
    // Reading the rows from the other end moves row 0 to row height - 1. With 4 rows that is row
    // 3, of the other parity, so the pattern's rows swap; with 5 it is row 4 and the pattern
    // holds. Without NAXIS2 the pattern stays as it is.
    if (text("ROWORDER") == "BOTTOM-UP" && evenHeight) pattern = PatternForBottomUpRows(pattern);
    facts.bayerPattern = pattern;
  }
  return facts;
}

}  // namespace image
