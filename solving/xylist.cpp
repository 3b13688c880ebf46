/*
 * Writes a star list as a FITS binary table through cfitsio, and puts cfitsio's status codes into
 * words. One status runs through the calls: once it is set, cfitsio's later writing calls do
 * nothing, so it is checked only at the end, after the file is closed.
 */
#include "solving/xylist.h"

#include <fitsio.h>

#include <system_error>

namespace solving {

int WriteXylist(const std::filesystem::path& path, const std::vector<image::ListedStar>& stars,
                int width, int height) {
  fitsfile* file = nullptr;
  // A failed creation returns at once, before the removal below, so a file that already stood at
  // the path is not deleted.
  int status = 0;
  // By its literal name: nothing in the path is read as cfitsio's file syntax.
  if (fits_create_diskfile(&file, path.c_str(), &status) != 0) return status;
  char real[] = "1D", pixels[] = "pix";
  char* names[] = {const_cast<char*>(kXColumn), const_cast<char*>(kYColumn),
                   const_cast<char*>(kFluxColumn)};
  char* forms[] = {real, real, real};
  char* units[] = {pixels, pixels, nullptr};
  fits_create_tbl(file, BINARY_TBL, static_cast<LONGLONG>(stars.size()), 3, names, forms, units,
                  nullptr, &status);
  fits_update_key(file, TINT, "IMAGEW", &width, "image width, pixels", &status);
  fits_update_key(file, TINT, "IMAGEH", &height, "image height, pixels", &status);
  std::vector<double> column(stars.size());
  for (int c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < stars.size(); ++i) {
      // One buffer serves the three columns in turn; the order must match the names above. cfitsio
      // counts columns from 1, hence c + 1.
      column[i] = c == 0 ? stars[i].x : c == 1 ? stars[i].y : stars[i].flux;
    }
    if (!stars.empty()) {
      fits_write_col(file, TDOUBLE, c + 1, 1, 1, static_cast<LONGLONG>(stars.size()), column.data(),
                     &status);
    }
  }
  // Closing has its own status, so an earlier error is the one reported, yet a failure while
  // closing still counts.
  int closing = 0;
  fits_close_file(file, &closing);
  if (status == 0) status = closing;
  if (status != 0) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);  // a full disk leaves no half file
  }
  return status;
}

std::string XylistErrorText(int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  return "cfitsio " + std::to_string(status) + ": " + text;
}

}  // namespace solving
