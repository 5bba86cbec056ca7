/*
 * Presses the window's shortcut keys as a user would and checks what follows in the controls, the
 * slot files and the server's requests. Slots 0 to 3 are written first, then the window is shown,
 * a field typed into and the keys sent to it. The modified state links the tests: it decides
 * whether leaving a slot asks a question, saving and posting clear it, and the release of a
 * shortcut's own keys must not set it again.
 */
#include "tests/support/core/LoopbackServer.h"
#include "tests/support/widgets/ModalAnswer.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QSignalSpy>
#include <QTest>

namespace {

class WindowKeys : public WindowFixture {
protected:
    // Slot 2, for example, gets the request "req 2" and the response "resp 2". url0 replaces the
    // address of slot 0 alone, and an empty one leaves the default.
    void WriteSlots(const QString& url0 = QString())
    {
        for (int n = 0; n <= 3; ++n) {
            const QString url = n == 0 && !url0.isEmpty() ? url0 : QStringLiteral("http://h/%1").arg(n);
            TestEnv::WriteFile(SlotUrlFileName(n), url.toUtf8() + "\r\n");
            TestEnv::WriteFile(SlotRequestFileName(n), QStringLiteral("req %1").arg(n).toUtf8());
            TestEnv::WriteFile(SlotResponseFileName(n), QStringLiteral("resp %1").arg(n).toUtf8());
        }
    }
    // A key with Ctrl as a user presses it: Ctrl down, the key down and up, Ctrl up.
    static void CtrlKey(QWidget* w, Qt::Key key)
    {
        QTest::keyPress(w, Qt::Key_Control);
        QTest::keyClick(w, key, Qt::ControlModifier);
        // Released last, after the shortcut has done its work: a key-up in the field that must not
        // count as an edit.
        QTest::keyRelease(w, Qt::Key_Control);
    }
    // Calls the timer's handler itself, so the status bar is up to date without waiting for a
    // tick.
    bool ShowsModified(TForm1& w)
    {
        w.Timer1Timer();
        return w.StatusBar1->PanelText(0) == QStringLiteral("Modified");
    }
};

TEST_F(WindowKeys, CtrlSSavesFromEitherFieldAndItsOwnReleaseMarksNothing)
{
    struct Case {
        const char* Field;
        const char* File;
        QByteArray Expected;
    };
    for (const Case& c : {Case{"Edit1", "HTTPXML_00_URL.txt", "http://h/0x\r\n"},
                          Case{"Memo2", "HTTPXML_00_Request.xml", "req 0x"}}) {
        SCOPED_TRACE(c.Field);
        // Written anew in each round, since the save of the round before changed slot 0.
        WriteSlots();
        TForm1& w = ShowWindow();
        QWidget* field = w.findChild<QWidget*>(QString::fromLatin1(c.Field));
        TypeInto(field, QStringLiteral("x"));
        ASSERT_TRUE(SlotModified);
        CtrlKey(field, Qt::Key_S);
        EXPECT_EQ(TestEnv::ReadFile(QString::fromLatin1(c.File)), c.Expected);
        // The message names the request file even when the key was pressed in the URL field.
        EXPECT_EQ(w.StatusBar1->PanelText(1), QStringLiteral("Saved: HTTPXML_00_Request.xml"));
        EXPECT_FALSE(ShowsModified(w));
        // Tracking goes on from what was saved: the next edit shows again.
        QTest::keyClicks(field, QStringLiteral("y"));
        EXPECT_TRUE(ShowsModified(w));
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
        CloseWindow();
    }
}

TEST_F(WindowKeys, CtrlPageKeysStepTheSlotThroughTheTrackBar)
{
    WriteSlots();
    TForm1& w = ShowWindow();
    w.Edit1->setFocus();
    CtrlKey(w.Edit1, Qt::Key_PageDown);
    EXPECT_EQ(w.TrackBar1->Position(), 1);
    EXPECT_EQ(w.LabelSel->Caption(), QStringLiteral("1"));
    EXPECT_EQ(w.Edit1->Text(), QStringLiteral("http://h/1"));
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("req 1"));
    EXPECT_EQ(QApplication::focusWidget(), w.Memo2);  // as after every track bar change
    CtrlKey(w.Memo2, Qt::Key_PageDown);
    CtrlKey(w.Memo2, Qt::Key_PageDown);
    EXPECT_EQ(w.Edit1->Text(), QStringLiteral("http://h/3"));
    for (int i = 0; i < 3; ++i) CtrlKey(w.Memo2, Qt::Key_PageUp);
    EXPECT_EQ(w.TrackBar1->Position(), 0);
    EXPECT_EQ(w.Edit1->Text(), QStringLiteral("http://h/0"));
    // At the first slot there is none before: nothing moves, nothing is asked even with edits.
    TypeInto(w.Memo2, QStringLiteral("x"));
    CtrlKey(w.Memo2, Qt::Key_PageUp);
    EXPECT_EQ(w.TrackBar1->Position(), 0);
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("req 0x"));
    // The x typed above is still unsaved; clearing the flag keeps the move from asking a question,
    // which nothing here would answer.
    SlotModified = false;
    w.TrackBar1->SetPosition(10);  // a move of the track bar, which loads slot 10
    TypeInto(w.Memo2, QStringLiteral("z"));
    CtrlKey(w.Memo2, Qt::Key_PageDown);
    EXPECT_EQ(w.TrackBar1->Position(), 10);
    // Slot 10 has no files, so its editor started empty and holds just the z. PageDown at the last
    // slot neither moves nor asks.
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("z"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
}

