#pragma once

// Which of the form's fields holds what, in one place: the form, its offers, its details and the
// viewer's marks all ask here.

#include <array>
#include <optional>

#include <QString>

#include "hints/coordinate_forms.h"
#include "platform/edit.h"

// What a star's field holds.
enum class StarQuantity { kAr, kDec, kX, kY };

// One star's four fields.
struct StarFields {
  platform::Edit* ar;
  platform::Edit* dec;
  platform::Edit* x;
  platform::Edit* y;

  platform::Edit* Of(StarQuantity quantity) const {
    switch (quantity) {
      case StarQuantity::kAr:
        return ar;
      case StarQuantity::kDec:
        return dec;
      case StarQuantity::kX:
        return x;
      case StarQuantity::kY:
        return y;
    }
    return nullptr;
  }
};

// Where a field of the form stands: a star's quantity, or the pixel size (star empty).
struct FieldPlace {
  std::optional<int> star;  // 0 or 1
  StarQuantity quantity = StarQuantity::kAr;

  bool IsPixelSize() const { return !star; }
  // The kind of number it holds, for the forms a text may take.
  FieldRole Role() const;
  // As the warnings name it: "AR della prima stella", "Dimensione pixel CCD".
  QString Name() const;
};

inline constexpr std::array kStarQuantities = {StarQuantity::kAr, StarQuantity::kDec,
                                               StarQuantity::kX, StarQuantity::kY};
