/*
 * Reads and then rounds to a Double under separate catches, so that an overflow is kept in the
 * result until StoredFieldValue raises it.
 */
#include "calculation/read_field.h"

#include "calculation/checked_arithmetic.h"
#include "calculation/math_errors.h"
#include "calculation/read_decimal.h"

FieldValue ReadField(std::string_view text) {
  DecimalReading reading;
  try {
    reading = ReadDecimal(text);
  } catch (const EOverflow&) {
    // ReadDecimal gave no reading to take a position from, so 0 stands here.
    return {0, 0, FieldValue::Overflow::kBeyondExtended};
  }
  try {
    checked::ClearFailureFlags();  // only the store's own overflow is to tell here
    return {checked::StoreDouble(reading.value), reading.errorPosition,
            FieldValue::Overflow::kNone};
  } catch (const EOverflow&) {
    return {0, reading.errorPosition, FieldValue::Overflow::kBeyondDouble};
  }
}

double StoredFieldValue(const FieldValue& field) {
  if (field.overflow != FieldValue::Overflow::kNone) throw EOverflow();
  return field.value;
}
