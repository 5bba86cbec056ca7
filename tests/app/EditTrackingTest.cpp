/*
 * Checks when the window counts a text as edited and what a change of slot then does with the
 * edits. The tests drive the real controls with keys, mouse and wheel, and read the outcome from
 * the editors, the slot files and the SlotModified flag. Edits are noticed on a key release, by
 * comparing the texts with those last taken as the baseline. A slot change with edits pending
 * opens a modal question, so a ModalAnswer has to be ready before the input that raises it.
 */
#include "tests/support/widgets/ModalAnswer.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QApplication>
#include <QStyleOptionSlider>
#include <QTest>

namespace {

class EditTracking : public WindowFixture {
protected:
    // Slots 0 to 5 on disk, each with its own URL and request.
    void WriteSlots()
    {
        for (int n = 0; n <= 5; ++n) {
            TestEnv::WriteFile(SlotUrlFileName(n), QStringLiteral("http://h/%1\r\n").arg(n).toUtf8());
            TestEnv::WriteFile(SlotRequestFileName(n), QStringLiteral("req %1").arg(n).toUtf8());
            TestEnv::WriteFile(SlotResponseFileName(n), QStringLiteral("resp %1").arg(n).toUtf8());
        }
    }
    // Puts the track bar on slot n as a user would, without edits in the way.
    void GoToSlot(TForm1& w, int n)
    {
        // Each press moves one slot to the right and loads it, so n must not lie left of the
        // current slot or beyond the end of the bar. With edits pending, the first press would
        // open a question that nothing here answers.
        w.TrackBar1->setFocus();
        while (w.TrackBar1->Position() < n) QTest::keyClick(w.TrackBar1, Qt::Key_Right);
        // A failed assertion ends only this helper; the calling test goes on.
        ASSERT_EQ(w.Edit1->Text(), QStringLiteral("http://h/%1").arg(n));
        // The slot's response goes into the editor on the event loop.
        ASSERT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
    }
    // Asks the style where it draws the thumb, in the bar's own coordinates, which QTest's mouse
    // functions expect. initFrom copies only the general widget state, so the range, position and
    // ticks have to be filled in by hand.
    QPoint HandleCentre(TTrackBar* bar)
    {
        QStyleOptionSlider opt;
        opt.initFrom(bar);
        opt.orientation = bar->orientation();
        opt.minimum = bar->minimum();
        opt.maximum = bar->maximum();
        opt.sliderPosition = bar->sliderPosition();
        opt.sliderValue = bar->value();
        opt.tickPosition = bar->tickPosition();
        opt.subControls = QStyle::SC_SliderHandle;
        return bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar).center();
    }
};

TEST_F(EditTracking, TypingSetsModifiedAndDeletingItAgainKeepsIt)
{
    TForm1& w = ShowWindow();
    TypeInto(w.Edit1, QStringLiteral("x"));
    EXPECT_TRUE(WaitUntil([&] { return w.StatusBar1->PanelText(0) == QStringLiteral("Modified"); }, 1500));
    // The text is back at its start, yet the flag stays: it records that an edit happened, not
    // that the texts differ now.
    QTest::keyClick(w.Edit1, Qt::Key_Backspace);
    EXPECT_EQ(w.Edit1->Text(), QStringLiteral("http://127.0.0.1"));
    EXPECT_TRUE(SlotModified);
}

TEST_F(EditTracking, KeysThatChangeNothingDoNotSetModified)
{
    TForm1& w = ShowWindow();
    w.Memo2->setFocus();
    for (int key :
         {int(Qt::Key_Left), int(Qt::Key_Right), int(Qt::Key_Down), int(Qt::Key_Shift), int(Qt::Key_Control)})
        QTest::keyClick(w.Memo2, Qt::Key(key));
    EXPECT_FALSE(SlotModified);
    // A key that does change the text shows that the check was at work during the silent keys
    // before it.
    QTest::keyClick(w.Memo2, Qt::Key_A);
    EXPECT_TRUE(SlotModified);
}

TEST_F(EditTracking, AUrlThatDiffersOnlyInLetterCaseIsAnEdit)
{
    TForm1& w = ShowWindow();
    // The field is entered before its text changes, so the change happens under the focus, as a
    // paste would. End alters nothing itself; its release makes the comparison, which tells "HTTP"
    // from "http".
    w.Edit1->setFocus();
    w.Edit1->SetText(QStringLiteral("HTTP://127.0.0.1"));  // changed without a key, as by a paste
    EXPECT_FALSE(SlotModified);
    QTest::keyClick(w.Edit1, Qt::Key_End);
    EXPECT_TRUE(SlotModified);
}

