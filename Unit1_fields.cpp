/*
 * Turns a field's place on the form into the kind of number it holds and the Italian name used in
 * warnings, with an empty star standing for the pixel size.
 */
#include "Unit1_fields.h"

FieldRole FieldPlace::Role() const {
  if (!star) return FieldRole::kPixelSize;
  switch (quantity) {
    case StarQuantity::kAr:
      return FieldRole::kRightAscension;
    case StarQuantity::kDec:
      return FieldRole::kDeclination;
    case StarQuantity::kX:
    case StarQuantity::kY:
      return FieldRole::kPosition;
  }
  return FieldRole::kPosition;
}

QString FieldPlace::Name() const {
  if (!star) return QString::fromUtf8("Dimensione pixel CCD");
  // Indexed by the value of StarQuantity, so the order must follow that enum.
  static const char* const kQuantities[] = {"AR", "Dec", "X", "Y"};
  return QString::fromUtf8("%1 della %2 stella")
      .arg(QString::fromUtf8(kQuantities[static_cast<int>(quantity)]),
           QString::fromUtf8(*star == 0 ? "prima" : "seconda"));
}
