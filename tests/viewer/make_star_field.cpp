// Writes the synthetic frame of the window tests:
//   make_star_field OUTPUT.fits [WIDTH HEIGHT]
// Two bright stars at known centres, (412.37, 233.81) and (1391.62, 1277.15), among others.
#include <cstdio>
#include <cstdlib>

#include "tests/image/write_star_field.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_star_field OUTPUT.fits [WIDTH HEIGHT]\n");
    return 2;
  }
  const int width = argc > 3 ? std::atoi(argv[2]) : 1600;
  const int height = argc > 3 ? std::atoi(argv[3]) : 1400;
  const std::vector<synthetic::Star> stars = {{412.37, 233.81, 3.2, 3.5, 0.9, 0.4, 150000},
                                              {1391.62, 1277.15, 3.0, 3.0, 1, 0, 120000}};
  const int status = synthetic::WriteStarField(argv[1], width, height, stars, 42, 150);
  if (status) std::fprintf(stderr, "make_star_field: cfitsio status %d\n", status);
  return status ? 1 : 0;
}
