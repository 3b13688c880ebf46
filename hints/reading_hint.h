#pragma once

#include <QString>

#include <optional>
#include <utility>

// What a field's text was read as, told to the user when it is not plainly a number: where the
// text stops being one and the value the calculation takes instead, or why the value will stop or
// puzzle the calculation. Texts in Italian, like the window.

// The field's text as the calculation reads it: one byte a character, "?" outside Latin-1.
QByteArray FieldBytes(const QString& text);

struct FieldReading {
  enum class Kind {
    kNumber,          // wholly a finite number
    kEmpty,           // nothing typed: read as 0
    kPartial,         // stops being a number at `position`
    kIncomplete,      // ends before the number is complete ("1e", "+")
    kBeyondDouble,    // beyond the largest Double: the store overflows
    kBeyondExtended,  // beyond the Extended range: the reading itself overflows
    kInfinite,        // a power of ten of 5120 or more: infinity
  };
  explicit FieldReading(Kind k, double v = 0, QString c = {}, int p = 0)
      : kind(k), value(v), character(std::move(c)), position(p) {}

  Kind kind;
  double value = 0;  // the Double the calculation stores (0 when beyond a Double)
  // kPartial: the first character that is not part of the number, as the user sees it (a letter
  // with its accents, an emoji), and its 1-based position counted in such characters.
  QString character;
  int position = 0;
};

// The field read as the calculation reads it, and what the user is to be told of it.
FieldReading ReadFieldText(const QString& text);

// A value as the hints show what a field was read as: the shortest text that reads back as the
// same Double, "infinito" for infinity.
QString NumberAsRead(double value);

// The hint for a field's reading, or nothing when its text is wholly a finite number.
std::optional<QString> ReadingHint(const FieldReading& reading);
