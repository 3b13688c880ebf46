#pragma once

#include <cfloat>

// The calculation is defined in the x87 80-bit extended format (64-bit significand). With GCC and
// Clang on x86 and x86-64 that is long double; anything else would silently change the results.
static_assert(LDBL_MANT_DIG == 64,
              "Focale telescopi needs long double to be the x87 80-bit extended format "
              "(64-bit significand): build with GCC or Clang for x86 or x86-64");

using Extended = long double;
