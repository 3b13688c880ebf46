#pragma once

#include "calculation/angle_units.h"

// Two values of one constant, each where it belongs.

// The focal-length formula's own constant: the whole number, 0.194 above the true value, which
// the result field's digits depend on. The sky-true details use it too, so that they differ from
// the result only by how the distance is measured.
inline constexpr int kRoundedArcsecondsPerRadian = 206265;

// 180 * 3600 / pi, 206264.80624709636 as the nearest Double: for angles measured on the sphere.
inline constexpr double kArcsecondsPerRadian = kDegreesPerRadian * kArcsecondsPerDegree;
