/*
 * Gathers EXIF values while LibRaw parses a raw file, and turns such values into a pixel pitch and
 * an ISO date. CollectExif fills the ExifFacts during the parse, so PitchFromFocalPlane has a
 * resolution to work on only afterwards. PitchFrom35mmEquivalent needs none of these facts, just
 * lens figures and the frame's size. Both pitches pass the same range check.
 */
#include "reader/raw_exif.h"

#include <libraw/libraw_datastream.h>

#include <cctype>
#include <cmath>

namespace reader {

namespace {

constexpr int kFocalPlaneXResolution = 0xA20E;
constexpr int kFocalPlaneResolutionUnit = 0xA210;
constexpr int kDateTimeOriginal = 0x9003;
constexpr int kRational = 5, kShort = 3, kAscii = 2;
constexpr unsigned kLittleEndian = 0x4949;  // "II"

// Pixel pitches that cameras have: a value outside is a tag in the wrong unit.
constexpr double kLeastPitchMicrons = 0.5, kMostPitchMicrons = 30;

// Takes the bytes from the most significant down, whichever end that is: 01 02 gives 0x0201 in
// "II" order and 0x0102 in any other. At most four bytes fit the result.
std::uint32_t Unsigned(const unsigned char* bytes, int size, unsigned order) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    const int at = order == kLittleEndian ? size - 1 - i : i;
    value = value << 8 | bytes[at];
  }
  return value;
}

bool Plausible(double pitch) {
  return std::isfinite(pitch) && pitch >= kLeastPitchMicrons && pitch <= kMostPitchMicrons;
}

}  // namespace

void CollectExif(void* context, int tag, int type, int count, unsigned order, void* stream,
                 long long) {
  auto& facts = *static_cast<ExifFacts*>(context);
  auto& data = *static_cast<LibRaw_abstract_datastream*>(stream);
  unsigned char bytes[20] = {};
  switch (tag & 0xFFFF) {  // LibRaw adds the IFD's number above the tag in some of its parsers
    case kFocalPlaneXResolution:
      if (type == kRational && count == 1 && data.read(bytes, 1, 8) == 8) {
        const std::uint32_t numerator = Unsigned(bytes, 4, order);
        const std::uint32_t denominator = Unsigned(bytes + 4, 4, order);
        // A zero denominator would make the resolution infinite, and a zero numerator would later
        // have the pitch divided by zero; either leaves the field as it was.
        if (numerator && denominator) facts.focalPlaneXResolution = double(numerator) / denominator;
      }
      break;
    case kFocalPlaneResolutionUnit:
      if (type == kShort && count == 1 && data.read(bytes, 1, 2) == 2) {
        facts.focalPlaneUnit = static_cast<int>(Unsigned(bytes, 2, order));
      }
      break;
    case kDateTimeOriginal:
      // The count may or may not include the closing NUL, so 19 and 20 both pass and only the 19
      // characters are read.
      if (type == kAscii && count >= 19 && count <= 20 && data.read(bytes, 1, 19) == 19) {
        facts.dateTimeOriginal.assign(reinterpret_cast<const char*>(bytes), 19);
      }
      break;
    default:
      break;
  }
}

std::optional<double> PitchFromFocalPlane(const ExifFacts& exif) {
  if (!exif.focalPlaneXResolution) return std::nullopt;
  double micronsAUnit = 0;
  switch (exif.focalPlaneUnit) {
    case 2:
      micronsAUnit = 25400;
      break;
    case 3:
      micronsAUnit = 10000;
      break;
    case 4:
      micronsAUnit = 1000;
      break;
    case 5:
      micronsAUnit = 1;
      break;
    default:
      return std::nullopt;
  }
  // With unit 3, 2500 pixels a centimetre give 10000 / 2500 = 4 µm.
  const double pitch = micronsAUnit / *exif.focalPlaneXResolution;
  return Plausible(pitch) ? std::optional(pitch) : std::nullopt;
}

std::optional<double> PitchFrom35mmEquivalent(double focalMm, double equivalentMm, int width,
                                              int height) {
  constexpr double kFullFrameDiagonalMm = 43.2666;  // of 36 x 24 mm
  // The negated comparisons refuse NaN as well as zero and negative lengths.
  if (!(focalMm > 0) || !(equivalentMm > 0) || width <= 0 || height <= 0) return std::nullopt;
  // A 50 mm lens equivalent to 75 mm gives a 28.84 mm diagonal; over the 7211 pixels of a 6000 x
  // 4000 frame's diagonal that is 4 µm.
  const double diagonalMm = kFullFrameDiagonalMm * focalMm / equivalentMm;
  const double pitch = diagonalMm * 1000 / std::hypot(double(width), double(height));
  return Plausible(pitch) ? std::optional(pitch) : std::nullopt;
}

std::string IsoDate(std::string_view exif) {
  if (exif.size() != 19) return {};
  for (std::size_t i = 0; i < exif.size(); ++i) {
    const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
    // The cast matters for bytes above 127: where char is signed they are negative, which isdigit
    // does not accept.
    if (separator ? exif[i] != (i == 10 ? ' ' : ':')
                  : !std::isdigit(static_cast<unsigned char>(exif[i]))) {
      return {};
    }
  }
  std::string iso(exif);
  iso[4] = iso[7] = '-';
  iso[10] = 'T';
  return iso;
}

}  // namespace reader
