#include "solving/solution.h"

#include <fitsio.h>

#include <array>
#include <cmath>
#include <string>

#include "image/child_process_probe.h"
#include "image/fits_file.h"

namespace solving {

namespace {

// solve-field matches a few hundred stars; more than this is not a file of its.
constexpr long kMaxMatches = 100000;
// A WCS header of solve-field's is about 60 cards.
constexpr int kMaxCards = 10000;

std::optional<image::WorldCoordinates> ReadWcs(fitsfile* file) {
  int status = 0, cards = 0;
  if (fits_get_hdrspace(file, &cards, nullptr, &status) != 0 || cards <= 0 || cards > kMaxCards) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (fits_hdr2str(file, 0, nullptr, 0, &text, &cards, &status) != 0) return std::nullopt;
  const std::string header(text);
  fits_free_memory(text, &status);
  return image::WorldCoordinates::FromHeader(header);
}

std::optional<std::vector<CatalogueStar>> ReadMatches(fitsfile* file) {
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
  std::vector<CatalogueStar> stars;
  for (std::size_t i = 0; i < static_cast<std::size_t>(rows); ++i) {
    const CatalogueStar s{values[0][i], values[1][i], values[2][i], values[3][i]};
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !(s.ra >= 0 && s.ra <= 360) ||
        !(s.dec >= -90 && s.dec <= 90)) {
      return std::nullopt;
    }
    stars.push_back(s);
  }
  return stars;
}

}  // namespace

SolutionResult ReadSolution(const std::filesystem::path& wcs,
                            const std::filesystem::path& matches) {
  std::error_code ignored;
  if (!std::filesystem::exists(wcs, ignored)) return {std::nullopt, SolutionError::kNotSolved};
  // Each file read once in a child process first: a hostile table header crashes cfitsio as it
  // moves into the table, and a hostile WCS could do the same to wcslib.
  auto readWcs = [&]() -> std::optional<image::WorldCoordinates> {
    const image::FitsFile file = image::OpenFitsLiterally(wcs);
    return file ? ReadWcs(file.get()) : std::nullopt;
  };
  auto readMatches = [&]() -> std::optional<std::vector<CatalogueStar>> {
    const image::FitsFile file = image::OpenFitsLiterally(matches);
    return file ? ReadMatches(file.get()) : std::nullopt;
  };
  constexpr unsigned kSeconds = 10;
  std::optional<image::WorldCoordinates> world;
  if (image::SurvivesInChildProcess([&] { readWcs(); }, kSeconds)) world = readWcs();
  if (!world) return {std::nullopt, SolutionError::kMalformedWcs};
  std::optional<std::vector<CatalogueStar>> stars;
  if (image::SurvivesInChildProcess([&] { readMatches(); }, kSeconds)) stars = readMatches();
  if (!stars) return {std::nullopt, SolutionError::kMalformedMatches};
  return {Solution{std::move(*world), std::move(*stars)}, SolutionError::kNone};
}

std::optional<CatalogueStar> NearestMatch(const Solution& solution, double x, double y,
                                          double reach) {
  std::optional<CatalogueStar> nearest;
  double best = reach;
  for (const CatalogueStar& s : solution.matches) {
    const double distance = std::hypot(s.x - x, s.y - y);
    if (distance <= best) {
      best = distance;
      nearest = s;
    }
  }
  return nearest;
}

}  // namespace solving
