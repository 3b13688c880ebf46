/*
 * Writes measured values as field text, with fixed decimals for angles and centres and significant
 * digits for the pixel size.
 */
#include "hints/field_texts.h"

#include "calculation/plain_number.h"

std::string SkyFieldText(double degrees) { return FixedText(degrees, 6); }

std::string CentreFieldText(double pixels) { return FixedText(pixels, 3); }

std::string PixelSizeFieldText(double millimetres) { return GeneralText(millimetres, 6); }