TEST_F(EditTracking, ChangeWithoutKeyReleaseIsNotAnEdit)
{
    TForm1& w = ShowWindow();
    w.Memo2->setFocus();
    w.Memo2->insertPlainText(QStringLiteral("pasted"));  // as a paste with the mouse
    EXPECT_FALSE(SlotModified);
    QTest::keyClick(w.Memo2, Qt::Key_End);
    EXPECT_TRUE(SlotModified);  // the next key release finds the difference
}

TEST_F(EditTracking, YesAbandonsTheEditsAndLoadsTheNewSlot)
{
    WriteSlots();
    TForm1& w = ShowWindow();
    GoToSlot(w, 3);
    TypeInto(w.Memo2, QStringLiteral("!"));
    ASSERT_TRUE(SlotModified);
    // Made before the key click, which returns only once the question has been answered. One
    // answer is enough: Yes clears the flag, so the release of the key asks nothing more.
    ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("&Yes")));
    w.TrackBar1->setFocus();
    QTest::keyClick(w.TrackBar1, Qt::Key_Right);
    ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    EXPECT_EQ(answer.Seen().Text, QStringLiteral("Abandon modifications?"));
    EXPECT_EQ(answer.Seen().Title, QStringLiteral("Confirm"));
    EXPECT_EQ(answer.Seen().Buttons, (QStringList{"&Yes", "&No", "Cancel"}));
    EXPECT_EQ(w.Edit1->Text(), QStringLiteral("http://h/4"));
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("req 4"));
    EXPECT_FALSE(SlotModified);
    EXPECT_EQ(w.focusWidget(), w.Memo2);  // the window's focus, whichever window is active
}

TEST_F(EditTracking, NoOrCancelKeepsTheEditsAndTheNextSaveWritesTheNewSlot)
{
    for (const char* answerWith : {"&No", "Cancel"}) {
        SCOPED_TRACE(answerWith);
        // Written anew in each round, since the save at the end of the first one overwrites the
        // files of slot 4.
        WriteSlots();
        TestEnv::WriteFile(SlotResponseFileName(3), "resp 3\r\n\r\n");  // shown without its blank line
        TForm1& w = ShowWindow();
        GoToSlot(w, 3);
        ASSERT_EQ(w.LabelWhite->Caption(), QStringLiteral("White space removed"));
        TypeInto(w.Memo2, QStringLiteral("!"));
        // The step and the end of the key press each ask, since the edits are still there.
        ModalAnswer answer({ModalAction::ClickButton(QString::fromLatin1(answerWith)),
                            ModalAction::ClickButton(QString::fromLatin1(answerWith))});
        w.TrackBar1->setFocus();
        QTest::keyClick(w.TrackBar1, Qt::Key_Right);
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_EQ(w.Memo2->Text(), QStringLiteral("req 3!"));
        // The bar and the label have moved on to slot 4 while the editors still hold the texts of
        // slot 3. The save goes by the bar, so slot 4 receives the URL, the edited request and the
        // response of slot 3, whose own files stay as they were.
        EXPECT_EQ(w.LabelSel->Caption(), QStringLiteral("4"));
        EXPECT_EQ(w.TrackBar1->Position(), 4);
        EXPECT_EQ(w.LabelWhite->Caption(), QString());
        EXPECT_TRUE(SlotModified);
        EXPECT_EQ(w.focusWidget(), w.Memo2);  // the window's focus, whichever window is active
        w.Button4->click();
        EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(4)), QByteArray("req 3!"));
        EXPECT_EQ(TestEnv::ReadFile(SlotUrlFileName(4)), QByteArray("http://h/3\r\n"));
        EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(4)),
                  QByteArray("resp 3\r\n"));  // as the editor shows it
        EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(3)), QByteArray("req 3"));
        EXPECT_EQ(TestEnv::ReadFile(SlotUrlFileName(3)), QByteArray("http://h/3\r\n"));
        CloseWindow();
    }
}

