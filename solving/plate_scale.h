#pragma once

// The scale and orientation of a solution, read locally from its WCS. A fitted WCS puts its
// tangent point where the solver chose and lets SIP terms take up the rest, so the CD matrix
// alone can be a few tenths of a per cent off the scale at the stars that matter.

#include <optional>

#include "image/image.h"
#include "image/world_coordinates.h"

namespace solving {

// Arcseconds a pixel at (x, y): the square root of the area on the sky of one pixel there.
std::optional<double> LocalScale(const image::WorldCoordinates& world, double x, double y);

// Arcseconds a pixel along the line from one point to the other: their distance on the sky over
// their distance in pixels, as the focal length is computed from two stars.
std::optional<double> ScaleAlong(const image::WorldCoordinates& world, double x1, double y1,
                                 double x2, double y2);

struct FieldGeometry {
  double scale;     // arcseconds a pixel at the image's centre
  double rotation;  // degrees east of north of the image's +Y axis, -180 to 180
  double widthDeg;  // the field's size, degrees
  double heightDeg;
  bool mirrored;  // east lies clockwise of north: the image is flipped
};

// The field as the user sees it: for a FITS frame, shown with Y upwards, "up" is +Y; for a PNG,
// TIFF, JPEG or raw picture, whose rows run downwards, it is -Y. The same sky gives the same
// rotation and the same mirroring either way.
std::optional<FieldGeometry> DescribeField(
    const image::WorldCoordinates& world, int width, int height,
    image::PixelConvention convention = image::PixelConvention::kFits);

}  // namespace solving
