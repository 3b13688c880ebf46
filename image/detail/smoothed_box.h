#pragma once

// The mean of the 3 x 3 pixels around each pixel of a box, from those that exist and are not
// NaN; -inf where none are. A peak of it is a star, not a hot pixel, and its noise is a third of
// a pixel's. Computed once for the whole box, by columns of three then rows of three, since a
// search reads each pixel's mean up to ten times.

#include <cmath>
#include <cstddef>
#include <memory>

#include "image/image.h"

namespace image {

class SmoothedBox {
 public:
  // `box` lies within the image and holds at least one pixel.
  SmoothedBox(const ImageView& image, const PixelBox& box);
  double At(int x, int y) const { return means_[Index(x, y)]; }
  // The same, or -inf beyond the box: below every mean, so that a place on its edge may be a top.
  double AtOrLowest(int x, int y) const {
    const bool inside = x >= box_.left && x <= box_.right && y >= box_.top && y <= box_.bottom;
    return inside ? At(x, y) : -HUGE_VAL;
  }
  // The means of row y from column x on, to the box's right edge.
  const double* From(int x, int y) const { return means_.get() + Index(x, y); }

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y - box_.top) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x - box_.left);
  }
  PixelBox box_;
  int width_;
  std::unique_ptr<double[]> means_;  // every place written before it is read, so not zeroed first
};

// The first of means[from..count) whose height above `level` reaches `threshold`, or count: a
// search's scan along a row of means for the few that stand out. A loop of its own keeps its few
// values in registers, where a search's body spilled them and read each again at every pixel.
std::size_t NextStandingOut(const double* means, std::size_t from, std::size_t count, double level,
                            double threshold);

}  // namespace image
