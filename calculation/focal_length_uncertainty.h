#pragma once

// How far the focal length moves for given errors in the two stars' centres. F is proportional
// to the distance L between the centres, so its relative error is L's: the two centres' errors
// are independent, and only their parts along the baseline change L (to first order).

struct CentreError {
  double x;  // standard error along X, pixels
  double y;  // along Y
};

struct FocalLengthUncertainty {
  double relative;  // of F, a fraction
  double absolute;  // millimetres
};

// A centre's standard error along the baseline (dx, dy): sqrt((ex c)^2 + (ey s)^2), with c and
// s the baseline's direction cosines. A baseline of length 0 has no direction: the larger error.
double ErrorAlongBaseline(double dx, double dy, CentreError error);

// dx, dy: the baseline in pixels (x2 - x1, y2 - y1; signs do not matter); f: the focal length.
// For a baseline of length 0 the relative error is infinite.
FocalLengthUncertainty PropagateCentreErrors(double dx, double dy, CentreError first,
                                             CentreError second, double f);
