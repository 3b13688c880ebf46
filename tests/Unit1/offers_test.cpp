// Offers to rewrite a field: taken with Alt+Enter or a click on the mark, undone with Ctrl+Z, and
// the press then computes as if the converted text had been typed.
#include <QAction>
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
};

int main(int argc, char** argv) { return RunFormTest<OffersTest>(argc, argv); }

#include "offers_test.moc"
