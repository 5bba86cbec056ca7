#include "tests/support/widgets/ModalAnswer.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

class EditorDrop : public WindowFixture {
protected:
    TForm1& WindowWith(const QByteArray& request)
    {
        TestEnv::WriteFile(SlotUrlFileName(0), "http://h/\r\n");
        TestEnv::WriteFile(SlotRequestFileName(0), request);
        return OpenWindow();
    }
    // Drags the URLs over the editor and drops them at its top left corner, as a file manager
    // does; returns whether the editor took the drag.
    static bool Drop(TMemo* memo, const QList<QUrl>& urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        const QPointF at(2, 2);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo->viewport(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(memo->viewport(), &drop);
        return drop.isAccepted();
    }
    static QList<QUrl> Files(const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
        return urls;
    }
};

TEST_F(EditorDrop, AFileGoesInByTheLoadingRulesAndTheNextSaveKeepsItsBytes)
{
    struct Case {
        const char* Name;
        QByteArray File;
        QByteArray Saved;  // the request file after a drop into the empty editor and a save
    };
    const Case cases[] = {
        {"line breaks", QByteArray("a\rb\nc\r\nd\n\r"), QByteArray("a\r\nb\r\nc\r\nd\r\n\r\n")},
        {"zero byte", QByteArray("<a/>\0rest", 9), QByteArray("<a/>")},
        {"utf-8", QByteArray("<t>\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\xef\xbf\xbf</t>"),
         QByteArray("<t>\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\xef\xbf\xbf</t>")},
        {"not utf-8", QByteArray("<t>\xe9\xff\x80\xc3</t>"), QByteArray("<t>\xe9\xff\x80\xc3</t>")},
        {"empty", QByteArray(), QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TForm1& w = WindowWith(QByteArray());
        const QString file = Env.Path(QStringLiteral("dropped.xml"));
        TestEnv::WriteFile(file, c.File);
        ASSERT_TRUE(Drop(w.Memo2, Files({file})));
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
        EXPECT_FALSE(w.Memo2->Text().contains(QStringLiteral("file:")));
        EXPECT_EQ(SlotModified, !c.File.isEmpty());  // a drop that brings text is an edit
        w.Button4Click();
        EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(0)), c.Saved);
        CloseWindow();
    }
}

TEST_F(EditorDrop, FilesGoInAtTheDropPointOfEitherEditor)
{
    TestEnv::WriteFile(SlotResponseFileName(0), "tail");
    TForm1& w = WindowWith("end");
    const QString a = Env.Path(QStringLiteral("a.xml"));
    const QString b = Env.Path(QStringLiteral("b.xml"));
    TestEnv::WriteFile(a, "<a>\n1</a>");
    TestEnv::WriteFile(b, "\xc3\xa9");
    ASSERT_TRUE(Drop(w.Memo2, Files({a, b})));
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("<a>\r\n1</a>\u00e9end"));
    ASSERT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
    ASSERT_TRUE(Drop(w.Memo1, Files({a})));
    EXPECT_EQ(w.Memo1->Text(), QStringLiteral("<a>\r\n1</a>tail\r\n"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
}

// A drop on the request editor is an edit, wherever the focus is: "Modified" shows, and a slot
// change asks before the dropped text is abandoned.
TEST_F(EditorDrop, ADropIsAnEditThatASlotChangeAsksAbout)
{
    for (const QByteArray& request : {QByteArray("end"), QByteArray()}) {
        SCOPED_TRACE(request.isEmpty() ? "into the empty editor" : "into text");
        TestEnv::WriteFile(SlotUrlFileName(1), "http://h/1\r\n");
        TForm1& w = WindowWith(request);
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.Edit1->setFocus();
        const QString file = Env.Path(QStringLiteral("dropped.xml"));
        TestEnv::WriteFile(file, "<dropped/>");
        ASSERT_TRUE(Drop(w.Memo2, Files({file})));
        const QString dropped = w.Memo2->Text();
        ASSERT_TRUE(dropped.contains(QStringLiteral("<dropped/>")));
        // As the user goes on: a click into the editor, a key that changes nothing.
        QTest::mouseClick(w.Memo2->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(w.Memo2->hasFocus());
        QTest::keyClick(w.Memo2, Qt::Key_End);
        w.Timer1Timer();
        EXPECT_EQ(w.StatusBar1->PanelText(0), QStringLiteral("Modified"));
        ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("Cancel")));
        QTest::keyPress(w.Memo2, Qt::Key_Control);
        QTest::keyClick(w.Memo2, Qt::Key_PageDown, Qt::ControlModifier);
        QTest::keyRelease(w.Memo2, Qt::Key_Control);
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_EQ(answer.Seen().Text, QStringLiteral("Abandon modifications?"));
        EXPECT_EQ(w.Memo2->Text(), dropped);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
        CloseWindow();
    }
}

