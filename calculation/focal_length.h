#pragma once

#include <string>
#include <string_view>

// The nine input texts, in the order of the window's fields:
// FocalLengthFields{ar1, dec1, x1, y1, ar2, dec2, x2, y2, pixelSize}. AR and Dec in degrees, X and
// Y in pixels, the pixel side in millimetres. The texts are borrowed, not owned.
struct FocalLengthFields {
  std::string_view ar1, dec1, x1, y1;
  std::string_view ar2, dec2, x2, y2;
  std::string_view pixelSize;
};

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

// What one run gives: the result field's text and the quantities it came from.
struct FocalLengthResult {
  std::string text;  // for example "2063" or " 812"
  FocalLengthQuantities quantities;
};

// Raises EZeroDivide, EInvalidOp or EOverflow at the first operation that fails, in the order of
// the formula: the AR pair, the Dec pair, the X pair, the Y pair, then the pixel size.
FocalLengthResult ComputeFocalLengthResult(const FocalLengthFields& fields);

// The quantities alone, from the same run.
FocalLengthQuantities ComputeFocalLengthQuantities(const FocalLengthFields& fields);

// The same run checked after every operation, which raises each failure at the operation that
// causes it: what ComputeFocalLengthQuantities falls back on when its one look at the flags finds
// a failure. Tests hold the two to the same bits.
FocalLengthQuantities ComputeFocalLengthQuantitiesStepByStep(const FocalLengthFields& fields);

// The result field's text from the nine texts a1, d1, x1, y1, a2, d2, x2, y2 and p.
std::string ComputeFocalLength(std::string_view a1, std::string_view d1, std::string_view x1,
                               std::string_view y1, std::string_view a2, std::string_view d2,
                               std::string_view x2, std::string_view y2, std::string_view p);
