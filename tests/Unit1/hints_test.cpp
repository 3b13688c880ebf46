// What the main window tells beside the numbers, on the offscreen platform: the reading marks on
// the fields, the result's details, the result's colours under a dark palette, and its place on
// the screen.
#include <QAction>
#include <QPalette>
#include <QScreen>
#include <QTextDocument>
#include <QtTest>

#include <cmath>

#include "form_fixture.h"

namespace {

using Mark = platform::Edit::Mark;

// The leading space joins this sentence to the one from Stops. everyFieldTellsItsFormat drops it
// with mid(1), because there the sentence is compared with the end of a format tip.
const QString kDecimalPoint = QString::fromUtf8(" Il separatore decimale è il punto.");

// Builds the expected text for a reading that stops early. `value` is what was read, with the
// decimal point dropped, and `position` counts from 1 over the typed characters: "0.0074 mm" gives
// "74" and 7, the place of the space. Each arg() fills the lowest-numbered placeholder left, so
// the order of the calls matters.
QString Stops(const char* value, int position, const char* character) {
  return QString::fromUtf8("Letto come %1: dal carattere %2 (%3) il testo non è più un numero.")
      .arg(value)
      .arg(position)
      .arg(QString::fromUtf8(character));
}

// The mark's icon action, when it shows.
const QAction* VisibleMarkAction(const QLineEdit* field) {
  // An action without an icon is passed over, so another action on the field is not taken for the
  // mark. The result is null when no mark shows.
  for (const QAction* action : field->actions()) {
    if (action->isVisible() && !action->icon().isNull()) return action;
  }
  return nullptr;
}

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. Black
// gives 0 and white 1.
double Luminance(QColor c) {
  auto channel = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The WCAG contrast ratio, from 1 for equal colours to 21 for black on white. The order of the
// arguments does not matter.
double Contrast(QColor a, QColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Drives the real form through filled fields, keys and clicks, then compares what the fields show
// with exact Italian texts. The static Verify helpers check a field's mark, icon and tips
// together. By default a failed check inside a helper returns from the helper only, and the
// calling test goes on.
class HintsTest : public FormFixture {
  Q_OBJECT

  // Checks that `field` carries a warning mark that begins with `hint` (an offer to convert the
  // text may follow it), which leads its tooltip and its accessible description, followed by the
  // field's format tip.
  static void VerifyWarning(platform::Edit* field, const QString& hint) {
    QCOMPARE(field->CurrentMark(), Mark::kWarning);
    QVERIFY2(field->MarkText().startsWith(hint), qPrintable(field->MarkText()));
    // A missing icon ends the helper here, before the next check calls toolTip() on the pointer.
    QVERIFY(VisibleMarkAction(field));
    QCOMPARE(VisibleMarkAction(field)->toolTip(),
             Qt::convertFromPlainText(field->MarkText(), Qt::WhiteSpaceNormal));
    // The whole mark text is passed on, not `hint`, since the tips also carry any offer that
    // follows the hint.
    VerifyTips(field, field->MarkText());
  }

  // The first example, with `text` in the field of index `field` instead.
  void FillFirstExampleWith(int field, const QString& text) {
    // The index counts from 0 and must agree with the order of InputEdits(), by which the tests
    // find the field expected to carry the mark.
    QStringList fields = FirstExample();
    fields[field] = text;
    Fill(fields);
  }

  // An empty mark text makes VerifyTips expect the format tip alone, so a tip left over from an
  // earlier mark fails here.
  static void VerifyUnmarked(platform::Edit* field) {
    QCOMPARE(field->CurrentMark(), Mark::kNone);
    QVERIFY(!VisibleMarkAction(field));
    VerifyTips(field, QString());
  }

  // The tooltip (rich text, to wrap) and the accessible description: the mark's text, if any,
  // then the format tip.
  static void VerifyTips(platform::Edit* field, const QString& mark) {
    const QString format = field->FormatTip();
    if (mark.isEmpty()) {
      QCOMPARE(field->toolTip(), Qt::convertFromPlainText(format, Qt::WhiteSpaceNormal));
      QCOMPARE(field->accessibleDescription(), format);
    } else {
      // Each text is converted by itself, which makes it a paragraph of its own in the rich
      // tooltip. The accessible description is plain text and needs the blank line instead.
      QCOMPARE(field->toolTip(), Qt::convertFromPlainText(mark, Qt::WhiteSpaceNormal) +
                                     Qt::convertFromPlainText(format, Qt::WhiteSpaceNormal));
      QCOMPARE(field->accessibleDescription(), mark + "\n\n" + format);
    }
  }

 private slots:
  void everyFieldTellsItsFormat() {
    QList<platform::Edit*> fields = InputEdits();
    // The result field is not among the input fields but has a format tip too, so it is added to
    // the list.
    fields << form->Edit10;
    for (platform::Edit* field : fields) {
      QVERIFY(field->FormatTip().endsWith(kDecimalPoint.mid(1)));
      VerifyUnmarked(field);
    }
    QVERIFY(form->Edit1->FormatTip().contains("gradi decimali, non in ore"));
    QVERIFY(form->Edit2->FormatTip().contains("gradi decimali"));
    QVERIFY(form->Edit7->FormatTip().contains("pixel"));
    QVERIFY(form->Edit9->FormatTip().contains(QString::fromUtf8("0.0074 (7.4 µm)")));
    QVERIFY(form->Edit10->FormatTip().contains("millimetro"));
  }

  // Each row changes one field of the first example. Short results are padded to four characters
  // with leading blanks, which the comparison includes.
  void aPressMarksEveryFieldFirst_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("result");
    // The comma cuts the reading to 20, yet the result is 2063 as for the unchanged example, so
    // only the mark tells of the misreading.
    QTest::newRow("decimal comma in Dec")
        << 5 << "20,5" << Stops("20", 3, "«,»") + kDecimalPoint << "2063";
    // The point is dropped when the reading stops early: 0.0074 becomes 74, ten thousand times
    // larger, and the result grows from 2063 to 20627073.
    QTest::newRow("unit after the pixel size")
        << 8 << "0.0074 mm" << Stops("74", 7, "spazio") << "20627073";
    QTest::newRow("pasted no-break space") << 8 << QString::fromUtf8("0.0074\u00A0")
                                           << Stops("74", 7, "spazio non separabile") << "20627073";
    QTest::newRow("px after the pixel size")
        << 8 << "586.5px" << Stops("5865", 6, "«p»") << "1634834904";
    QTest::newRow("AR in hours") << 4 << "0:40:24" << Stops("0", 2, "«:»") << "  21";
    QTest::newRow("decimal comma in the pixel size")
        << 8 << "7,4" << Stops("7", 2, "«,»") + kDecimalPoint << "1951210";
    // The sign takes up a position but is left out of the value told: the letter is the third
    // character, and the value is given as 3.
    QTest::newRow("sign then a letter") << 2 << "-3a" << Stops("3", 3, "«a»") << "2474";
    QTest::newRow("exponent without digits")
        << 4 << "1e"
        << QString::fromUtf8("Letto come 1: il testo finisce prima che il numero sia completo.")
        << "  23";
    // An infinite value lets the press finish with 0, while 1e4933, in the failure rows below,
    // ends in the overflow message.
    QTest::newRow("infinite AR")
        << 0 << "1e6000"
        << QString::fromUtf8(
               "Letto come infinito: con una potenza di dieci di 5120 o più il numero vale "
               "infinito, qualunque cifra lo preceda.")
        << "   0";
    // An empty field is marked by a press, though not by tabbing through it, as the focus test
    // below checks.
    QTest::newRow("empty X") << 2 << "" << QString::fromUtf8("Campo vuoto: letto come 0.")
                             << "2487";
  }

  void aPressMarksEveryFieldFirst() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    QFETCH(QString, result);
    FillFirstExampleWith(field, text);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit10->text(), result);
    // The other fields are checked too, so a mark on a field that was read whole fails the test.
    for (int i = 0; i < InputEdits().size(); ++i) {
      if (i == field) {
        VerifyWarning(InputEdits()[i], hint);
      } else {
        VerifyUnmarked(InputEdits()[i]);
      }
    }
  }

