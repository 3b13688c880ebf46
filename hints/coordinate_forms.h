#pragma once

// Texts that people paste into the fields and that the number grammar reads only in part:
// sexagesimal AR and Dec, a decimal comma, a trailing unit, micrometres for the pixel size, an
// AR and Dec pair. Each is recognised with what it means, and the plain decimal text that the
// field would need, for the user to take or leave. No window toolkit here: texts are UTF-8.

#include <optional>
#include <string>
#include <string_view>

enum class FieldRole {
  kRightAscension,  // Edit1, Edit5: degrees
  kDeclination,     // Edit2, Edit6: degrees
  kPosition,        // Edit3, Edit4, Edit7, Edit8: pixels
  kPixelSize,       // Edit9: millimetres
};

struct FormConversion {
  std::string text;     // what the field would hold, for example "217.484167"
  std::string meaning;  // in Italian, what the text was taken as, for example "AR in ore"
  std::string unit;     // the converted value's unit as shown: "°", " mm", " px" or ""
  // A pasted AR and Dec pair: the Dec, for the same star's Dec field.
  std::optional<std::string> declination;
};

struct FormRecognition {
  std::optional<FormConversion> conversion;
  // When the text has a known form that is not converted: why not, in Italian ("i minuti
  // arrivano a 60 o più").
  std::string refusal;
};

// Nothing for a text that the field already reads as meant: a plain number, or an empty field.
FormRecognition RecogniseForm(std::string_view text, FieldRole role);