// Several files into the empty editor: each read by its own encoding, in one step that one undo
// takes back; the save keeps every character, and the files' own bytes where they share their
// encoding.
TEST_F(EditorDrop, SeveralFilesIntoTheEmptyEditorKeepEachFilesEncodingAndGoInOneUndoStep)
{
    const QString utf8 = Env.Path(QStringLiteral("utf8.xml"));
    const QString latin1 = Env.Path(QStringLiteral("latin1.xml"));
    const QString latin1b = Env.Path(QStringLiteral("latin1b.xml"));
    // U+2029 goes in as a stand-in, an insertion of its own.
    TestEnv::WriteFile(utf8, "<a>\xc3\xa9\xe2\x82\xac\xe2\x80\xa9</a>\n");
    TestEnv::WriteFile(latin1, "<b>\xe9\xff</b>\r\n");
    TestEnv::WriteFile(latin1b, "<c>\xe0</c>");
    const struct {
        const char* Name;
        QStringList Files;
        QString Shown;
        QByteArray Saved;
    } cases[] = {
        {"UTF-8 and Latin-1",
         {utf8, latin1},
         QStringLiteral("<a>\u00e9\u20ac\u2029</a>\r\n<b>\u00e9\u00ff</b>\r\n"),
         "<a>\xc3\xa9\xe2\x82\xac\xe2\x80\xa9</a>\r\n<b>\xc3\xa9\xc3\xbf</b>\r\n"},
        {"Latin-1 twice",
         {latin1, latin1b},
         QStringLiteral("<b>\u00e9\u00ff</b>\r\n<c>\u00e0</c>"),
         "<b>\xe9\xff</b>\r\n<c>\xe0</c>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TForm1& w = WindowWith(QByteArray());
        ASSERT_TRUE(Drop(w.Memo2, Files(c.Files)));
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
        EXPECT_EQ(w.Memo2->Text(), c.Shown);
        w.Button4Click();
        EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(0)), c.Saved);
        w.Memo2->undo();
        EXPECT_EQ(w.Memo2->Text(), QString());
        w.Memo2->redo();
        EXPECT_EQ(w.Memo2->Text(), c.Shown);
        CloseWindow();
    }
}

// Into an editor that holds text already, the characters Qt's document would take for breaks
// (U+2029, U+FDD0, U+FDD1) or rewrite (U+2028, U+00A0) go in as themselves, as with a paste.
TEST_F(EditorDrop, ADropIntoTextKeepsEveryCharacter)
{
    TForm1& w = WindowWith("end");
    const QString file = Env.Path(QStringLiteral("tricky.xml"));
    const QString tricky = QStringLiteral("a\u2029b\u2028c\ufdd0d\ufdd1e\u00a0f\r\ng");
    TestEnv::WriteFile(file, tricky.toUtf8());
    ASSERT_TRUE(Drop(w.Memo2, Files({file})));
    EXPECT_EQ(w.Memo2->Text(), tricky + QStringLiteral("end"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
}

TEST_F(EditorDrop, RefusedFilesShowAClearErrorAndChangeNothing)
{
    TForm1& w = WindowWith("keep");
    const QString good = Env.Path(QStringLiteral("good.xml"));
    TestEnv::WriteFile(good, "good");
    const QString folder = Env.Path(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString missing = Env.Path(QStringLiteral("missing.xml"));
#ifndef Q_OS_WIN
    // POSIX: a FIFO, and a symbolic link to nothing.
    const QString fifo = Env.Path(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString dangling = Env.Path(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(missing, dangling));
#endif
    const QString large = Env.Path(QStringLiteral("large.xml"));
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(16 * 1024 * 1024 + 1));
    }
    const QString atLimit = Env.Path(QStringLiteral("limit.xml"));
    {
        QFile f(atLimit);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.write("x") == 1 && f.resize(16 * 1024 * 1024));
    }
    struct Case {
        QString File;
        QString Error;
    };
    const Case cases[] = {
        {folder, folder + QStringLiteral(" is not a regular file, so it is not inserted.")},
        {missing, QStringLiteral("Cannot open file ") + missing + u'.'},
#ifndef Q_OS_WIN
        {fifo, fifo + QStringLiteral(" is not a regular file, so it is not inserted.")},
        {dangling, QStringLiteral("Cannot open file ") + dangling + u'.'},
#endif
        {large, large + QStringLiteral(" is larger than 16 MiB, so it is not inserted.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        Errors.clear();
        // With a good file before it: a refused drop inserts none of its files.
        EXPECT_TRUE(Drop(w.Memo2, Files({good, c.File})));
        EXPECT_EQ(Errors, QStringList{c.Error});
        EXPECT_EQ(w.Memo2->Text(), QStringLiteral("keep"));
        EXPECT_FALSE(SlotModified);
    }
    Errors.clear();
    EXPECT_TRUE(Drop(w.Memo2, Files({atLimit})));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("xkeep"));  // up to the first zero byte
}

}  // namespace
