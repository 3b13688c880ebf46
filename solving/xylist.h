#pragma once

// The star list that solve-field matches: a FITS binary table of X, Y and FLUX, brightest first,
// in the image's own coordinates (the centre of the first pixel at 1, 1, as astrometry.net's
// xylists count), with the image's size as IMAGEW and IMAGEH.

#include <filesystem>
#include <string>
#include <vector>

#include "image/star_list.h"

namespace solving {

// Its columns, as solve-field is told their names.
inline constexpr char kXColumn[] = "X";
inline constexpr char kYColumn[] = "Y";
inline constexpr char kFluxColumn[] = "FLUX";

// Writes a new file at `path`, which must not exist yet. Returns cfitsio's status: 0 when
// written; otherwise no file is left behind.
int WriteXylist(const std::filesystem::path& path, const std::vector<image::ListedStar>& stars,
                int width, int height);

// cfitsio's words for a status WriteXylist returned, for the message's details.
std::string XylistErrorText(int status);

}  // namespace solving
