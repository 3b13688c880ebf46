#include "hints/result_details_text.h"

#include <charconv>
#include <cmath>

#include "calculation/extended.h"
#include "calculation/format_fixed.h"

namespace {

QString Arcseconds(double value) {
  char digits[400];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3).ptr;
  return QString::fromLatin1(digits, end - digits) + QString::fromUtf8("″");
}

// Whole millimetres, rounded as the result field rounds them.
QString Millimetres(double value) {
  return QString::fromLatin1(FormatFixed(extended::FromDouble(value), 0, 0));
}

}  // namespace

QString ResultDetailsText(const ResultDetails& details, const QString& shown) {
  QString text =
      QString::fromUtf8("Scala dell'immagine: %1 per pixel.").arg(Arcseconds(details.scale));
  if (!std::isfinite(details.sphereFocalLength)) {
    return text + QString::fromUtf8(
                      " Sulla sfera celeste (AR × cos Dec) le due stelle coincidono: nessuna "
                      "focale.");
  }
  const QString sphere = Millimetres(details.sphereFocalLength);
  if (sphere == shown.trimmed()) return text;
  return text + QString::fromUtf8(
                    " Sulla sfera celeste (AR × cos Dec): focale %1 mm, scala %2 per pixel. La "
                    "focale mostrata prende la differenza di AR senza cos Dec.")
                    .arg(sphere, Arcseconds(details.sphereScale));
}
