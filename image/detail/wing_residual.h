#pragma once

// A star on the wing of a much brighter one, whose light there outweighs its own: the bright
// star's fitted profile taken off the pixels about it, so that the faint one is a peak again, and
// the faint one's taken off in turn, so that the bright one's wing is fitted without its light.

#include <utility>
#include <vector>

#include "image/detail/moffat_fit.h"
#include "image/image.h"

namespace image {

// A copy of a box of the image, each pixel as `value(x, y, pixel)` makes it. Its own coordinates
// start at (1, 1) at the box's (left, top). It owns its pixels and `view` borrows them, so it is
// not copied.
class PixelPatch {
 public:
  template <typename Value>
  PixelPatch(const ImageView& image, const PixelBox& box, Value value)
      : left_(box.left), top_(box.top) {
    const int width = box.right - box.left + 1, height = box.bottom - box.top + 1;
    pixels_.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = box.top; y <= box.bottom; ++y) {
      for (int x = box.left; x <= box.right; ++x) pixels_.push_back(value(x, y, image.At(x, y)));
    }
    view_ = {pixels_.data(), width, height, image.maximum, image.mosaicLuminance};
  }
  PixelPatch(const PixelPatch&) = delete;
  PixelPatch& operator=(const PixelPatch&) = delete;
  const ImageView& View() const { return view_; }
  std::pair<double, double> ToImage(double x, double y) const {
    return {x + left_ - 1, y + top_ - 1};
  }
  std::pair<double, double> FromImage(double x, double y) const {
    return {x - left_ + 1, y - top_ + 1};
  }

 private:
  int left_, top_;
  std::vector<float> pixels_;
  ImageView view_{};
};

// The light of the star of `profile` in pixel (x, y), its sky left out.
double StarLightInPixel(const MoffatParameters& profile, int x, int y);

// The star of `profile` (its light alone, not its sky) over `box`, and the box's pixels with that
// light taken off; NaN where its light is `masked` or more above the sky, where a clipped or
// bending response leaves its core unlike the profile.
struct WithoutStar {
  WithoutStar(const ImageView& image, const PixelBox& box, const MoffatParameters& profile,
              double masked);
  PixelPatch light;
  PixelPatch left;
};

}  // namespace image
