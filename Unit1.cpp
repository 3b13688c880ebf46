#include "Unit1.h"

#include <QByteArray>

#include <array>
#include <string>
#include <string_view>

#include "calculation/focal_length.h"
#include "platform/application.h"

namespace {

// The calculation reads single-byte text: a character outside Latin-1 arrives as "?", which the
// number grammar rejects at its position.
QByteArray SingleByteText(const QLineEdit* edit) { return edit->text().toLatin1(); }

std::string_view View(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

TForm1::TForm1(QWidget* parent) : platform::Form(parent) {
  setupUi(this);
  ApplyStoredLayout();
  platform::BindClick(Button1, [this] { Button1Click(Button1); });
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  const std::array<QByteArray, 9> fields = {
      SingleByteText(Edit1), SingleByteText(Edit2), SingleByteText(Edit3),
      SingleByteText(Edit4), SingleByteText(Edit5), SingleByteText(Edit6),
      SingleByteText(Edit7), SingleByteText(Edit8), SingleByteText(Edit9)};
  const std::string focalLength = ComputeFocalLength(
      View(fields[0]), View(fields[1]), View(fields[2]), View(fields[3]), View(fields[4]),
      View(fields[5]), View(fields[6]), View(fields[7]), View(fields[8]));
  Edit10->setText(QString::fromLatin1(focalLength));
}
