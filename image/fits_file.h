#pragma once

// A cfitsio file that closes itself, opened read-only by its literal name: brackets, "!" or a
// leading "-" in the name mean nothing, as they would in cfitsio's extended file syntax.

#include <fitsio.h>

#include <filesystem>
#include <memory>

namespace image {

struct FitsCloser {
  void operator()(fitsfile* file) const {
    int status = 0;
    fits_close_file(file, &status);
  }
};
using FitsFile = std::unique_ptr<fitsfile, FitsCloser>;

// Empty where cfitsio cannot open the file.
inline FitsFile OpenFitsLiterally(const std::filesystem::path& path) {
  fitsfile* file = nullptr;
  int status = 0;
  if (fits_open_diskfile(&file, path.c_str(), READONLY, &status) != 0) return nullptr;
  return FitsFile(file);
}

}  // namespace image
