#pragma once

// The texts that a measurement puts in the form's fields, the same wherever they are written: by
// the viewer's offers in the window, and by the command line for the calculation it runs. The
// calculation reads them as typed text, so their digits are the result's.

#include <string>

// AR or Dec in decimal degrees, to a millionth (0.0036″).
std::string SkyFieldText(double degrees);

// A star's X or Y in pixels, to a thousandth.
std::string CentreFieldText(double pixels);

// A pixel size in millimetres, to six significant digits.
std::string PixelSizeFieldText(double millimetres);
