// The main window's offers to rewrite a field's text: sexagesimal AR and Dec, decimal commas,
// units, micrometres, pasted pairs. A field changes only when the user takes the offer.
#include <QMenu>

#include "Unit1.h"
#include "platform/guarded.h"

FormRecognition TForm1::RecognisedForm(const platform::Edit* field) const {
  const std::optional<FieldPlace> place = PlaceOf(field);
  if (!place) return {};
  return RecogniseForm(field->text().toStdString(), place->Role());
}

void TForm1::TakeOffer(platform::Edit* field) {
  const FormRecognition recognition = RecognisedForm(field);
  if (!recognition.conversion) return;
  const FormConversion& c = *recognition.conversion;
  FillField(field, QString::fromStdString(c.text));
  if (c.declination)
    FillField(Star(*PlaceOf(field)->star).dec, QString::fromStdString(*c.declination));
}

void TForm1::ShowFieldMenu(platform::Edit* field, const QPoint& at) {
  QMenu* menu = field->createStandardContextMenu();
  const FormRecognition recognition = RecognisedForm(field);
  if (recognition.conversion) {
    menu->addSeparator();
    const QString text = QString::fromStdString(recognition.conversion->text) +
                         QString::fromStdString(recognition.conversion->unit);
    menu->addAction(QString::fromUtf8("Converti in %1").arg(text), this,
                    platform::Guarded([this, field] { TakeOffer(field); }));
  }
  menu->exec(field->mapToGlobal(at));
  delete menu;
}
