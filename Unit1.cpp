#include "Unit1.h"

#include <QByteArray>

#include <array>
#include <string>
#include <string_view>

#include "calculation/focal_length.h"
#include "calculation/sky_distance.h"
#include "hints/reading_hint.h"
#include "hints/result_details_text.h"
#include "platform/application.h"

namespace {

// The calculation reads single-byte text: a character outside Latin-1 arrives as "?", which the
// number grammar rejects at its position.
QByteArray SingleByteText(const QLineEdit* edit) { return FieldBytes(edit->text()); }

std::string_view View(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Calls one of the calculation's entry points with the nine field texts.
template <typename Function>
auto WithFields(const TForm1::FieldTexts& f, Function function) {
  return function(View(f[0]), View(f[1]), View(f[2]), View(f[3]), View(f[4]), View(f[5]),
                  View(f[6]), View(f[7]), View(f[8]));
}

}  // namespace

TForm1::TForm1(QWidget* parent) : platform::Form(parent) {
  setupUi(this);
  ApplyStoredLayout();
  for (platform::Edit* field : InputFields()) {
    connect(field, &platform::Edit::FocusLeft, this,
            [this, field] { ShowReadingHint(field, false); });
    // A mark follows the text as it is typed, and goes once the text is a number.
    connect(field, &QLineEdit::textEdited, this, [this, field] {
      if (field->CurrentMark() != platform::Edit::Mark::kNone) ShowReadingHint(field, true);
    });
  }
  // The details describe the result; once the user changes it they no longer do.
  connect(Edit10, &QLineEdit::textEdited, Edit10, &platform::Edit::ClearMark);
  platform::BindClick(Button1, [this] { Button1Click(Button1); });
}

// Closing the window takes the focus from its field while the window is torn down: by then the
// form's own handlers must no longer run.
TForm1::~TForm1() {
  for (platform::Edit* field : findChildren<platform::Edit*>()) field->disconnect(this);
}

QList<platform::Edit*> TForm1::InputFields() const {
  return {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9};
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  // Marks first, so that a failure's box opens with them already showing why.
  const QList<platform::Edit*> inputs = InputFields();
  FieldTexts fields;
  std::array<double, 9> values;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    values[i] = ShowReadingHint(inputs[i], true);
    fields[i] = SingleByteText(inputs[i]);
  }
  const std::string focalLength = WithFields(fields, ComputeFocalLength);
  Edit10->setText(QString::fromLatin1(focalLength));
  ShowResultDetails(fields, values[0], values[1], values[4], values[5]);
}

double TForm1::ShowReadingHint(platform::Edit* field, bool markEmpty) {
  if (!markEmpty && field->text().isEmpty()) return 0;
  const FieldReading reading = ReadField(field->text());
  if (const std::optional<QString> hint = ReadingHint(reading)) {
    field->SetMark(platform::Edit::Mark::kWarning, *hint);
  } else {
    field->ClearMark();
  }
  return reading.value;
}

// The same fields give the same quantities as the press that succeeded, without failure.
void TForm1::ShowResultDetails(const FieldTexts& fields, double ar1, double dec1, double ar2,
                               double dec2) {
  const FocalLengthQuantities quantities = WithFields(fields, ComputeFocalLengthQuantities);
  const ResultDetails details = ComputeResultDetails(quantities, ar1, dec1, ar2, dec2);
  Edit10->SetMark(platform::Edit::Mark::kInformation, ResultDetailsText(details, Edit10->text()));
}
