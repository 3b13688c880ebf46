#pragma once

#include <string>
#include <string_view>

// The quantities of one run, each as stored (rounded to a Double once).
struct FocalLengthQuantities {
  double deltaA;  // |a1 - a2| * 3600, arcseconds
  double deltaD;  // |d1 - d2| * 3600, arcseconds
  double s;       // angular distance, arcseconds
  double deltaX;  // |x1 - x2|, pixels
  double deltaY;  // |y1 - y2|, pixels
  double l;       // distance on the sensor, millimetres
  double f;       // focal length, millimetres
};

// From the nine field texts (AR, Dec, X, Y of each star, then the pixel side in millimetres).
// Raises EZeroDivide, EInvalidOp or EOverflow at the first operation that fails.
FocalLengthQuantities ComputeFocalLengthQuantities(std::string_view a1, std::string_view d1,
                                                   std::string_view x1, std::string_view y1,
                                                   std::string_view a2, std::string_view d2,
                                                   std::string_view x2, std::string_view y2,
                                                   std::string_view p);

// The same run checked after every operation, which raises each failure at the operation that
// causes it: what ComputeFocalLengthQuantities falls back on when its one look at the flags finds
// a failure. Tests hold the two to the same bits.
FocalLengthQuantities ComputeFocalLengthQuantitiesStepByStep(
    std::string_view a1, std::string_view d1, std::string_view x1, std::string_view y1,
    std::string_view a2, std::string_view d2, std::string_view x2, std::string_view y2,
    std::string_view p);

// The focal length as the result field shows it, for example "2063" or " 812".
std::string ComputeFocalLength(std::string_view a1, std::string_view d1, std::string_view x1,
                               std::string_view y1, std::string_view a2, std::string_view d2,
                               std::string_view x2, std::string_view y2, std::string_view p);
