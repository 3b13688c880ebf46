/*
 * Turns the recorded origin of the fields into Italian sentences and judges, by comparing serial
 * numbers, whether that origin still holds. One path describes a single field or a whole press,
 * another checks one field against what the viewer shows now, and a third compares the star fields
 * with each other. Nothing is stored here: each answer depends on the arguments alone.
 */
#include "Unit1_provenance.h"

namespace {

const Provenance& Of(const StarProvenances& stars, int star, StarQuantity quantity) {
  return stars[static_cast<std::size_t>(star)][static_cast<std::size_t>(quantity)];
}

// Gives text, not a number, so that it can share one multi-string arg() call with file names.
QString Ordinal(int star) { return QString::fromUtf8(star == 0 ? "1" : "2"); }

// A typed field may carry an image serial too, but that only says which frame was open, so callers
// test this before treating the serial as a source.
bool FromFrame(const Provenance& p) { return p.source != FieldSource::kTyped; }

}  // namespace

QString SourceLine(const Provenance& p) {
  // Stars count from 0 inside and from 1 on screen; -1 leaves the suffix empty, so %2 vanishes.
  const QString star = p.star >= 0 ? QString::fromUtf8(", stella %1").arg(p.star + 1) : QString();
  switch (p.source) {
    case FieldSource::kTyped:
      return QString::fromUtf8("Provenienza: scritto a mano.");
    case FieldSource::kMeasured:
      // Passing both strings to one arg() replaces them in a single pass, so a file name
      // containing "%2" stays intact.
      return QString::fromUtf8("Provenienza: misurato su «%1»%2.").arg(p.image, star);
    case FieldSource::kWcs:
      return QString::fromUtf8("Provenienza: dal WCS di «%1»%2.").arg(p.image, star);
    case FieldSource::kCatalogue:
      return QString::fromUtf8("Provenienza: dal catalogo, con la soluzione di «%1»%2.")
          .arg(p.image, star);
    case FieldSource::kHeader:
      return QString::fromUtf8("Provenienza: dall'intestazione di «%1».").arg(p.image);
  }
  return {};
}

std::optional<QString> StaleReason(const Provenance& p, const Holding& now) {
  if (!FromFrame(p)) return std::nullopt;
  // The serial decides, not the name: a.fits opened as 3 and again as 4 is stale, and the name
  // only picks the wording.
  if (p.imageSerial != now.imageSerial) {
    return p.image == now.image
               ? QString::fromUtf8("Viene da un'apertura precedente di «%1».").arg(p.image)
               : QString::fromUtf8("Viene da «%1», che non è l'immagine aperta ora.").arg(p.image);
  }
  const bool sky = p.source == FieldSource::kWcs || p.source == FieldSource::kCatalogue;
  // The test for a negative star also guards the array index. Mark serials are compared only once
  // the opening is known to match.
  if (sky && p.star >= 0 && p.markSerial != now.markSerial[static_cast<std::size_t>(p.star)]) {
    return QString::fromUtf8(
               "La stella %1 è stata segnata di nuovo: AR e Dec sono della posizione di prima.")
        .arg(p.star + 1);
  }
  if (p.source == FieldSource::kCatalogue && p.solveSerial != now.solveSerial) {
    return QString::fromUtf8("Viene da una soluzione precedente.");
  }
  return std::nullopt;
}

namespace {

// "misurati su «a.fits»" for a pair of fields, "scritta a mano" for the pixel size alone.
QString Said(const Provenance& p, bool pair = true) {
  switch (p.source) {
    case FieldSource::kTyped:
      return QString::fromUtf8(pair ? "scritti a mano" : "scritta a mano");
    case FieldSource::kMeasured:
      return QString::fromUtf8(pair ? "misurati su «%1»" : "misurata su «%1»").arg(p.image);
    case FieldSource::kWcs:
      return QString::fromUtf8("dal WCS di «%1»").arg(p.image);
    case FieldSource::kCatalogue:
      return QString::fromUtf8("dal catalogo (soluzione di «%1»)").arg(p.image);
    case FieldSource::kHeader:
      return QString::fromUtf8("dall'intestazione di «%1»").arg(p.image);
  }
  return {};
}

}  // namespace

QString SourcesSummary(const StarProvenances& stars, const Provenance& pixelSize) {
  QStringList parts;
  for (int star = 0; star < 2; ++star) {
    // X speaks for Y here, and AR for Dec.
    parts << QString::fromUtf8("stella %1: X e Y %2, AR e Dec %3")
                 .arg(star + 1)
                 .arg(Said(Of(stars, star, StarQuantity::kX)),
                      Said(Of(stars, star, StarQuantity::kAr)));
  }
  parts << QString::fromUtf8("dimensione pixel %1").arg(Said(pixelSize, false));
  return QString::fromUtf8("Provenienza dei campi: %1.").arg(parts.join("; "));
}

// Yields at most one reason per star plus one for the pair, so three at most.
QStringList MixReasons(const StarProvenances& stars) {
  QStringList reasons;
  for (int star = 0; star < 2; ++star) {
    const Provenance& x = Of(stars, star, StarQuantity::kX);
    const Provenance& y = Of(stars, star, StarQuantity::kY);
    const Provenance& ar = Of(stars, star, StarQuantity::kAr);
    const Provenance& dec = Of(stars, star, StarQuantity::kDec);
    const bool measured = x.source == FieldSource::kMeasured && y.source == FieldSource::kMeasured;
    if (!measured) continue;
    // The first mismatch ends the loop, so AR and Dec never give the same star two messages.
    for (const Provenance* sky : {&ar, &dec}) {
      if (FromFrame(*sky) && sky->imageSerial != x.imageSerial) {
        reasons << QString::fromUtf8("AR e Dec della stella %1 vengono da «%2», X e Y da «%3».")
                       .arg(Ordinal(star), sky->image, x.image);
        break;
      }
      if (FromFrame(*sky) && sky->star >= 0 && sky->star != x.star) {
        reasons << QString::fromUtf8("AR e Dec della stella %1 sono quelli della stella %2.")
                       .arg(Ordinal(star), Ordinal(sky->star));
        break;
      }
      // Placings are compared only for the same mark, since each mark has its own serial.
      if (FromFrame(*sky) && sky->star == x.star && sky->markSerial != x.markSerial) {
        reasons << QString::fromUtf8(
                       "AR e Dec della stella %1 sono di un'altra posizione del segno che X e Y.")
                       .arg(Ordinal(star));
        break;
      }
      // Typed with no frame open gives serial 0; X measured in opening 1 then differs, and the
      // star is reported.
      if (!FromFrame(*sky) && !sky->blank && sky->imageSerial != x.imageSerial) {
        reasons << QString::fromUtf8(
                       "AR e Dec della stella %1 sono stati scritti prima di aprire «%2», su cui "
                       "sono misurati X e Y.")
                       .arg(Ordinal(star), x.image);
        break;
      }
    }
  }
  // Each star can be consistent in itself and still come from another opening than its partner,
  // which the loop cannot see.
  const Provenance& x1 = Of(stars, 0, StarQuantity::kX);
  const Provenance& x2 = Of(stars, 1, StarQuantity::kX);
  if (x1.source == FieldSource::kMeasured && x2.source == FieldSource::kMeasured &&
      x1.imageSerial != x2.imageSerial) {
    reasons << QString::fromUtf8("X e Y delle due stelle vengono da immagini diverse («%1», «%2»).")
                   .arg(x1.image, x2.image);
  }
  return reasons;
}
