#include "calculation/focal_length.h"

#include "calculation/always_inline.h"
#include "calculation/arcseconds_per_radian.h"
#include "calculation/checked_arithmetic.h"
#include "calculation/format_fixed.h"
#include "calculation/read_decimal.h"
#include "calculation/read_field.h"

namespace {

constexpr Extended kArcsecondsPerDegree = extended::FromInteger(3600);
constexpr Extended kFormulaArcsecondsPerRadian = extended::FromInteger(kRoundedArcsecondsPerRadian);
constexpr Extended kOne = extended::FromInteger(1);

// The arithmetic of a run that reads the flags once, at its end.
struct Plain {
  FOCALE_ALWAYS_INLINE static double ReadField(std::string_view text) {
    return ReadDecimalToDouble(text);
  }
  FOCALE_ALWAYS_INLINE static double Store(Extended a) { return extended::ToDouble(a); }
  FOCALE_ALWAYS_INLINE static Extended Add(Extended a, Extended b) { return extended::Add(a, b); }
  FOCALE_ALWAYS_INLINE static Extended Sub(Extended a, Extended b) { return extended::Sub(a, b); }
  FOCALE_ALWAYS_INLINE static Extended Mul(Extended a, Extended b) { return extended::Mul(a, b); }
  FOCALE_ALWAYS_INLINE static Extended Div(Extended a, Extended b) { return extended::Div(a, b); }
  FOCALE_ALWAYS_INLINE static Extended Sqrt(Extended a) { return extended::Sqrt(a); }
};

// The arithmetic of a run that raises each failure at the operation that causes it.
struct Checked {
  static double ReadField(std::string_view text) { return StoredFieldValue(::ReadField(text)); }
  static double Store(Extended a) { return checked::StoreDouble(a); }
  static Extended Add(Extended a, Extended b) { return checked::Add(a, b); }
  static Extended Sub(Extended a, Extended b) { return checked::Sub(a, b); }
  static Extended Mul(Extended a, Extended b) { return checked::Mul(a, b); }
  static Extended Div(Extended a, Extended b) { return checked::Div(a, b); }
  static Extended Sqrt(Extended a) { return checked::Sqrt(a); }
};

// The formula, step by step; each operation is a statement of its own so that, checked, failures
// come in the order of the formula.
template <typename Ops>
class Run {
 public:
  static FocalLengthQuantities Evaluate(const FocalLengthFields& fields) {
    FocalLengthQuantities q;

    q.deltaA = FieldDifference(fields.ar1, fields.ar2, kArcsecondsPerDegree);
    q.deltaD = FieldDifference(fields.dec1, fields.dec2, kArcsecondsPerDegree);
    q.s = Ops::Store(Hypotenuse(q.deltaA, q.deltaD));

    q.deltaX = FieldDifference(fields.x1, fields.x2, kOne);
    q.deltaY = FieldDifference(fields.y1, fields.y2, kOne);
    const double pixel = Ops::ReadField(fields.pixelSize);
    q.l = Ops::Store(Ops::Mul(Hypotenuse(q.deltaX, q.deltaY), extended::FromDouble(pixel)));

    // Kept Extended, never stored.
    const Extended ratio = Ops::Div(extended::FromDouble(q.s), extended::FromDouble(q.l));
    q.f = Ops::Store(Ops::Div(kFormulaArcsecondsPerRadian, ratio));
    return q;
  }

 private:
  // |u - v| * factor as stored (a factor of 1 is exact), u read before v. A field's value is
  // rounded to a Double as soon as it is read; malformed text keeps its partial value, so the
  // error position is not needed.
  static double FieldDifference(std::string_view uText, std::string_view vText, Extended factor) {
    const double u = Ops::ReadField(uText);
    const double v = Ops::ReadField(vText);
    const Extended difference =
        extended::Abs(Ops::Sub(extended::FromDouble(u), extended::FromDouble(v)));
    return Ops::Store(Ops::Mul(difference, factor));
  }

  static Extended Hypotenuse(double u, double v) {
    const Extended eu = extended::FromDouble(u);
    const Extended ev = extended::FromDouble(v);
    const Extended uu = Ops::Mul(eu, eu);
    const Extended vv = Ops::Mul(ev, ev);
    return Ops::Sqrt(Ops::Add(uu, vv));
  }
};

}  // namespace

FocalLengthQuantities ComputeFocalLengthQuantities(const FocalLengthFields& fields) {
  // The flags are sticky: one look after the whole run tells whether any operation failed, and
  // the operations are free to overlap. Only then is the run repeated with a check after each
  // operation, to raise the first failure; both runs give the same bits.
  checked::ClearFailureFlags();
  FocalLengthQuantities q = Run<Plain>::Evaluate(fields);
  extended::Complete(q.f);  // every operation feeds the focal length
  if (extended::FailureFlags() == 0) [[likely]] {
    return q;
  }
  return ComputeFocalLengthQuantitiesStepByStep(fields);
}

FocalLengthQuantities ComputeFocalLengthQuantitiesStepByStep(const FocalLengthFields& fields) {
  checked::ClearFailureFlags();
  return Run<Checked>::Evaluate(fields);
}

FocalLengthResult ComputeFocalLengthResult(const FocalLengthFields& fields) {
  const FocalLengthQuantities q = ComputeFocalLengthQuantities(fields);
  return {FormatFixed(extended::FromDouble(q.f), 4, 0), q};
}

std::string ComputeFocalLength(std::string_view a1, std::string_view d1, std::string_view x1,
                               std::string_view y1, std::string_view a2, std::string_view d2,
                               std::string_view x2, std::string_view y2, std::string_view p) {
  return ComputeFocalLengthResult({a1, d1, x1, y1, a2, d2, x2, y2, p}).text;
}