TEST_F(EditTracking, DraggingTheThumbWithoutEditsLoadsEverySlotOnTheWay)
{
    WriteSlots();
    TForm1& w = ShowWindow();
    const QPoint start = HandleCentre(w.TrackBar1);
    // The first and last thumb centres lie equally far from the ends of the bar, and ten steps
    // separate them. With a width of 220 and a start at x = 10, a step is (220 - 20) / 10 = 20
    // pixels.
    const int step = (w.TrackBar1->width() - 2 * start.x()) / 10;
    QTest::mousePress(w.TrackBar1, Qt::LeftButton, {}, start);
    for (int n = 1; n <= 5; ++n) {
        QTest::mouseMove(w.TrackBar1, start + QPoint(n * step, 0));
        EXPECT_EQ(w.TrackBar1->Position(), n);
        EXPECT_EQ(w.Edit1->Text(), QStringLiteral("http://h/%1").arg(n));
        EXPECT_EQ(w.LabelSel->Caption(), QString::number(n));
    }
    // Released where the last move ended, so the release adds no further step.
    QTest::mouseRelease(w.TrackBar1, Qt::LeftButton, {}, start + QPoint(5 * step, 0));
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("req 5"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(w.focusWidget(), w.Memo2);  // the window's focus, whichever window is active
}

TEST_F(EditTracking, AWheelStepWhileTheRequestKeepsTheFocusTakesTheNewBaselines)
{
    WriteSlots();
    TForm1& w = ShowWindow();
    w.Memo2->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w.Memo2);
    const QPoint at = w.TrackBar1->rect().center();
    // An angle of 120 is one notch of a usual wheel. The event goes straight to the bar and is
    // handled before sendEvent returns, so the position can be read at once.
    QWheelEvent wheel(QPointF(at), QPointF(w.TrackBar1->mapToGlobal(at)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.TrackBar1, &wheel);
    const int slot = w.TrackBar1->Position();
    ASSERT_EQ(slot, 1);  // one notch, one step
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("req %1").arg(slot));
    EXPECT_EQ(QApplication::focusWidget(), w.Memo2);  // never left, so never entered again
    // A key that changes nothing now finds the new slot's texts as they were loaded.
    QTest::keyClick(w.Memo2, Qt::Key_Right);
    // Had the load left the baseline at "req 0", this key release would find "req 1" different and
    // report an edit nobody made.
    EXPECT_FALSE(SlotModified);
}

TEST_F(EditTracking, ClearRequestAsksAndYesEmptiesWithoutMarkingModified)
{
    WriteSlots();
    TForm1& w = ShowWindow();
    {
        // Escape declines and keeps the text; Return, in the next block, takes Yes. Each block
        // ends the life of its ModalAnswer before another is made.
        ModalAnswer answer(ModalAction::PressKey(Qt::Key_Escape));
        w.Button2->click();
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_EQ(answer.Seen().Text, QStringLiteral("Are you sure you want to clear request section?"));
        EXPECT_EQ(answer.Seen().Buttons, (QStringList{"&Yes", "&No"}));
        EXPECT_EQ(w.Memo2->Text(), QStringLiteral("req 0"));
    }
    {
        ModalAnswer answer(ModalAction::PressKey(Qt::Key_Return));
        w.Button2->click();
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_EQ(w.Memo2->Text(), QString());
        EXPECT_FALSE(SlotModified);
    }
    // A slot change now asks nothing, and the slot's file keeps its text.
    w.TrackBar1->setFocus();
    // No ModalAnswer stands ready here, so a question would stay open and hold up the test.
    QTest::keyClick(w.TrackBar1, Qt::Key_Right);
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("req 1"));
    EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(0)), QByteArray("req 0"));
}

TEST_F(EditTracking, QuestionBackgroundIsThePanelColour)
{
    TForm1& w = ShowWindow();
    // A colour of the panel's own, unlike the form's, which the theme gives the same colour.
    w.Panel1->SetColor(0x0040FF80);
    ASSERT_NE(w.Color(), w.Panel1->Color());
    TypeInto(w.Edit1, QStringLiteral("x"));
    ModalAnswer answer(ModalAction::PressKey(Qt::Key_Escape));
    w.TrackBar1->setFocus();
    // Press and release are sent apart, because each one asks while the edits remain. The picture
    // is that of the question raised by the press, and the release gets an answer of its own
    // below.
    QTest::keyPress(w.TrackBar1, Qt::Key_Right);
    ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    const QImage image = answer.Seen().Image;
    ASSERT_FALSE(image.isNull());
    // The control's colour value holds blue, green and red from high to low: 0x0040FF80 is red
    // 0x80, green 0xFF and blue 0x40. The pixel is taken near the corner, away from icon and text.
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(0x80, 0xFF, 0x40));
    ModalAnswer release(ModalAction::PressKey(Qt::Key_Escape));
    QTest::keyRelease(w.TrackBar1, Qt::Key_Right);
}

}  // namespace
