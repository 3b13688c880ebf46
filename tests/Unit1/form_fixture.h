#pragma once

// What the main window's tests share: a fresh, shown and active window for every test function,
// filling its fields, and catching the error box.
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <string>

#include "Unit1.h"
#include "calculation/floating_point_environment.h"
#include "platform/application.h"
#include "tests/active_window.h"
#include "tests/examples/focal_length_examples.h"

struct ShownBox {
  bool shown = false;
  QString text;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  bool applicationModal = false;
};

class FormFixture : public QObject {
  Q_OBJECT

 protected:
  TForm1* form = nullptr;

  // Edit1 to Edit9.
  QList<platform::Edit*> InputEdits() const { return form->InputFields(); }

  void Fill(const QStringList& texts) {
    const QList<platform::Edit*> edits = InputEdits();
    for (int i = 0; i < edits.size(); ++i) edits[i]->setText(texts.value(i));
  }

  static QStringList Texts(const examples::FieldTexts& fields) {
    QStringList texts;
    for (const std::string& text : fields) texts << QString::fromStdString(text);
    return texts;
  }
  static QStringList FirstExample() { return Texts(examples::kFirst); }
  static QStringList SecondExample() { return Texts(examples::kSecond); }

  // Runs `action`, which is expected to open the error box, and closes the box with OK;
  // `whileShown` runs while the box is open.
  ShownBox CaptureErrorBox(const std::function<void()>& action,
                           const std::function<void()>& whileShown = {}) {
    ShownBox box;
    QTimer::singleShot(0, [&box, &whileShown] {
      auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!shown) return;
      box = {true,
             shown->text(),
             shown->windowTitle(),
             shown->icon(),
             shown->standardButtons(),
             shown->windowModality() == Qt::ApplicationModal};
      if (whileShown) whileShown();
      QTest::mouseClick(shown->button(QMessageBox::Ok), Qt::LeftButton);
    });
    action();
    return box;
  }

 private slots:
  void init() {
    form = new TForm1;
    form->show();
    QVERIFY(MadeActive(form));
  }

  void cleanup() {
    delete form;
    form = nullptr;
  }
};

// The main of a window test: the program's floating-point set-up and application object first.
template <typename Test>
int RunFormTest(int argc, char** argv) {
  SetFloatingPointEnvironment();
  platform::Application application(argc, argv, SetFloatingPointEnvironment);
  Test test;
  return QTest::qExec(&test, argc, argv);
}
