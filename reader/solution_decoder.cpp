#include "reader/solution_decoder.h"

#include <fitsio.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "image/world_coordinates.h"

namespace reader {

namespace {

// solve-field matches a few hundred stars; more than this is not a file of its.
constexpr long kMaxMatches = 100000;
// A WCS header of solve-field's is about 60 cards.
constexpr int kMaxCards = 10000;

struct FitsCloser {
  void operator()(fitsfile* file) const {
    int status = 0;
    fits_close_file(file, &status);
  }
};
using FitsFile = std::unique_ptr<fitsfile, FitsCloser>;

// A file the program opened, by the process's own descriptor: nothing of a name is cfitsio's
// syntax. `name`: what cfitsio is to take it as, by its path, for a file of astrometry.net's.
FitsFile Open(const std::string& name) {
  fitsfile* file = nullptr;
  int status = 0;
  if (fits_open_diskfile(&file, name.c_str(), READONLY, &status) != 0) return nullptr;
  return FitsFile(file);
}

FitsFile OpenDescriptor(int descriptor) {
  return Open("/proc/self/fd/" + std::to_string(descriptor));
}

std::optional<std::string> ReadWcs(fitsfile* file) {
  int status = 0, cards = 0;
  if (fits_get_hdrspace(file, &cards, nullptr, &status) != 0 || cards <= 0 || cards > kMaxCards) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (fits_hdr2str(file, 0, nullptr, 0, &text, &cards, &status) != 0) return std::nullopt;
  const std::string header(text);
  fits_free_memory(text, &status);
  const auto world = image::WorldCoordinates::FromHeader(header);
  if (!world) return std::nullopt;
  std::string cardsOut = world->Cards();
  if (cardsOut.empty()) return std::nullopt;
  return cardsOut;
}

std::optional<std::vector<CatalogueRow>> ReadMatches(fitsfile* file) {
  int status = 0, type = 0;
  if (fits_movabs_hdu(file, 2, &type, &status) != 0 || type != BINARY_TBL) return std::nullopt;
  long rows = 0;
  if (fits_get_num_rows(file, &rows, &status) != 0 || rows < 0 || rows > kMaxMatches) {
    return std::nullopt;
  }
  std::array<int, 4> columns{};
  const std::array<const char*, 4> names = {"field_x", "field_y", "index_ra", "index_dec"};
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (fits_get_colnum(file, CASEINSEN, const_cast<char*>(names[c]), &columns[c], &status) != 0) {
      return std::nullopt;
    }
    int typecode = 0;
    long repeat = 0, width = 0;
    // One number a row: a vector column is not the table written by the solver.
    if (fits_get_coltype(file, columns[c], &typecode, &repeat, &width, &status) != 0 ||
        repeat != 1 || typecode == TSTRING) {
      return std::nullopt;
    }
  }
  std::array<std::vector<double>, 4> values;
  for (std::size_t c = 0; c < values.size(); ++c) {
    values[c].resize(static_cast<std::size_t>(rows));
    if (rows > 0 && fits_read_col(file, TDOUBLE, columns[c], 1, 1, rows, nullptr, values[c].data(),
                                  nullptr, &status) != 0) {
      return std::nullopt;
    }
  }
  std::vector<CatalogueRow> stars;
  for (std::size_t i = 0; i < static_cast<std::size_t>(rows); ++i) {
    const CatalogueRow s{values[0][i], values[1][i], values[2][i], values[3][i]};
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !(s.ra >= 0 && s.ra <= 360) ||
        !(s.dec >= -90 && s.dec <= 90)) {
      return std::nullopt;
    }
    stars.push_back(s);
  }
  return stars;
}

}  // namespace

SolutionDecoded DecodeSolutionWcs(int descriptor) {
  SolutionDecoded decoded;
  const FitsFile file = OpenDescriptor(descriptor);
  std::optional<std::string> wcs = file ? ReadWcs(file.get()) : std::nullopt;
  if (wcs) {
    decoded.wcs = std::move(*wcs);
  } else {
    decoded.error = SolutionStatus::kMalformedWcs;
  }
  return decoded;
}

SolutionDecoded DecodeSolutionMatches(int descriptor) {
  SolutionDecoded decoded;
  const FitsFile file = OpenDescriptor(descriptor);
  std::optional<std::vector<CatalogueRow>> matches = file ? ReadMatches(file.get()) : std::nullopt;
  if (matches) {
    decoded.matches = std::move(*matches);
  } else {
    decoded.error = SolutionStatus::kMalformedMatches;
  }
  return decoded;
}

std::vector<QuadSizes> DecodeIndexScales(const std::vector<std::string>& paths) {
  std::vector<QuadSizes> sizes;
  for (const std::string& path : paths) {
    QuadSizes quads{NAN, NAN};
    // An absolute path: cfitsio would take a leading "~" as a home folder.
    if (const FitsFile file = path.starts_with('/') ? Open(path) : nullptr) {
      int status = 0;
      double low = 0, high = 0;
      fits_read_key(file.get(), TDOUBLE, "SCALE_L", &low, nullptr, &status);
      fits_read_key(file.get(), TDOUBLE, "SCALE_U", &high, nullptr, &status);
      if (status == 0 && low > 0 && high >= low && std::isfinite(high)) {
        constexpr double kArcminutes = 180 * 60 / std::numbers::pi;  // the keys are in radians
        quads = {low * kArcminutes, high * kArcminutes};
      }
    }
    sizes.push_back(quads);
  }
  return sizes;
}

}  // namespace reader
