/*
 * Drives the request headers dialog the way a user does: a right click in the request editor, the
 * menu entry, typed text, then OK or Cancel. Slot files are written before the window opens, so
 * what the window and the dialog show comes from disk. The tests then follow an edit from the
 * dialog into the window's headers and the shared modified flag, and from there into a slot's
 * headers file on a save. They also cover the question asked on a slot change and the lines that
 * OK refuses.
 */
#include "app/extras/HeadersEditor.h"
#include "tests/support/widgets/ModalAnswer.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

class HeadersEditor : public WindowFixture {
protected:
    // Slots 0 and 1 on disk; slot 1 with headers of its own.
    void WriteSlots()
    {
        // Slot 0 gets no headers file, so a later check that its file exists tells whether a save
        // wrote one.
        for (int n = 0; n <= 1; ++n) {
            TestEnv::WriteFile(SlotUrlFileName(n), QStringLiteral("http://h/%1\r\n").arg(n).toUtf8());
            TestEnv::WriteFile(SlotRequestFileName(n), QStringLiteral("req %1").arg(n).toUtf8());
        }
        TestEnv::WriteFile(SlotHeadersFileName(1), "X-Slot: 1\r\n");
    }
    // The request editor's context menu, as a right click opens it.
    static QMenu* OpenMenu(TForm1& w)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                w.Memo2->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(w.Memo2->viewport(), &event);
        QMenu* menu = nullptr;
        // The condition stores the popup as it polls; a popup that is not a menu casts to null and
        // the wait goes on. These helpers return values, which rules out ASSERT macros, so a
        // failure is recorded and null returned for the caller to check.
        EXPECT_TRUE(WaitUntil(
            [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
        return menu;
    }
    // The dialog, opened from the menu's entry.
    static THeadersDialog* OpenDialog(TForm1& w)
    {
        QMenu* menu = OpenMenu(w);
        if (!menu) return nullptr;
        QAction* entry = menu->findChild<QAction*>(QStringLiteral("RequestHeaders"));
        EXPECT_TRUE(entry);
        if (!entry) return nullptr;
        // The entry is a child of the menu and lives no longer than it does, so it is triggered
        // before the menu closes.
        entry->trigger();
        menu->close();
        THeadersDialog* dialog = nullptr;
        EXPECT_TRUE(WaitUntil(
            [&] { return (dialog = w.findChild<THeadersDialog*>()) != nullptr && dialog->isVisible(); }));
        return dialog;
    }
    // Replaces the whole text by key presses, so the change passes through the editor's own key
    // handling. "X-A: 1\n\nSOAPAction" gives two Returns in a row and puts the last piece on the
    // third line.
    static void Retype(THeadersDialog* dialog, const QString& text)
    {
        dialog->Editor()->setFocus();
        dialog->Editor()->selectAll();
        QTest::keyClick(dialog->Editor(), Qt::Key_Delete);
        for (const QString& line : text.split(u'\n')) {
            if (line != text.split(u'\n').first()) QTest::keyClick(dialog->Editor(), Qt::Key_Return);
            QTest::keyClicks(dialog->Editor(), line);
        }
    }
    // Waits until the dialog is no longer a child of the window, not merely hidden; otherwise the
    // next OpenDialog could find the old one.
    static bool Closed(TForm1& w)
    {
        return WaitUntil([&] { return w.findChild<THeadersDialog*>() == nullptr; });
    }
};

TEST_F(HeadersEditor, TheRequestEditorsMenuOpensTheSlotsHeadersAndCancelChangesNothing)
{
    WriteSlots();
    TForm1& w = ShowWindow();
    w.TrackBar1->SetPosition(1);
    ASSERT_EQ(w.Headers(), QStringLiteral("X-Slot: 1\r\n"));

    QMenu* menu = OpenMenu(w);
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    EXPECT_EQ(items.last(), QStringLiteral("Request headers..."));
    EXPECT_GT(items.size(), 2);  // the editor's own entries stay
    menu->close();

    THeadersDialog* dialog = OpenDialog(w);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Request headers"));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &w);
    EXPECT_EQ(dialog->Editor()->Text(), QStringLiteral("X-Slot: 1\r\n"));
    EXPECT_EQ(dialog->OkButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog->CancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(dialog->Error()->isVisible());
    // Gives Cancel a change to discard; without it the unchanged headers below would prove
    // nothing.
    Retype(dialog, QStringLiteral("X-Other: 2"));
    dialog->CancelButton()->click();
    ASSERT_TRUE(Closed(w));
    EXPECT_EQ(w.Headers(), QStringLiteral("X-Slot: 1\r\n"));
    EXPECT_FALSE(SlotModified);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
}

TEST_F(HeadersEditor, AnAcceptedEditIsAnEditOfTheSlot)
{
    WriteSlots();
    TForm1& w = ShowWindow();
    THeadersDialog* dialog = OpenDialog(w);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Editor()->Text(), QString());
    Retype(dialog, QStringLiteral("Content-Type: text/xml\nSOAPAction: \"urn:Get\""));
    dialog->OkButton()->click();
    ASSERT_TRUE(Closed(w));
    // Typed lines are joined by CR LF with no break after the last one, while headers loaded from
    // a file keep their final break.
    EXPECT_EQ(w.Headers(), QStringLiteral("Content-Type: text/xml\r\nSOAPAction: \"urn:Get\""));
    EXPECT_TRUE(SlotModified);
    EXPECT_TRUE(WaitUntil([&] { return w.StatusBar1->PanelText(0) == QStringLiteral("Modified"); }, 1500));
    EXPECT_FALSE(TestEnv::Exists(SlotHeadersFileName(0)));  // not saved until Save or Post

    // The slot change asks; Cancel keeps the edited headers (the step and the end of the key press
    // each ask), and the next save writes them into the slot now selected.
    {
        // The answers are set up before the key press, because the question is modal and is asked
        // while the key is being handled.
        ModalAnswer answer({ModalAction::ClickButton(QStringLiteral("Cancel")),
                            ModalAction::ClickButton(QStringLiteral("Cancel"))});
        w.TrackBar1->setFocus();
        QTest::keyClick(w.TrackBar1, Qt::Key_Right);
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_EQ(answer.Seen().Text, QStringLiteral("Abandon modifications?"));
    }
    EXPECT_EQ(w.Headers(), QStringLiteral("Content-Type: text/xml\r\nSOAPAction: \"urn:Get\""));
    EXPECT_TRUE(SlotModified);
    // The track bar has stayed on slot 1 although the edit was kept, so the text typed under slot
    // 0 replaces "X-Slot: 1" in slot 1's file, and slot 0 still gets none.
    w.Button4->click();
    EXPECT_EQ(TestEnv::ReadFile(SlotHeadersFileName(1)),
              QByteArray("Content-Type: text/xml\r\nSOAPAction: \"urn:Get\""));
    EXPECT_FALSE(TestEnv::Exists(SlotHeadersFileName(0)));

    // Yes drops an edit and loads the other slot's headers.
    dialog = OpenDialog(w);
    ASSERT_TRUE(dialog);
    Retype(dialog, QStringLiteral("X-Dropped: 1"));
    dialog->OkButton()->click();
    ASSERT_TRUE(Closed(w));
    // Without a pending edit the slot change would have nothing to ask, and the answer below would
    // never be used.
    ASSERT_TRUE(SlotModified);
    {
        // One answer is enough here: Yes ends the edit, so the end of the key press has nothing
        // left to ask about.
        ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("&Yes")));
        w.TrackBar1->setFocus();
        QTest::keyClick(w.TrackBar1, Qt::Key_Left);
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    }
    EXPECT_EQ(w.TrackBar1->Position(), 0);
    EXPECT_EQ(w.Headers(), QString());
    EXPECT_FALSE(SlotModified);
    // Still the text of the last save: the dropped "X-Dropped: 1" never reached the disk.
    EXPECT_EQ(TestEnv::ReadFile(SlotHeadersFileName(1)),
              QByteArray("Content-Type: text/xml\r\nSOAPAction: \"urn:Get\""));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
}

