// Offers to rewrite a field: taken with Alt+Enter or a click on the mark, undone with Ctrl+Z, and
// the press then computes as if the converted text had been typed.
#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include "form_fixture.h"

class OffersTest : public FormFixture {
  Q_OBJECT

 private slots:
  void altEnterConvertsAndTheResultIsAsIfTyped() {
    Fill(FirstExample());
    form->Edit1->setFocus();
    form->Edit1->selectAll();
    QTest::keyClicks(form->Edit1, "14:29:56.2");
    QTest::keyClick(form->Edit2, Qt::Key_Tab);  // leaving the field shows the offer
    QVERIFY(form->Edit1->MarkText().contains(QString::fromUtf8("217.484167° — premi Alt+Invio")));
    QVERIFY(form->Edit1->accessibleDescription().contains("Alt+Invio"));
    form->Edit1->setFocus();
    QTest::keyClick(form->Edit1, Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(form->Edit1->text(), QString("217.484167"));
    QCOMPARE(form->Edit1->CurrentMark(), platform::Edit::Mark::kNone);
    QCOMPARE(form->Edit10->text(), QString());  // Alt+Enter does not press the button

    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QStringList typed = FirstExample();
    typed[0] = "217.484167";
    const std::string expected =
        ComputeFocalLength(typed[0].toStdString(), typed[1].toStdString(), typed[2].toStdString(),
                           typed[3].toStdString(), typed[4].toStdString(), typed[5].toStdString(),
                           typed[6].toStdString(), typed[7].toStdString(), typed[8].toStdString());
    QCOMPARE(form->Edit10->text().toStdString(), expected);

    form->Edit1->setFocus();
    QTest::keyClick(form->Edit1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(form->Edit1->text(), QString("14:29:56.2"));
  }

  void aClickOnTheMarkSplitsAPastedPair() {
    form->Edit5->setText("217.4842 -62.6847");
    form->Edit5->setFocus();
    form->Edit6->setFocus();  // leaving the field shows the offer
    QAction* mark = nullptr;
    for (QAction* action : form->Edit5->actions()) {
      if (action->isVisible()) mark = action;
    }
    QVERIFY(mark);
    mark->trigger();
    QCOMPARE(form->Edit5->text(), QString("217.4842"));
    QCOMPARE(form->Edit6->text(), QString("-62.6847"));
  }

  void aNearMissSaysWhyItIsNotConverted() {
    form->Edit1->setText("14:75:00");
    form->Edit1->setFocus();
    form->Edit2->setFocus();
    QVERIFY(form->Edit1->MarkText().contains(QString::fromUtf8("non è convertito")));
    QTest::keyClick(form->Edit1, Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(form->Edit1->text(), QString("14:75:00"));
  }

  void theResultWarnsWhenAFieldWasReadInPart() {
    QStringList fields = FirstExample();
    fields[4] = "10.1 ";  // a pasted trailing blank: read as 101
    Fill(fields);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit10->CurrentMark(), platform::Edit::Mark::kWarning);
    QVERIFY2(form->Edit10->MarkText().startsWith(
                 QString::fromUtf8("Il campo «AR della seconda stella» è stato letto come 101.")),
             qPrintable(form->Edit10->MarkText()));
    // Two stars along a meridian: the sphere gives the shown value, and the mark only informs.
    Fill({"10", "20", "100", "100", "10", "20.1", "100", "586.5", "0.0074"});
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QCOMPARE(form->Edit10->CurrentMark(), platform::Edit::Mark::kInformation);
  }

  void theDetailsOpenFromTheKeyboardAndTheNumberCopies() {
    Fill(SecondExample());
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    form->Edit10->setFocus();
    QTest::keyClick(form->Edit10, Qt::Key_F1);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains("5996"));
    QToolTip::hideText();
    QTest::keyClick(form->Edit10, Qt::Key_F1, Qt::ShiftModifier);
    QTRY_VERIFY(QToolTip::isVisible());
    QToolTip::hideText();

    // Ctrl+C copies the selected text; the menu's «Copia focale» the number without blanks.
    form->Edit10->selectAll();
    QTest::keyClick(form->Edit10, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("5793"));
    form->Edit10->setText(" 812");
    QTimer::singleShot(0, [] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions()) {
        if (action->text() == QString::fromUtf8("Copia focale")) action->trigger();
      }
      menu->close();
    });
    emit form->Edit10->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("812"));
  }

  // With a mark showing, every text of the examples and an 8-character coordinate stays wholly
  // visible in its field at the stored size: it neither scrolls nor runs under the mark.
  void aMarkHidesNoDigit() {
    const QStringList texts =
        FirstExample() + SecondExample() + QStringList{"54.92528", "-62.6847"};
    for (platform::Edit* field : InputEdits()) {
      for (const QString& text : texts) {
        field->setText(text);
        field->SetMark(platform::Edit::Mark::kWarning, "?");
        field->setCursorPosition(text.size());
        field->grab();  // the line edit scrolls its text as it paints
        const int end = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        const int start = end - field->fontMetrics().horizontalAdvance(text);
        QVERIFY2(start >= field->contentsRect().left(),
                 qPrintable(field->objectName() + ": " + text));
        QVERIFY2(end <= field->contentsRect().right() - 10,
                 qPrintable(field->objectName() + ": " + text));
      }
    }
    if (const QByteArray folder = qgetenv("FOCALE_SCREENSHOTS"); !folder.isEmpty()) {
      Fill({"83.6331", "22.0145", "412.37", "233.81", "83.7054", "54.92528", "1391.62", "1277.15",
            "0.0074"});
      for (platform::Edit* field : InputEdits())
        field->SetMark(platform::Edit::Mark::kWarning, "?");
      form->grab().save(QString::fromLocal8Bit(folder) + "/marks.png");
    }
  }
};

int main(int argc, char** argv) { return RunFormTest<OffersTest>(argc, argv); }

#include "offers_test.moc"
