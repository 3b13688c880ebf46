// FindStars on small images made of the input's bytes: it must not crash or read out of bounds,
// and each star it lists lies inside the image, with finite figures, brightest first.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/image/image_of_bytes.h"
#include "image/star_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int width = 1 + data[0] % 64;
  const int height = 1 + data[1] % 64;
  const std::size_t count = 1 + data[2] % 8;
  // A gain makes the star's own noise count where the list tells bumps from stars.
  const bool withGain = data[3] & 1;
  data += 4;
  size -= 4;
  image::Image im = ImageOfBytes(width, height, data, size);
  if (withGain) im.facts.gain = 1.5;
  const std::vector<image::ListedStar> stars = image::FindStars(im, count);
  if (stars.size() > count) std::abort();
  for (std::size_t i = 0; i < stars.size(); ++i) {
    const image::ListedStar& s = stars[i];
    if (!(s.x >= 0.5 && s.x <= width + 0.5 && s.y >= 0.5 && s.y <= height + 0.5)) std::abort();
    if (!std::isfinite(s.fwhm) || !std::isfinite(s.flux)) std::abort();
    if (i > 0 && stars[i - 1].flux < s.flux) std::abort();
  }
  return 0;
}
