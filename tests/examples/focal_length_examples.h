#pragma once

// The worked examples that tests, benchmarks and the fuzzer's corpus share: the nine field texts
// in the window's order, with their results.

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "calculation/focal_length.h"

namespace examples {

// a1, d1, x1, y1, a2, d2, x2, y2, p
using FieldTexts = std::array<std::string, 9>;

inline const FieldTexts kFirst = {"10", "20", "100", "100", "10.1", "20", "586.5", "100", "0.0074"};
inline constexpr const char* kFirstResult = "2063";

inline const FieldTexts kSecond = {"83.6331", "22.0145", "412",  "233",   "83.7054",
                                   "21.9387", "1391",    "1277", "0.0074"};
inline constexpr const char* kSecondResult = "5793";

// The same texts with field `index` replaced.
inline FieldTexts With(FieldTexts fields, std::size_t index, std::string text) {
  fields[index] = std::move(text);
  return fields;
}

// A view of the texts, which must outlive it.
inline FocalLengthFields Fields(const FieldTexts& f) {
  return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]};
}

}  // namespace examples
