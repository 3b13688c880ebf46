#pragma once

// What a camera raw file's EXIF says that LibRaw 0.20 does not keep: the sensor's focal-plane
// resolution, from which its pixel pitch follows, and the date as the camera wrote it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reader {

struct ExifFacts {
  std::optional<double> focalPlaneXResolution;  // pixels a unit, across the sensor
  int focalPlaneUnit = 2;                       // EXIF's: 2 inch (its default), 3 cm, 4 mm, 5 µm
  std::string dateTimeOriginal;                 // "YYYY:MM:DD HH:MM:SS", the camera's clock
};

// LibRaw's EXIF callback (exif_parser_callback): `context` is the ExifFacts to fill, `stream`
// LibRaw's datastream, placed at the tag's value.
void CollectExif(void* context, int tag, int type, int count, unsigned order, void* stream,
                 long long base);  // LibRaw's INT64

// The pixel pitch in µm from the focal-plane resolution; none where the tags are missing or give
// a pitch that no camera has (some write them in the wrong unit).
std::optional<double> PitchFromFocalPlane(const ExifFacts& exif);

// The pixel pitch in µm from the lens's focal length and its 35 mm equivalent: the sensor's
// diagonal is the full frame's (43.27 mm) over their ratio, shared out over its pixels' diagonal.
// As good as the equivalent's rounding to a whole millimetre, about 1 %.
std::optional<double> PitchFrom35mmEquivalent(double focalMm, double equivalentMm, int width,
                                              int height);

// "2026:12:24 21:30:00" as "2026-12-24T21:30:00"; empty for anything else.
std::string IsoDate(std::string_view exifDate);

}  // namespace reader
