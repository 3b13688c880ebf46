#pragma once

#include <QObject>

#include "platform/form.h"
#include "ui_Unit1.h"

// The main window: two stars' coordinates and image positions, the pixel size, and the button
// that writes the focal length into the green field. Its controls come from Unit1.ui.
class TForm1 : public platform::Form, public Ui::TForm1 {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  // Computes the focal length from Edit1 to Edit9 and shows it in Edit10. A failure leaves
  // Edit10 as it was and propagates to the application, which shows it.
  void Button1Click(QObject* Sender);
};
