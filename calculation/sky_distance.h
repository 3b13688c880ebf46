#pragma once

// What a plate solver would say of the same two stars: their angular distance measured on the
// celestial sphere, where the AR difference shrinks with the cosine of the declination, and the
// focal length and image scale it gives. Plain Double arithmetic; it raises nothing.

#include "calculation/focal_length.h"

// The great-circle distance in arcseconds between two positions given in degrees, by Vincenty's
// formula, accurate at every separation; the AR difference is taken around 0/360.
double GreatCircleArcseconds(double ar1, double dec1, double ar2, double dec2);

// The focal length in millimetres that two stars `sphereArcseconds` apart on the sky give at
// `sensorMillimetres` apart on the sensor, with the focal-length formula's own constant, so that it
// differs from the result only by how the distance was measured.
double SphereFocalLength(double sphereArcseconds, double sensorMillimetres);

// The focal length in millimetres at which pixels of `pixelSizeMm` see `arcsecondsPerPixel` of
// sky, as a plate solution's scale gives it: with the true arcseconds in a radian.
double FocalLengthFromScale(double pixelSizeMm, double arcsecondsPerPixel);

struct ResultDetails {
  double scale;              // arcseconds per pixel: S over the distance in pixels
  double sphereDistance;     // arcseconds, on the sphere
  double sphereFocalLength;  // millimetres: 206265 / (sphereDistance / L)
  double sphereScale;        // arcseconds per pixel, from sphereDistance
};

// From a run's stored quantities and the stars' AR and Dec as read.
ResultDetails ComputeResultDetails(const FocalLengthQuantities& q, double ar1, double dec1,
                                   double ar2, double dec2);
