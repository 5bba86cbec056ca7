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
        EXPECT_FALSE(SlotModified);  // a drop is no key release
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
    // Tracking sees the dropped text at the next key, as after a paste with the mouse.
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_FALSE(SlotModified);
    w.Memo2->setFocus();
    RequestBaseline = QStringLiteral("end");
    QTest::keyClick(w.Memo2, Qt::Key_Shift);
    EXPECT_TRUE(SlotModified);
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
    }
    Errors.clear();
    EXPECT_TRUE(Drop(w.Memo2, Files({atLimit})));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    EXPECT_EQ(w.Memo2->Text(), QStringLiteral("xkeep"));  // up to the first zero byte
}

}  // namespace
