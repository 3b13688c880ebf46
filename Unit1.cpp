#include "Unit1.h"

#include <QByteArray>

#include "calculation/focal_length.h"
#include "platform/application.h"

namespace {

// The calculation reads single-byte text: a character outside Latin-1 arrives as "?", which the
// number grammar rejects at its position.
QByteArray SingleByteText(const QLineEdit* edit) { return edit->text().toLatin1(); }

}  // namespace

TForm1::TForm1(QWidget* parent) : platform::Form(parent) {
  setupUi(this);
  ApplyStoredLayout();
  platform::BindClick(Button1, [this] { Button1Click(Button1); });
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  const QByteArray a1 = SingleByteText(Edit1), d1 = SingleByteText(Edit2),
                   x1 = SingleByteText(Edit3), y1 = SingleByteText(Edit4),
                   a2 = SingleByteText(Edit5), d2 = SingleByteText(Edit6),
                   x2 = SingleByteText(Edit7), y2 = SingleByteText(Edit8),
                   p = SingleByteText(Edit9);
  const std::string focalLength = ComputeFocalLength(
      a1.toStdString(), d1.toStdString(), x1.toStdString(), y1.toStdString(), a2.toStdString(),
      d2.toStdString(), x2.toStdString(), y2.toStdString(), p.toStdString());
  Edit10->setText(QString::fromLatin1(focalLength));
}
