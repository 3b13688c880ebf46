#include "calculation/focal_length.h"

#include "calculation/checked_arithmetic.h"
#include "calculation/format_fixed.h"
#include "calculation/read_decimal.h"

namespace {

constexpr Extended kArcsecondsPerDegree = extended::FromInteger(3600);
constexpr Extended kArcsecondsPerRadian = extended::FromInteger(206265);
constexpr Extended kOne = extended::FromInteger(1);

// A field's value, rounded to a Double as soon as it is read; malformed text keeps its partial
// value, so the error position is not needed.
double ReadField(std::string_view text) { return checked::StoreDouble(ReadDecimal(text).value); }

// |u - v| * factor as stored (a factor of 1 is exact). Each operation is a statement of its own
// so that failures come in the order of the formula.
double AbsoluteDifference(double u, double v, Extended factor) {
  const Extended difference =
      checked::Abs(checked::Sub(extended::FromDouble(u), extended::FromDouble(v)));
  return checked::StoreDouble(checked::Mul(difference, factor));
}

Extended Hypotenuse(double u, double v) {
  const Extended eu = extended::FromDouble(u);
  const Extended ev = extended::FromDouble(v);
  const Extended uu = checked::Mul(eu, eu);
  const Extended vv = checked::Mul(ev, ev);
  return checked::Sqrt(checked::Add(uu, vv));
}

}  // namespace

FocalLengthQuantities ComputeFocalLengthQuantities(std::string_view a1, std::string_view d1,
                                                   std::string_view x1, std::string_view y1,
                                                   std::string_view a2, std::string_view d2,
                                                   std::string_view x2, std::string_view y2,
                                                   std::string_view p) {
  checked::ClearFailureFlags();
  FocalLengthQuantities q;

  const double ar1 = ReadField(a1);
  const double ar2 = ReadField(a2);
  q.deltaA = AbsoluteDifference(ar1, ar2, kArcsecondsPerDegree);

  const double dec1 = ReadField(d1);
  const double dec2 = ReadField(d2);
  q.deltaD = AbsoluteDifference(dec1, dec2, kArcsecondsPerDegree);

  q.s = checked::StoreDouble(Hypotenuse(q.deltaA, q.deltaD));

  const double px1 = ReadField(x1);
  const double px2 = ReadField(x2);
  q.deltaX = AbsoluteDifference(px1, px2, kOne);

  const double py1 = ReadField(y1);
  const double py2 = ReadField(y2);
  q.deltaY = AbsoluteDifference(py1, py2, kOne);

  const double pixel = ReadField(p);
  q.l = checked::StoreDouble(
      checked::Mul(Hypotenuse(q.deltaX, q.deltaY), extended::FromDouble(pixel)));

  // Kept Extended, never stored.
  const Extended ratio = checked::Div(extended::FromDouble(q.s), extended::FromDouble(q.l));
  q.f = checked::StoreDouble(checked::Div(kArcsecondsPerRadian, ratio));
  return q;
}

std::string ComputeFocalLength(std::string_view a1, std::string_view d1, std::string_view x1,
                               std::string_view y1, std::string_view a2, std::string_view d2,
                               std::string_view x2, std::string_view y2, std::string_view p) {
  const double f = ComputeFocalLengthQuantities(a1, d1, x1, y1, a2, d2, x2, y2, p).f;
  return FormatFixed(extended::FromDouble(f), 4, 0);
}
