/*
 * Words a recognition as one Italian sentence, or as an empty text when there is neither a
 * conversion nor a refusal.
 */
#include "hints/form_offer_text.h"

QString OfferText(const QString& typed, const FormRecognition& recognition) {
  const QString shown = typed.trimmed();
  if (!recognition.conversion) {
    if (recognition.refusal.empty()) return {};
    // Both texts go in through one arg call, so a "%1" typed by the user is not taken for a place
    // to fill.
    return QString::fromUtf8("«%1» non è convertito: %2.")
        .arg(shown, QString::fromStdString(recognition.refusal));
  }
  const FormConversion& c = *recognition.conversion;
  const QString unit = QString::fromStdString(c.unit);
  // A pair names both fields; %4, the unit, serves both values.
  if (c.declination) {
    return QString::fromUtf8(
               "«%1» sembra %2: AR %3%4 e Dec %5%4 — premi Alt+Invio per dividerli nei campi AR e "
               "Dec.")
        .arg(shown, QString::fromStdString(c.meaning), QString::fromStdString(c.text), unit,
             QString::fromStdString(*c.declination));
  }
  return QString::fromUtf8("«%1» sembra %2: %3%4 — premi Alt+Invio per convertire.")
      .arg(shown, QString::fromStdString(c.meaning), QString::fromStdString(c.text), unit);
}
