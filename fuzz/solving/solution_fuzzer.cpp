// Any bytes as one of solve-field's outputs, the matches table or the WCS header, beside a sound
// one of the other: the reader may refuse them, but it must not crash, hang or leak, and what it
// gives must be as bounded as it says.
#include <fitsio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "solving/solution.h"
#include "tests/solving/catalogue_field.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("focale-solution-fuzz-" + std::to_string(getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

// A sound WCS header and a sound matches table, written once.
void WriteSound(const fs::path& wcs, const fs::path& corr) {
  fs::remove(wcs);
  if (catalogue::WriteHeaderFile(wcs, catalogue::TanHeader({})) != 0) std::abort();
  int status = 0;
  fitsfile* file = nullptr;
  fs::remove(corr);
  char x[] = "field_x", y[] = "field_y", ra[] = "index_ra", dec[] = "index_dec", d[] = "1D";
  char* names[] = {x, y, ra, dec};
  char* forms[] = {d, d, d, d};
  fits_create_diskfile(&file, corr.c_str(), &status);
  fits_create_tbl(file, BINARY_TBL, 1, 4, names, forms, nullptr, nullptr, &status);
  double row[4] = {10, 20, 83.8, -5.4};
  for (int c = 0; c < 4; ++c) fits_write_col(file, TDOUBLE, c + 1, 1, 1, 1, &row[c], &status);
  fits_close_file(file, &status);
  if (status != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path soundWcs = Folder() / "sound.wcs", soundCorr = Folder() / "sound.corr";
  static const bool written = (WriteSound(soundWcs, soundCorr), true);
  (void)written;
  if (size == 0) return 0;
  // The first byte says which of the two files the rest stands for.
  const fs::path fuzzed = Folder() / "fuzzed.fits";
  std::ofstream(fuzzed, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  const bool matches = data[0] & 1;
  const solving::SolutionResult read =
      matches ? solving::ReadSolution(soundWcs, fuzzed) : solving::ReadSolution(fuzzed, soundCorr);
  if (!read.solution) {
    if (read.error == solving::SolutionError::kNone) std::abort();
    return 0;
  }
  if (read.error != solving::SolutionError::kNone) std::abort();
  for (const solving::CatalogueStar& s : read.solution->matches) {
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !(s.ra >= 0 && s.ra <= 360) ||
        !(s.dec >= -90 && s.dec <= 90)) {
      std::abort();
    }
  }
  (void)read.solution->world.PixelToSky(100, 100);
  return 0;
}
