#pragma once

// The one seam for Extended arithmetic: the type, its operations and its failure flags, from one
// of two backends with the same names. On x86 and x86-64 with GCC or Clang the x87 unit computes;
// everywhere else, or with FOCALE_SOFTWARE_EXTENDED=1, integer code gives the very same bits.
// Nothing outside this header knows which backend is behind `extended::`.
//
//   Add, Sub, Mul, Div, Sqrt       rounded to nearest even to a 64-bit significand
//   FromInteger, FromUnsigned,     exact conversions
//   FromDouble
//   ToDouble                       the store to a Double, rounded once
//   RoundToInteger                 to an integer, ties to even (|x| < 2^63)
//   Less                           quiet comparison
//   Abs, Negate,                   sign and encoding fields; they raise nothing
//   BinaryExponent, Classify
//   FailureFlags, ClearFailureFlags, Complete, SetEnvironment
//   ToBits, FromBits               the 80-bit encoding both ways

#include "calculation/extended_format.h"

#if !defined(FOCALE_SOFTWARE_EXTENDED)
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define FOCALE_SOFTWARE_EXTENDED 0
#else
#define FOCALE_SOFTWARE_EXTENDED 1
#endif
#endif

#if FOCALE_SOFTWARE_EXTENDED
#include "calculation/extended_software.h"
namespace extended = extended_software;
#else
#include "calculation/extended_x87.h"
namespace extended = extended_x87;
#endif

using Extended = extended::Extended;

// Tests and outside checks compare Extended results through their encoding.
inline ExtendedBits ExtendedToBits(Extended x) { return extended::ToBits(x); }
constexpr Extended ExtendedFromBits(ExtendedBits bits) { return extended::FromBits(bits); }
