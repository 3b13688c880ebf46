#include "Unit1.h"

#include <QByteArray>
#include <QShortcut>

#include <array>
#include <string>
#include <string_view>

#include "calculation/sky_distance.h"
#include "hints/form_offer_text.h"
#include "hints/reading_hint.h"
#include "hints/result_details_text.h"
#include "platform/application.h"
#include "platform/guarded.h"

namespace {

std::string_view View(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

TForm1::TForm1(QWidget* parent) : platform::Form(parent) {
  setupUi(this);
  ApplyStoredLayout();
  stars_ = {StarFields{Edit1, Edit2, Edit3, Edit4}, StarFields{Edit5, Edit6, Edit7, Edit8}};
  for (platform::Edit* field : InputFields()) {
    connect(field, &platform::Edit::FocusLeft, this,
            platform::Guarded([this, field] { ShowReadingHint(field, false); }));
    // A mark follows the text as it is typed, and goes once the text is a number. A text the user
    // edits is theirs, whatever it came from.
    connect(field, &QLineEdit::textEdited, this, platform::Guarded([this, field] {
              const Holding now = Now();
              ProvenanceOf(field) = Provenance{FieldSource::kTyped, now.image, now.imageSerial};
              field->SetSourceTip(SourceTip(field));
              if (field->CurrentMark() != platform::Edit::Mark::kNone) ShowReadingHint(field, true);
              TellViewerTheFields();
            }));
  }
  // The details describe the result; once the user changes it they no longer do.
  connect(Edit10, &QLineEdit::textEdited, this, platform::Guarded([this] {
            resultDetails_.clear();
            Edit10->ClearMark();
          }));
  Edit10->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Edit10, &QWidget::customContextMenuRequested, this,
          platform::Guarded(this, &TForm1::ShowResultMenu));
  platform::BindClick(Button1, [this] { Button1Click(Button1); });
  // Measuring on the image: nothing of it shows until an image is asked for.
  auto* open = new QShortcut(QKeySequence::Open, this);
  connect(open, &QShortcut::activated, this, platform::Guarded(this, &TForm1::ChooseImage));
  setAcceptDrops(true);
  for (platform::Edit* field : findChildren<platform::Edit*>()) field->installEventFilter(this);
  for (platform::Edit* field : InputFields()) {
    connect(field, &QLineEdit::textChanged, this,
            platform::Guarded(this, &TForm1::MarkResultStale));
    connect(field, &platform::Edit::MarkClicked, this,
            platform::Guarded([this, field] { TakeOffer(field); }));
    field->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(field, &QWidget::customContextMenuRequested, this,
            platform::Guarded([this, field](const QPoint& at) { ShowFieldMenu(field, at); }));
  }
}

// Closing the window takes the focus from its field while the window is torn down: by then the
// form's own handlers must no longer run.
TForm1::~TForm1() {
  for (platform::Edit* field : findChildren<platform::Edit*>()) field->disconnect(this);
}

QList<platform::Edit*> TForm1::InputFields() const {
  return {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9};
}

std::optional<FieldPlace> TForm1::PlaceOf(const platform::Edit* field) const {
  if (field == Edit9) return FieldPlace{};
  for (int star = 0; star < 2; ++star) {
    for (const StarQuantity quantity : kStarQuantities) {
      if (Star(star).Of(quantity) == field) return FieldPlace{star, quantity};
    }
  }
  return std::nullopt;
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  // Marks first, so that a failure's box opens with them already showing why.
  const QList<platform::Edit*> inputs = InputFields();
  std::array<QByteArray, 9> texts;
  std::vector<FieldReading> readings;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    readings.push_back(ShowReadingHint(inputs[static_cast<int>(i)], true));
    // The calculation reads single-byte text: a character outside Latin-1 arrives as "?", which
    // the number grammar rejects at its position.
    texts[i] = FieldBytes(inputs[static_cast<int>(i)]->text());
  }
  const FocalLengthResult result = ComputeFocalLengthResult(
      {View(texts[0]), View(texts[1]), View(texts[2]), View(texts[3]), View(texts[4]),
       View(texts[5]), View(texts[6]), View(texts[7]), View(texts[8])});
  Edit10->setText(QString::fromLatin1(result.text));
  ShowResultDetails(result.quantities, readings);
}

FieldReading TForm1::ShowReadingHint(platform::Edit* field, bool markEmpty) {
  // A source that has moved on comes first: the number may read well and still be wrong.
  const std::optional<QString> stale = StaleReason(ProvenanceOf(field), Now());
  if (!markEmpty && field->text().isEmpty() && !stale) {
    return FieldReading(FieldReading::Kind::kEmpty);
  }
  const FieldReading reading = ReadFieldText(field->text());
  QStringList parts;
  if (stale) parts << *stale;
  if (const std::optional<QString> hint = ReadingHint(reading)) parts << *hint;
  if (const QString offer = OfferText(field->text(), RecognisedForm(field)); !offer.isEmpty()) {
    parts << offer;
  }
  if (!parts.isEmpty()) {
    field->SetMark(platform::Edit::Mark::kWarning, parts.join(" "));
  } else {
    field->ClearMark();
  }
  return reading;
}
