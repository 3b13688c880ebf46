// The main window on the offscreen platform: its stored layout, keyboard rules, the click and the
// error box.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "Unit1.h"
#include "calculation/extended.h"
#include "form_fixture.h"
#include "platform/application.h"

// QTest runs each private slot here as a test, and a slot ending in _data supplies the rows for
// the test of the same name. The fixture's init and cleanup run around every test and every row,
// so each starts with a new window and no text or focus carries over.
class FormTest : public FormFixture {
  Q_OBJECT

 private slots:
  // Geometry is relative to the parent: Edit1 at 56, 24 inside GroupBox1 at 16, 16 stands at 72,
  // 40 in the window. A control that moves to another parent therefore needs new numbers as well
  // as a new parent name.
  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    const struct {
      const char* name;
      const char* parent;
      QRect geometry;
      const char* text;
    } rows[] = {
        {"GroupBox1", "Form1", {16, 16, 145, 145}, "Prima stella"},
        {"Label1", "GroupBox1", {24, 32, 15, 13}, "AR"},
        {"Label2", "GroupBox1", {24, 56, 20, 13}, "Dec"},
        {"Label3", "GroupBox1", {24, 88, 7, 13}, "X"},
        {"Label4", "GroupBox1", {24, 112, 7, 13}, "Y"},
        {"Edit1", "GroupBox1", {56, 24, 73, 21}, ""},
        {"Edit2", "GroupBox1", {56, 48, 73, 21}, ""},
        {"Edit3", "GroupBox1", {56, 80, 73, 21}, ""},
        {"Edit4", "GroupBox1", {56, 104, 73, 21}, ""},
        {"GroupBox3", "Form1", {168, 16, 145, 145}, "Seconda stella"},
        {"Label5", "GroupBox3", {24, 32, 15, 13}, "AR"},
        {"Label6", "GroupBox3", {24, 56, 20, 13}, "Dec"},
        {"Label7", "GroupBox3", {24, 88, 7, 13}, "X"},
        {"Label8", "GroupBox3", {24, 112, 7, 13}, "Y"},
        {"Edit5", "GroupBox3", {56, 24, 73, 21}, ""},
        {"Edit6", "GroupBox3", {56, 48, 73, 21}, ""},
        {"Edit7", "GroupBox3", {56, 80, 73, 21}, ""},
        {"Edit8", "GroupBox3", {56, 104, 73, 21}, ""},
        {"Label9", "Form1", {104, 176, 123, 13}, "Dimensione pixel CCD mm"},
        {"Edit9", "Form1", {104, 192, 129, 21}, "0.0074"},
        {"Button1", "Form1", {104, 224, 129, 25}, "Calcola focale"},
        {"Label10", "Form1", {104, 264, 130, 13}, "FOCALE TELESCOPIO mm"},
        {"Edit10", "Form1", {104, 280, 129, 21}, ""},
    };
    for (const auto& row : rows) {
      // The control's name doubles as the row's name, so a failure report tells which control is
      // wrong.
      QTest::newRow(row.name) << row.name << row.parent << row.geometry << row.text;
    }
  }

  void layout() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget);
    // findChild searches at every depth, so finding the control does not yet show that it sits in
    // the right group box.
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      // Labels size themselves to their text: the place is stored, the size follows the font.
      QCOMPARE(label->text(), text);
      QCOMPARE(label->pos(), geometry.topLeft());
      QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
      QVERIFY(label->focusPolicy() == Qt::NoFocus);
      // Labels leave before the exact comparison below, so the width and height in their rows are
      // not checked.
      return;
    }
    QCOMPARE(widget->geometry(), geometry);
    if (auto* box = qobject_cast<QGroupBox*>(widget)) {
      QCOMPARE(box->title(), text);
      QVERIFY(box->focusPolicy() == Qt::NoFocus);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      QCOMPARE(edit->text(), text);
      QVERIFY(edit->hasFrame());
      QVERIFY(!edit->isReadOnly());
      // QLineEdit stops at 32767 characters unless told otherwise. The megabyte pasted in
      // anyTextIsTakenAndNeverCrashes needs this higher limit.
      QCOMPARE(edit->maxLength(), std::numeric_limits<int>::max());
      QVERIFY(!edit->accessibleName().isEmpty());
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      QCOMPARE(button->text(), text);
      // A default or auto-default button can be pressed by Enter from another control in a dialog;
      // the keyboard test below relies on neither being set.
      QVERIFY(!button->isDefault());
      QVERIFY(!button->autoDefault());
    }
  }

  void window() {
    QCOMPARE(form->objectName(), QString("Form1"));
    QCOMPARE(form->windowTitle(), QString("Focale telescopi"));
    // The offscreen platform draws no frame: the outer geometry is the client area.
    QCOMPARE(form->frameGeometry(), QRect(267, 111, 338, 336));
    QCOMPARE(form->font().family(), QString("MS Sans Serif"));
    QCOMPARE(form->font().pointSize(), 8);
    QVERIFY(form->autoFillBackground());
    QCOMPARE(form->backgroundRole(), QPalette::Button);
    QCOMPARE(form->Edit10->palette().color(QPalette::Base), QColor(0, 255, 0));
    // Compared with the application's own palette for this widget, to show that the green of
    // Edit10 has not spread to the input fields.
    QCOMPARE(form->Edit1->palette().color(QPalette::Base),
             QApplication::palette(form->Edit1).color(QPalette::Base));
    QVERIFY(form->windowFlags() & Qt::WindowMinMaxButtonsHint);
    QVERIFY(!QApplication::windowIcon().isNull());
    QCOMPARE(QApplication::windowIcon().availableSizes().value(0), QSize(32, 32));
    // Every control fits in the client area.
    QVERIFY(form->rect().contains(form->childrenRect()));
  }

  void controlsKeepTheirPlaceOnResize() {
    const QRect button = form->Button1->geometry();
    // Much larger than the initial 338 x 336, so a layout or anchor that moved or stretched the
    // button would show.
    form->resize(600, 500);
    QCOMPARE(form->Button1->geometry(), button);
  }

  void accessibleNamesTellStarAndQuantity() {
    QCOMPARE(form->Edit1->accessibleName(), QString("AR della prima stella, gradi decimali"));
    QCOMPARE(form->Edit8->accessibleName(), QString("Y della seconda stella, pixel"));
    QCOMPARE(form->Edit10->accessibleName(), QString("Focale del telescopio, millimetri"));
  }

  void focusStartsInEdit1AndTabCyclesThroughTheFields() {
    QCOMPARE(QApplication::focusWidget(), form->Edit1);
    // The order ends with Edit1 again, which proves that the cycle closes. Edit10 is part of it,
    // although InputEdits leaves it out.
    const QList<QWidget*> cycle = {form->Edit2,   form->Edit3,  form->Edit4, form->Edit5,
                                   form->Edit6,   form->Edit7,  form->Edit8, form->Edit9,
                                   form->Button1, form->Edit10, form->Edit1};
    for (QWidget* expected : cycle) {
      // The key goes to whichever widget has the focus now, so each step starts where the last one
      // ended, and one wrong stop fails at once.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), expected);
    }
  }

  void focusByTabSelectsAllButAClickDoesNot() {
    // Focus is set on the field before Edit9, so that the Tab key itself brings the focus in and
    // causes the selection.
    form->Edit8->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(form->Edit8, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form->Edit9);
    QCOMPARE(form->Edit9->selectedText(), QString("0.0074"));

    // The focus has to leave Edit9 first; otherwise the click below would not be a focus change
    // and would test nothing about focus by mouse.
    QTest::mouseClick(form->Edit10, Qt::LeftButton);
    form->Edit10->setText("");
    QTest::mouseClick(form->Edit9, Qt::LeftButton, {}, QPoint(5, 10));
    QCOMPARE(QApplication::focusWidget(), form->Edit9);
    QCOMPARE(form->Edit9->selectedText(), QString());

    // Typing after Tab replaces the content.
    QTest::keyClick(form->Edit9, Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(form->Edit8, Qt::Key_Tab);
    QTest::keyClicks(form->Edit9, "0.009");
    QCOMPARE(form->Edit9->text(), QString("0.009"));
  }

  void enterAndEscapeDoNotPressTheButtonButSpaceDoes() {
    // With valid fields, any unwanted press would write a result, so the empty Edit10 checked
    // below means that no calculation ran.
    Fill(FirstExample());
    QSignalSpy clicks(form->Button1, &QAbstractButton::clicked);
    for (platform::Edit* edit : InputEdits()) {
      edit->setFocus();
      // Key_Return is the main key and Key_Enter the keypad's; they are separate codes, so both
      // are tried. The spy adds up clicks over all the fields and is read once, after Return on
      // the button itself.
      QTest::keyClick(edit, Qt::Key_Return);
      QTest::keyClick(edit, Qt::Key_Enter);
      QTest::keyClick(edit, Qt::Key_Escape);
    }
    form->Button1->setFocus();
    QTest::keyClick(form->Button1, Qt::Key_Return);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(form->Edit10->text(), QString());

    QTest::keyClick(form->Button1, Qt::Key_Space);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(form->Edit10->text(), QString("2063"));
  }

  void clickWritesTheFocalLengthOverWhateverEdit10Held() {
    Fill(SecondExample());
    form->Edit10->setText("typed by the user");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit10->text(), QString("5793"));
    // The second click starts from the result of the first: the text must be replaced, not added
    // to.
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit10->text(), QString("5793"));
  }

  void failuresAreShownAndLeaveEdit10Unchanged_data() {
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("message");
    QStringList zeroPixel = FirstExample();
    // The index is the field's number less one, as Fill goes in order: 8 is Edit9, the pixel size.
    // The expected division by zero follows from reading only the 0 before the comma.
    zeroPixel[8] = "0,0074";
    QStringList huge = FirstExample();
    // The largest double is about 1.8e308, so this is just out of range.
    huge[0] = "1e309";
    QTest::newRow("only the pixel size") << QStringList{"", "", "", "", "", "", "", "", "0.0074"}
                                         << "Invalid floating point operation.";
    QTest::newRow("decimal comma") << zeroPixel << "Floating point division by zero.";
    QTest::newRow("beyond a Double") << huge << "Floating point overflow.";
  }

  void failuresAreShownAndLeaveEdit10Unchanged() {
    QFETCH(QStringList, fields);
    QFETCH(QString, message);
    Fill(fields);
    // A marker that no calculation here gives: finding it afterwards shows that the failure wrote
    // nothing, not even an empty text.
    form->Edit10->setText("1234");
    form->Button1->setFocus();
    const ShownBox box =
        CaptureErrorBox([this] { QTest::mouseClick(form->Button1, Qt::LeftButton); });
    // Checked first, because the other members of ShownBox hold mere defaults when no box opened.
    QVERIFY(box.shown);
    QCOMPARE(box.text, message);
    QCOMPARE(box.title, platform::Application::Instance().Title());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(box.applicationModal);
    QCOMPARE(form->Edit10->text(), QString("1234"));
    // Retried for a while, since the focus may return only once events have been processed after
    // the box closes.
    QTRY_COMPARE(QApplication::focusWidget(), form->Button1);
    // A floating-point flag left raised could make the next, valid calculation look like a
    // failure; the one below runs on the same window to confirm that it does not.
    QCOMPARE(extended::FailureFlags(), 0u);

    // The window carries on as before.
    Fill(FirstExample());
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit10->text(), QString("2063"));
  }

  // Qt's own texts speak Italian, like the window: the file dialog's and the boxes' buttons.
  void qtsOwnTextsAreItalian() {
    // No text is given to the buttons, so what they show comes from Qt's translation, which the
    // application object must have set up.
    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QString("Annulla"));
    QCOMPARE(buttons.button(QDialogButtonBox::Open)->text(), QString("Apri"));
  }

  void anyTextIsTakenAndNeverCrashes() {
    QStringList fields = FirstExample();
    fields[0] = QString::fromUtf8("10€");  // outside Latin-1: rejected at its position, reads 10
    fields[5] = QString::fromUtf8("20°");
    Fill(fields);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    // The same result as the untouched first example, so both signs were dropped without changing
    // the numbers before them.
    QCOMPARE(form->Edit10->text(), QString("2063"));

    // A megabyte pasted into a field is taken whole; so many digits overflow.
    fields = FirstExample();
    // 1 << 20 is 1048576 digits, far more than the 309 or so that a double can reach.
    fields[2] = QString(1 << 20, '1');
    Fill(fields);
    QCOMPARE(form->Edit3->text().size(), 1 << 20);
    const ShownBox box =
        CaptureErrorBox([this] { QTest::mouseClick(form->Button1, Qt::LeftButton); });
    QCOMPARE(box.text, QString("Floating point overflow."));

    // Texts too long for any double, in every field, and the focus leaving each: their hints
    // and offers are worked out, and the window carries on.
    const QString nines(400, '9');
    // Four hundred nines are about 1e400, beyond any double. The shapes differ, with a second
    // number, colons, an exponent, a minus sign or a unit, so that each way of reading a field
    // meets such a number.
    const QStringList longTexts = {nines + " 20", nines + ":00:00", "1e400", nines + " -20",
                                   nines + " um"};
    for (const QString& text : longTexts) {
      for (platform::Edit* field : InputEdits()) {
        field->setFocus();
        field->setText(text);
        // Tab makes the field lose the focus while it holds the long text. The fields not yet
        // reached still hold the previous text, so the mixtures are exercised too.
        QTest::keyClick(field, Qt::Key_Tab);
      }
      // So many digits overflow a double.
      const ShownBox failure =
          CaptureErrorBox([this] { QTest::mouseClick(form->Button1, Qt::LeftButton); });
      QCOMPARE(failure.text, QString("Floating point overflow."));
    }
    // Every field is replaced, so the final result depends on nothing left from the long texts but
    // the state of the window and the floating-point unit.
    Fill(FirstExample());
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit10->text(), QString("2063"));
  }
};

// The exit code is the one from qExec: 0 when every test passed.
int main(int argc, char** argv) { return RunFormTest<FormTest>(argc, argv); }

#include "form_test.moc"
