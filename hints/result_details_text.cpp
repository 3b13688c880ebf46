/*
 * Words in Italian what accompanies the focal length: the image scale, a warning when the sphere's
 * value departs from the shown one, the effect of the centres' errors, and a plate solution's
 * scales. The functions share no state; each takes numbers already worked out and returns finished
 * text. A sphere focal length or relative error that is not finite means there is none to tell,
 * and is tested before it is formatted.
 */
#include "hints/result_details_text.h"

#include <charconv>
#include <cmath>

#include "calculation/extended.h"
#include "calculation/format_fixed.h"
#include "calculation/sky_distance.h"

namespace {

QString Arcseconds(double value) {
  // The largest Double has 309 digits before the point; with a sign, the point and three decimals
  // that makes 314 characters, so 400 hold any value.
  char digits[400];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 3).ptr;
  // to_chars writes no terminating null, so the length is passed with the digits.
  return QString::fromLatin1(digits, end - digits) + QString::fromUtf8("″");
}

// Whole millimetres, rounded as the result field rounds them.
QString Millimetres(double value) {
  return QString::fromLatin1(FormatFixed(extended::FromDouble(value), 0, 0));
}

// Two significant digits are enough for an error.
QString Roughly(double value) { return QString::number(value, 'g', 2); }

}  // namespace

QString ResultDetailsText(const ResultDetails& details, const QString& shown) {
  const QString flat = Arcseconds(details.scale);
  if (!std::isfinite(details.sphereFocalLength)) {
    return QString::fromUtf8(
               "Scala dell'immagine: %1 per pixel. Sulla sfera celeste (AR × cos Dec) le due "
               "stelle coincidono: nessuna focale.")
        .arg(flat);
  }
  const QString sphere = Millimetres(details.sphereFocalLength);
  // Compared as text after rounding, so differences that the field cannot show are not told: a
  // sphere value of 1000.4 matches a shown "1000".
  if (sphere == shown.trimmed()) {
    return QString::fromUtf8("Scala dell'immagine: %1 per pixel.").arg(flat);
  }
  // The sky-true scale leads: it is what a plate solver and the sky give.
  return QString::fromUtf8(
             "Scala sulla sfera celeste (AR × cos Dec): %1 per pixel, focale %2 mm. Scala piana, "
             "senza cos Dec: %3 per pixel; la focale mostrata prende la differenza di AR senza "
             "cos Dec.")
      .arg(Arcseconds(details.sphereScale), sphere, flat);
}

std::optional<QString> SphereWarning(const ResultDetails& details, double shown,
                                     const QString& shownText) {
  // With a shown 0 the limit below would be 0 too, and any other sphere value would raise the
  // warning.
  if (!std::isfinite(details.sphereFocalLength) || shown == 0) return std::nullopt;
  // The limit is a share of the shown value: beside 1000 mm, 1009 stays silent and 1011 warns.
  if (std::fabs(details.sphereFocalLength - shown) <= 0.01 * std::fabs(shown)) return std::nullopt;
  return QString::fromUtf8(
             "Sulla sfera celeste la focale è %1 mm: il valore mostrato (%2) "
             "trascura cos Dec.")
      .arg(Millimetres(details.sphereFocalLength), shownText.trimmed());
}

QString UncertaintyText(const FocalLengthUncertainty& u, const UncertaintySource& source) {
  if (!std::isfinite(u.relative)) return {};
  // `relative` is a fraction: 0.0005 shows as ±0.05 %.
  const QString change =
      QString::fromUtf8("±%1 mm (±%2 %)").arg(Roughly(u.absolute), Roughly(u.relative * 100));
  // `measured` chooses only the wording, so `u` must come from the same errors that the sentence
  // names.
  QString text = source.measured
                     ? QString::fromUtf8("Con gli errori misurati dei centri (±%1 e ±%2 px): %3.")
                           .arg(Roughly(source.firstError), Roughly(source.secondError), change)
                     : QString::fromUtf8("Con ±0.1 px su ciascuna stella: %1.").arg(change);
  // Added to either sentence: 49.9 px gets the note and 50 does not, while a baseline left at its
  // default of 0 does.
  if (source.baseline < 50) {
    text += QString::fromUtf8(" Base corta (%1 px): il risultato è approssimativo.")
                .arg(QString::number(source.baseline, 'f', 1));
  }
  return text;
}

QString SolutionScaleText(double centreScale, std::optional<double> baselineScale,
                          double pixelSizeMm, std::optional<double> relativeError) {
  const auto focal = [&](double scale) {
    // With 0.005 mm pixels at 2″ per pixel this is 206.265 x 5 / 2 = 515.7 mm; a relative error of
    // 0.001 adds "± 0.5".
    const double mm = FocalLengthFromScale(pixelSizeMm, scale);
    QString text = QString::number(mm, 'f', 1);
    if (relativeError && std::isfinite(*relativeError)) {
      text += QString::fromUtf8(" ± %1").arg(QString::number(mm * *relativeError, 'f', 1));
    }
    return text;
  };
  // Without a usable pixel size the scales are still told, only without focal lengths.
  const bool pixel = std::isfinite(pixelSizeMm) && pixelSizeMm > 0;
  QString text = QString::fromUtf8("Dalla soluzione astrometrica: %1 per pixel al centro")
                     .arg(QString::number(centreScale, 'f', 4) + QString::fromUtf8("″"));
  if (pixel) text += QString::fromUtf8(", focale %1 mm").arg(focal(centreScale));
  // The focal length divides by this scale, so a zero or non-finite one is left out.
  if (baselineScale && std::isfinite(*baselineScale) && *baselineScale > 0) {
    text += QString::fromUtf8("; %1 per pixel lungo la base delle due stelle")
                .arg(QString::number(*baselineScale, 'f', 4) + QString::fromUtf8("″"));
    if (pixel) text += QString::fromUtf8(", focale %1 mm").arg(focal(*baselineScale));
  }
  // The parts above carry no full stop, so the sentence ends properly whichever of them were
  // added.
  return text + ".";
}
