// The main window's offers to rewrite a field's text: sexagesimal AR and Dec, decimal commas,
// units, micrometres, pasted pairs. A field changes only when the user takes the offer.
#include <QMenu>

#include "Unit1.h"
#include "platform/guarded.h"

namespace {

FieldRole RoleOf(const TForm1& form, const platform::Edit* field) {
  if (field == form.Edit1 || field == form.Edit5) return FieldRole::kRightAscension;
  if (field == form.Edit2 || field == form.Edit6) return FieldRole::kDeclination;
  if (field == form.Edit9) return FieldRole::kPixelSize;
  return FieldRole::kPosition;
}

}  // namespace

FormRecognition TForm1::RecognisedForm(const platform::Edit* field) const {
  return RecogniseForm(field->text().toStdString(), RoleOf(*this, field));
}

void TForm1::TakeOffer(platform::Edit* field) {
  const FormRecognition recognition = RecognisedForm(field);
  if (!recognition.conversion) return;
  const FormConversion& c = *recognition.conversion;
  FillField(field, QString::fromStdString(c.text));
  if (c.declination)
    FillField(field == Edit1 ? Edit2 : Edit6, QString::fromStdString(*c.declination));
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
