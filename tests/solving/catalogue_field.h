#pragma once

// A field of real catalogue stars for solving tests: the stars of an installed astrometry.net
// index around a pointing (through its own query-starkd), projected through a known TAN WCS.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <wcslib/wcs.h>
#include <wcslib/wcshdr.h>

#include "calculation/arcseconds_per_radian.h"
#include "image/world_coordinates.h"

namespace catalogue {

struct SkyStar {
  double ra, dec, magnitude;
};

struct FieldStar {
  double x, y;  // FITS coordinates through the field's WCS
  SkyStar sky;
};

// A TAN projection: reference pixel at the image's centre, `scale` arcseconds a pixel, the
// image's +Y axis `rotation` degrees east of north, east to the left of north as on the sky.
struct Pointing {
  double ra = 83.8, dec = -5.4;  // Orion's sword
  double scale = 6.6;
  double rotation = 12;
  int width = 3000, height = 2000;
};

inline std::string Card(const std::string& key, const std::string& value) {
  std::string card = key;
  card.resize(8, ' ');
  card += "= " + value;
  card.resize(80, ' ');
  return card;
}

// Whatever the C library's locale: the window tests run on an Italian desktop, whose decimal
// comma printf and scanf would follow.
inline std::string Number(double value) {
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
  std::string number(text, end.ptr);
  for (char& c : number) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return number;
}

inline std::string TanHeader(const Pointing& p) {
  const double s = p.scale / 3600, a = p.rotation * std::numbers::pi / 180;
  // +Y at `rotation` east of north; +X to its right (west-ish), as an unflipped camera sees.
  const double cd11 = -s * std::cos(a), cd12 = s * std::sin(a), cd21 = s * std::sin(a),
               cd22 = s * std::cos(a);
  return Card("CTYPE1", "'RA---TAN'") + Card("CTYPE2", "'DEC--TAN'") +
         Card("CRPIX1", Number((p.width + 1) / 2.0)) +
         Card("CRPIX2", Number((p.height + 1) / 2.0)) + Card("CRVAL1", Number(p.ra)) +
         Card("CRVAL2", Number(p.dec)) + Card("CD1_1", Number(cd11)) + Card("CD1_2", Number(cd12)) +
         Card("CD2_1", Number(cd21)) + Card("CD2_2", Number(cd22)) + Card("RADESYS", "'ICRS'") +
         Card("END", "").substr(0, 3) + std::string(77, ' ');
}

inline std::string QueryStarkd() {
  for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
    const std::filesystem::path program = std::filesystem::path(folder) / "query-starkd";
    if (std::filesystem::exists(program)) return program;
  }
  return {};
}

inline std::string TychoIndex(int number) {
  char name[96];
  std::snprintf(name, sizeof name, "/usr/share/astrometry/index-tycho2-%02d.littleendian.fits",
                number);
  return std::filesystem::exists(name) ? name : "";
}

// The index's stars within `radius` degrees of (ra, dec), with their V magnitudes.
inline std::vector<SkyStar> QueryIndex(const std::string& index, double ra, double dec,
                                       double radius) {
  const std::string command = QueryStarkd() + " -r " + Number(ra) + " -d " + Number(dec) + " -R " +
                              Number(radius) + " -t MAG_VT '" + index + "' 2>/dev/null";
  std::vector<SkyStar> stars;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return stars;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) {
    SkyStar s{};
    const char* at = line;
    const char* const end = line + std::strlen(line);
    bool read = true;
    for (double* value : {&s.ra, &s.dec, &s.magnitude}) {
      while (at < end && (*at == ' ' || *at == ',')) ++at;
      const auto parsed = std::from_chars(at, end, *value);
      read = read && parsed.ec == std::errc();
      at = parsed.ptr;
    }
    if (read) stars.push_back(s);
  }
  pclose(pipe);
  return stars;
}

