#pragma once

// What the main window's tests share: a fresh, shown and active window for every test function,
// filling its fields, and catching the error box.
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "Unit1.h"
#include "calculation/floating_point_environment.h"
#include "platform/application.h"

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

  QList<platform::Edit*> StarEdits() const {
    return {form->Edit1, form->Edit2, form->Edit3, form->Edit4, form->Edit5,
            form->Edit6, form->Edit7, form->Edit8, form->Edit9};
  }

  void Fill(const QStringList& texts) {
    const QList<platform::Edit*> edits = StarEdits();
    for (int i = 0; i < edits.size(); ++i) edits[i]->setText(texts.value(i));
  }

  static QStringList FirstExample() {
    return {"10", "20", "100", "100", "10.1", "20", "586.5", "100", "0.0074"};
  }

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
    QApplication::setActiveWindow(form);
    QVERIFY(QTest::qWaitForWindowActive(form));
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
  platform::Application application(argc, argv);
  Test test;
  return QTest::qExec(&test, argc, argv);
}
