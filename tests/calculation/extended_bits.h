#pragma once

#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

#include "calculation/extended.h"

// Extended values compared and printed by their 80 bits, so that -0, infinities and the last bit
// of the significand all count.
struct ExtendedBits {
  Extended value;

  friend bool operator==(const ExtendedBits& a, const ExtendedBits& b) {
    return std::memcmp(&a.value, &b.value, 10) == 0;
  }
  friend std::ostream& operator<<(std::ostream& out, const ExtendedBits& x) {
    unsigned char bytes[10];
    std::memcpy(bytes, &x.value, 10);
    std::ostringstream hex;
    for (int i = 9; i >= 0; --i)
      hex << std::hex << std::setw(2) << std::setfill('0') << int(bytes[i]);
    return out << std::setprecision(21) << x.value << " [" << hex.str() << "]";
  }
};
