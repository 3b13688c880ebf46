#pragma once

#include <cstdint>
#include <string_view>

#include "calculation/extended.h"

struct DecimalReading {
  Extended value;
  // 0 when the whole text is a number; otherwise the 1-based position of the first character that
  // breaks the grammar, or length + 1 when the text ends too early.
  std::int32_t errorPosition;
};

// Reads a decimal number with a full stop as separator, whatever the locale. Malformed text still
// gives a value (the digits read up to the fault); only the error position tells. Raises
// EOverflow for a number beyond the Extended range.
DecimalReading ReadDecimal(std::string_view text);

// The value rounded to a Double, for a run of the calculation's own that reads the failure flags
// once at its end: it neither clears them first nor looks at them after.
double ReadDecimalToDouble(std::string_view text);