// The track bar and its label read 1 whatever the answer. The editor and the modified state tell
// the answers apart: Yes loads slot 1, while No and Cancel both leave the edited "req 0x" in
// place, still marked as modified.
TEST_F(WindowKeys, CtrlPageKeysAskBeforeAbandoningEdits)
{
    struct Case {
        const char* Answer;
        const char* Request;  // the request editor afterwards
        bool Modified;
    };
    for (const Case& c :
         {Case{"&Yes", "req 1", false}, Case{"&No", "req 0x", true}, Case{"Cancel", "req 0x", true}}) {
        SCOPED_TRACE(c.Answer);
        WriteSlots();
        TForm1& w = ShowWindow();
        TypeInto(w.Memo2, QStringLiteral("x"));
        ModalAnswer answer(ModalAction::ClickButton(QString::fromLatin1(c.Answer)));
        CtrlKey(w.Memo2, Qt::Key_PageDown);
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_EQ(answer.Seen().Text, QStringLiteral("Abandon modifications?"));
        EXPECT_EQ(w.TrackBar1->Position(), 1);
        EXPECT_EQ(w.LabelSel->Caption(), QStringLiteral("1"));
        EXPECT_EQ(w.Memo2->Text(), QString::fromLatin1(c.Request));
        EXPECT_EQ(ShowsModified(w), c.Modified);
        CloseWindow();
    }
}

TEST_F(WindowKeys, CtrlEnterPostsAndStopsAndEscapeStops)
{
    TLoopbackServer server;
    WriteSlots(server.Url("/svc"));
    TForm1& w = ShowWindow();
    TypeInto(w.Memo2, QStringLiteral("x"));
    // Escape with no post waiting does nothing.
    QSignalSpy ended(&w, &TForm1::PostEnded);
    QTest::keyClick(w.Memo2, Qt::Key_Escape);
    EXPECT_FALSE(w.Posting());
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("req 0x"));

    // Key_Return is the main key and Key_Enter the one on the keypad; both must work.
    for (Qt::Key stop : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(int(stop));
        server.Enqueue(TLoopbackReply::NeverAnswer());
        // RequestCount() goes on counting over the rounds, so each is compared with its own start.
        const int before = server.RequestCount();
        CtrlKey(w.Memo2, Qt::Key_Return);
        ASSERT_TRUE(server.WaitForRequests(before + 1));
        EXPECT_EQ(server.Requests().last().Body(), QByteArray("req 0x"));  // saved, then sent
        EXPECT_TRUE(w.Posting());
        EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Stop"));
        EXPECT_FALSE(ShowsModified(w));  // the post's save, and its keys' release marked nothing
        const int endedBefore = int(ended.count());
        if (stop == Qt::Key_Escape)
            QTest::keyClick(w.Memo2, Qt::Key_Escape);
        else
            CtrlKey(w.Memo2, stop);
        // Stopping ends the post while the key is handled, so there is nothing to wait for.
        EXPECT_EQ(ended.count(), endedBefore + 1);
        EXPECT_FALSE(w.Posting());
        EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Post"));
        EXPECT_EQ(server.RequestCount(), before + 1);  // stopping sends nothing more
    }
    server.Enqueue(TLoopbackReply::Http("200 OK", "<r/>"));
    CtrlKey(w.Memo2, Qt::Key_Enter);
    ASSERT_TRUE(ended.wait(10000));
    // The memo shows a line end that the reply did not have.
    EXPECT_EQ(w.Memo1->Text(), QStringLiteral("<r/>\r\n"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
}

// Ties the tips to the keys: whoever changes a shortcut has to change the text that tells of it.
TEST_F(WindowKeys, EachKeyIsNamedInItsControlsTooltip)
{
    TForm1& w = OpenWindow();
    EXPECT_TRUE(w.Button1->toolTip().contains(QStringLiteral("Ctrl+Enter")));
    EXPECT_TRUE(w.Button4->toolTip().contains(QStringLiteral("Ctrl+S")));
    EXPECT_TRUE(w.TrackBar1->toolTip().contains(QStringLiteral("Ctrl+PageUp")));
    EXPECT_TRUE(w.TrackBar1->toolTip().contains(QStringLiteral("Ctrl+PageDown")));
}

}  // namespace