  void aFailureOpensWithTheMarkAlreadyShown_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("message");
    // Only the 0 before the comma is read, so the calculation divides by a pixel size of zero.
    QTest::newRow("decimal comma in the pixel size")
        << 8 << "0,0074" << Stops("0", 2, "«,»") + kDecimalPoint
        << "Floating point division by zero.";
    // This number is too large for a Double but within an Extended, whose limit the next row
    // exceeds. Both end in the same message, but the marks give different reasons.
    QTest::newRow("beyond a Double")
        << 0 << "1e309"
        << QString::fromUtf8(
               "Numero oltre il più grande che il calcolo conserva (circa 1.8e308): "
               "il calcolo darà «Floating point overflow.».")
        << "Floating point overflow.";
    QTest::newRow("beyond an Extended")
        << 3 << "1e4933"
        << QString::fromUtf8(
               "Numero oltre quelli che il calcolo sa leggere (circa 1.2e4932): il "
               "calcolo darà «Floating point overflow.».")
        << "Floating point overflow.";
  }

  void aFailureOpensWithTheMarkAlreadyShown() {
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    QFETCH(QString, message);
    FillFirstExampleWith(field, text);
    platform::Edit* marked = InputEdits()[field];
    QString markWhileShown;
    // The mark is copied in the callback given to CaptureErrorBox, not after the call returns. A
    // mark set only once the box had closed would otherwise pass unnoticed.
    const ShownBox box =
        CaptureErrorBox([this] { QTest::mouseClick(form->Button1, Qt::LeftButton); },
                        [&] { markWhileShown = marked->MarkText(); });
    QCOMPARE(box.text, message);
    QVERIFY(markWhileShown.startsWith(hint));
    VerifyWarning(marked, hint);
  }

  void aMarkComesWhenTheFocusLeavesAndFollowsTheText() {
    // Tabbing through empty fields marks nothing.
    for (int i = 0; i < 5; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Makes sure that the five Tabs really left five fields, so the check that follows covers
    // fields that had the focus and lost it.
    QCOMPARE(QApplication::focusWidget(), form->Edit6);
    for (platform::Edit* field : InputEdits()) VerifyUnmarked(field);

    QTest::keyClicks(form->Edit6, "20,5");
    VerifyUnmarked(form->Edit6);  // not while a first text is typed
    QTest::keyClick(form->Edit6, Qt::Key_Tab);
    VerifyWarning(form->Edit6, Stops("20", 3, "«,»") + kDecimalPoint);

    // Back in the field, the mark follows each key, and goes once the text is a number.
    form->Edit6->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(form->Edit6, Qt::Key_End);
    // The text is now "20,5x", but the reading still stops at the comma, so the value and the
    // position stay the same.
    QTest::keyClicks(form->Edit6, "x");
    VerifyWarning(form->Edit6, Stops("20", 3, "«,»") + kDecimalPoint);
    QTest::keyClick(form->Edit6, Qt::Key_Home);
    QTest::keyClicks(form->Edit6, "-");
    // The new sign moves the comma from the third place to the fourth, which shows that the mark
    // was worked out again from the whole text.
    VerifyWarning(form->Edit6, Stops("20", 4, "«,»") + kDecimalPoint);
    QTest::keyClick(form->Edit6, Qt::Key_End);
    // Three steps take away "x", "5" and the comma, leaving "-20".
    for (int i = 0; i < 3; ++i) QTest::keyClick(form->Edit6, Qt::Key_Backspace);
    QCOMPARE(form->Edit6->text(), QString("-20"));
    VerifyUnmarked(form->Edit6);
  }

  void aMarkGoesAsSoonAsTheTextIsANumber() {
    form->Edit9->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(form->Edit9, Qt::Key_End);
    // Typed after the 0.0074 that the field already holds, which is why the hint expects 74 and
    // position 7.
    QTest::keyClicks(form->Edit9, " mm");
    QTest::keyClick(form->Edit9, Qt::Key_Tab);
    VerifyWarning(form->Edit9, Stops("74", 7, "spazio"));
    form->Edit9->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(form->Edit9, Qt::Key_End);
    QTest::keyClick(form->Edit9, Qt::Key_Backspace);
    VerifyWarning(form->Edit9, Stops("74", 7, "spazio"));
    // This leaves "0.0074 ", whose trailing blank would still stop the reading at position 7. The
    // next Backspace removes it, and only then must the mark go.
    QTest::keyClick(form->Edit9, Qt::Key_Backspace);
    QTest::keyClick(form->Edit9, Qt::Key_Backspace);
    VerifyUnmarked(form->Edit9);
  }

  void theResultTellsItsDetailsUntilItChanges() {
    Fill(FirstExample());
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit10->text(), QString("2063"));
    // The sphere's 2195 mm are 6 % off the shown value: the mark warns, and says why first.
    const QString details = form->Edit10->MarkText();
    QCOMPARE(form->Edit10->CurrentMark(), Mark::kWarning);
    // The scale follows from the spherical focal length: 0.0074 mm / 2195 mm × 206265″ is about
    // 0.695″ per pixel.
    QVERIFY(details.startsWith(QString::fromUtf8(
        "Sulla sfera celeste la focale è 2195 mm: il valore mostrato (2063) trascura cos Dec. "
        "Scala sulla sfera celeste (AR × cos Dec): 0.695″ per pixel")));
    QVERIFY(details.contains(QString::fromUtf8("Con ±0.1 px su ciascuna stella: ±0.6 mm")));
    QVERIFY(VisibleMarkAction(form->Edit10));
    VerifyTips(form->Edit10, details);

    // A failed press keeps the result and its details, which now say they are of the earlier
    // values.
    QStringList zeroPixel = FirstExample();
    zeroPixel[8] = "0";
    Fill(zeroPixel);
    CaptureErrorBox([this] { QTest::mouseClick(form->Button1, Qt::LeftButton); });
    QCOMPARE(form->Edit10->text(), QString("2063"));
    QVERIFY(form->Edit10->MarkText().startsWith(
        QString::fromUtf8("Il risultato è dei valori di prima")));
    // The notice goes in front of the earlier details, which must stay unchanged to their last
    // character.
    QVERIFY(form->Edit10->MarkText().endsWith(details));

    // Typed over, the result is the user's and the details go.
    form->Edit10->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(form->Edit10, "1");
    QCOMPARE(form->Edit10->CurrentMark(), Mark::kNone);
    QVERIFY(!VisibleMarkAction(form->Edit10));
    VerifyTips(form->Edit10, QString());

    // A new press after the user's edit must bring the details back, now for the new values.
    Fill(SecondExample());
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit10->text(), QString("5793"));
    QVERIFY(form->Edit10->MarkText().contains(QString::fromUtf8("focale 5996 mm")));
  }

  void theResultIsBlackOnLimeUnderADarkPalette() {
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    // Highlight is the same lime as the result's background, so a selection would vanish if the
    // field kept the application's colours. Only the first entry names std::pair, and the list
    // takes its element type from it.
    for (auto [role, colour] : {std::pair{QPalette::Window, QColor(49, 54, 59)},
                                {QPalette::Button, QColor(49, 54, 59)},
                                {QPalette::Base, QColor(35, 38, 41)},
                                {QPalette::Text, QColor(239, 240, 241)},
                                {QPalette::WindowText, QColor(239, 240, 241)},
                                {QPalette::Highlight, QColor(0, 255, 0)},
                                {QPalette::HighlightedText, QColor(0, 0, 0)}}) {
      dark.setColor(role, colour);
    }
    // Set while the form already exists, so its fields must cope with a palette that changes under
    // them.
    QApplication::setPalette(dark);
    Fill(FirstExample());
    QTest::mouseClick(form->Button1, Qt::LeftButton);

    const QPalette result = form->Edit10->palette();
    QCOMPARE(result.color(QPalette::Text), QColor(Qt::black));
    QCOMPARE(result.color(QPalette::Base), QColor(0, 255, 0));
    // Black on this lime gives (0.7152 + 0.05) / 0.05, about 15.3, so the limit leaves little room
    // for another shade.
    QVERIFY(Contrast(result.color(QPalette::Text), result.color(QPalette::Base)) > 15);
    // The selection stays visible against the lime, and its text against the selection.
    QVERIFY(Contrast(result.color(QPalette::Highlight), result.color(QPalette::Base)) > 7);
    QVERIFY(Contrast(result.color(QPalette::HighlightedText), result.color(QPalette::Highlight)) >
            7);
    // Drawn, the digits are dark on the lime field.
    const QImage drawn = form->Edit10->grab().toImage();
    // Lime has a qGray of 127 and black 0, so a limit of 64 counts the strokes of the digits and
    // not the background.
    int darkPixels = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) darkPixels += qGray(drawn.pixel(x, y)) < 64;
    }
    // The palette belongs to the whole application, so it is put back. The image is already taken
    // and does not change with it.
    QApplication::setPalette(light);
    QVERIFY2(darkPixels > 20, qPrintable(QString::number(darkPixels)));
  }

  // Also run at twice the scale, where the stored place would put the window off the screen.
  void windowStaysOnItsScreen() {
    const QRect available = form->screen()->availableGeometry();
    const QRect outer = form->frameGeometry();
    QCOMPARE(outer.size(), QSize(338, 336));  // moved, never resized
    // When the whole window fits at its stored place, it must not have moved at all.
    if (available.contains(QRect(267, 111, 338, 336))) {
      QCOMPARE(outer.topLeft(), QPoint(267, 111));
      return;
    }
    // QRect's right() and bottom() are the last pixels inside, so equal edges still fit: in an
    // area 400 wide from 0, the window's left edge may be at most 62, since 62 + 337 is 399.
    QVERIFY(outer.left() >= available.left() && outer.right() <= available.right());
    if (outer.height() <= available.height()) {
      QVERIFY(outer.top() >= available.top() && outer.bottom() <= available.bottom());
    } else {
      // A window taller than the area keeps its top edge in view and runs off at the bottom.
      QCOMPARE(outer.top(), available.top());
    }
    // Just far enough: an edge that moved touches the area's edge.
    QVERIFY(outer.left() == 267 || outer.right() == available.right());
    QVERIFY(outer.top() == 111 || outer.bottom() == available.bottom() ||
            outer.top() == available.top());
  }
};

int main(int argc, char** argv) { return RunFormTest<HintsTest>(argc, argv); }

#include "hints_test.moc"
