#pragma once

#include <string>

#include "calculation/extended.h"

// Writes value rounded to a whole number (at most 18 significant digits, halves away from zero),
// right-justified with blanks to at least `width` characters (capped at 255). From 2^120 on it
// switches to the exponent form " 1.5E+0036". Only decimals = 0 is supported: any other value
// throws std::invalid_argument. Raises nothing for finite values.
std::string FormatFixed(const Extended& value, int width, int decimals);