TEST_F(HeadersEditor, OkWithoutAChangeIsNoEditAndWritesNoFile)
{
    WriteSlots();
    TForm1& w = ShowWindow();
    THeadersDialog* dialog = OpenDialog(w);
    ASSERT_TRUE(dialog);
    dialog->OkButton()->click();
    ASSERT_TRUE(Closed(w));
    EXPECT_FALSE(SlotModified);
    // Saving as well shows that an untouched dialog leaves nothing behind for a later save to
    // write.
    w.Button4->click();
    EXPECT_FALSE(TestEnv::Exists(SlotHeadersFileName(0)));
}

TEST_F(HeadersEditor, ARefusedLineIsShownInTheDialogWhichStaysOpenOnIt)
{
    const struct {
        const char* Url;
        QString Text;
        int Line;
        QString Error;
    } cases[] = {
        {"http://h/", QStringLiteral("X-A: 1\nHost: other"), 2,
         QStringLiteral(
             "Request header line 2 names Host, which the post sets itself from the URL; remove the line.")},
        {"http://h/", QStringLiteral("X-A: 1\n\nSOAPAction \"Get\""), 3,
         QStringLiteral("Request header line 3 has no colon; a header line reads \"Name: value\".")},
        {"http://u:p@h/", QStringLiteral("Authorization: Bearer t"), 1,
         QStringLiteral(
             "Request header line 1 names Authorization, but the post already sends one from the user "
             "name in the URL; remove the line or the user name and password from the URL.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Error.toStdString());
        // No round saves its headers, so slot 0 has no headers file and each dialog opens empty.
        TestEnv::WriteFile(SlotUrlFileName(0), QByteArray(c.Url) + "\r\n");
        TForm1& w = ShowWindow();
        THeadersDialog* dialog = OpenDialog(w);
        ASSERT_TRUE(dialog);
        Retype(dialog, c.Text);
        dialog->OkButton()->click();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->Error()->isVisible());
        EXPECT_EQ(dialog->Error()->text(), c.Error);
        EXPECT_EQ(dialog->Editor()->textCursor().blockNumber(), c.Line - 1);
        EXPECT_EQ(w.Headers(), QString());
        EXPECT_FALSE(SlotModified);
        // Mended, it goes.
        Retype(dialog, QStringLiteral("X-A: 1"));
        dialog->OkButton()->click();
        ASSERT_TRUE(Closed(w));
        EXPECT_EQ(w.Headers(), QStringLiteral("X-A: 1"));
        EXPECT_TRUE(SlotModified);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
        CloseWindow();
        // The accepted edit was not saved and the flag is not part of the window, so it is cleared
        // by hand; the next round expects it to be false after a refusal.
        SlotModified = false;
    }
}

}  // namespace
