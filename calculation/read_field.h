#pragma once

#include <cstdint>
#include <string_view>

// One input field as the calculation reads it: the text's decimal value, rounded to a Double as
// soon as it is read. Malformed text keeps the partial value that ReadDecimal gives.
struct FieldValue {
  // Where the value ran past what can be held, if it did; the calculation raises EOverflow then.
  enum class Overflow {
    kNone,
    kBeyondExtended,  // the reading itself overflowed (about 1.19e4932)
    kBeyondDouble,    // the store to a Double overflowed (about 1.80e308)
  };

  double value;                // 0 when the value overflowed
  std::int32_t errorPosition;  // as ReadDecimal gives it; 0 for a whole number
  Overflow overflow;
};

// Never raises: an overflow is told in `overflow`.
FieldValue ReadField(std::string_view text);

// The stored value, or EOverflow where the reading or the store overflowed.
double StoredFieldValue(const FieldValue& field);