// The catalogue's stars that land on the image, at least `margin` pixels inside it: projected
// through wcslib's own way from the sky to the pixels, which the program never needs.
inline std::vector<FieldStar> StarsOnField(const Pointing& p, const std::vector<SkyStar>& sky,
                                           double margin = 20) {
  std::string header = TanHeader(p);
  int rejected = 0, count = 0;
  wcsprm* wcs = nullptr;
  std::vector<FieldStar> field;
  if (wcspih(header.data(), static_cast<int>(header.size() / 80), WCSHDR_all, 0, &rejected, &count,
             &wcs) != 0 ||
      count < 1 || wcsset(wcs) != 0) {
    return field;
  }
  for (const SkyStar& s : sky) {
    double world[2] = {s.ra, s.dec}, intermediate[2], pixel[2], phi, theta;
    int status = 0;
    if (wcss2p(wcs, 1, 2, world, &phi, &theta, intermediate, pixel, &status) == 0 &&
        pixel[0] > margin && pixel[0] < p.width - margin && pixel[1] > margin &&
        pixel[1] < p.height - margin) {
      field.push_back({pixel[0], pixel[1], s});
    }
  }
  wcsvfree(&count, &wcs);
  return field;
}

}  // namespace catalogue

#include "tests/image/write_star_field.h"

namespace catalogue {

// The field's stars as a camera would record them: 3000 electrons at V = 11, brighter ones
// saturating, 2.8 px wide.
inline std::vector<synthetic::Star> AsImageStars(const std::vector<FieldStar>& field) {
  std::vector<synthetic::Star> stars;
  for (const FieldStar& f : field) {
    const double flux = std::min(3000 * std::pow(10, -0.4 * (f.sky.magnitude - 11)), 2e6);
    stars.push_back({f.x, f.y, 2.8, 3, 1, 0, flux});
  }
  return stars;
}

// The stars of the installed Tycho-2 indexes 10 and 11 that fall on the field; empty when
// astrometry.net or its indexes are not installed.
inline std::vector<FieldStar> InstalledCatalogueField(const Pointing& p) {
  if (QueryStarkd().empty()) return {};
  std::vector<SkyStar> sky;
  const double radius = std::hypot(p.width, p.height) * p.scale / 3600 / 2 + 0.1;
  for (const int index : {10, 11}) {
    if (TychoIndex(index).empty()) return {};
    const std::vector<SkyStar> more = QueryIndex(TychoIndex(index), p.ra, p.dec, radius);
    sky.insert(sky.end(), more.begin(), more.end());
  }
  // The indexes share stars: keep each once.
  std::vector<SkyStar> distinct;
  for (const SkyStar& s : sky) {
    if (std::none_of(distinct.begin(), distinct.end(), [&](const SkyStar& d) {
          return std::abs(d.ra - s.ra) < 1e-6 && std::abs(d.dec - s.dec) < 1e-6;
        })) {
      distinct.push_back(s);
    }
  }
  return StarsOnField(p, distinct);
}

// The focal length at which the header's 5.4 um pixels give the field's scale.
inline double FocalLength(const Pointing& p) { return kArcsecondsPerRadian / 1000 * 5.4 / p.scale; }

// The field as a camera's 16-bit FITS frame, with no WCS: only the focal length, the pixel size
// and a pointing a little off the field's centre, as a mount reports it.
inline int WriteCatalogueField(const std::string& path, const Pointing& p,
                               const std::vector<FieldStar>& field) {
  synthetic::FieldHeader header;
  header.focalLength = FocalLength(p);
  header.pointing = {{p.ra + 0.1, p.dec + 0.1}};
  return synthetic::WriteStarField(path, p.width, p.height, AsImageStars(field), 17, 0, header);
}

// A header-only FITS file holding `cards`, as solve-field writes its .wcs. Returns cfitsio's
// status.
inline int WriteHeaderFile(const std::filesystem::path& path, const std::string& cards) {
  fitsfile* file = nullptr;
  int status = 0;
  fits_create_diskfile(&file, path.c_str(), &status);
  fits_create_img(file, 8, 0, nullptr, &status);
  for (std::size_t at = 0; at + 80 <= cards.size(); at += 80) {
    const std::string card = cards.substr(at, 80);
    if (card.starts_with("END ")) break;
    fits_write_record(file, card.c_str(), &status);
  }
  fits_close_file(file, &status);
  return status;
}

}  // namespace catalogue
