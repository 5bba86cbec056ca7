// With a screen reader running, the window shows a reply as it does without one: the reader reads
// the reply's own lines, and the editor tells it of the new text by its start, so no change sends
// or copies the whole of a large reply.
#include "platform/MemoAccessible.h"
#include "tests/support/core/LoopbackServer.h"
#include "tests/support/widgets/ScreenReader.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QSignalSpy>

namespace {

class ScreenReader : public WindowFixture {
protected:
    // What the reader reads of the response editor, and what it was told.
    void ExpectReadAsShown(TForm1& w, const TScreenReader& reader, qsizetype lines)
    {
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(w.Memo1)->textInterface();
        ASSERT_TRUE(text);
        const QString read = text->text(0, text->characterCount());
        EXPECT_TRUE(read == QString(w.Memo1->Text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_EQ(read.count(u'\n'), lines);
        for (const TScreenReader::TUpdate& u : reader.TextChanges(w.Memo1))
            EXPECT_LE(u.Chars, KAccessibleChangeChars);
    }
};

TEST_F(ScreenReader, AReplyReadsAsItsOwnLinesAndIsToldByItsStart)
{
    QByteArray oneLine;
    for (int i = 0; oneLine.size() < 200 * 1024; ++i)
        oneLine += "<item id=\"" + QByteArray::number(i) + "\"/>";
    QByteArray manyLines;
    for (int i = 0; i < 20000; ++i)
        manyLines += "<item id=\"" + QByteArray::number(i) + "\"/>\r\n" + (i % 7 ? "" : "  \r\n");
    TScreenReader reader;
    TestEnv::WriteFile(SlotUrlFileName(0), "http://h/\r\n");
    TestEnv::WriteFile(SlotRequestFileName(0), "req");
    TestEnv::WriteFile(SlotResponseFileName(0), oneLine);
    TForm1& w = ShowFilledWindow();
    ExpectReadAsShown(w, reader, 1);

    // A post's reply, over the one shown.
    TLoopbackServer server;
    server.Enqueue(TLoopbackReply::Http("200 OK", manyLines));
    w.Edit1->SetText(server.Url("/"));
    w.UpdatePostTarget();
    reader.Updates.clear();
    QSignalSpy ended(&w, &TForm1::PostEnded);
    w.Button1->click();
    ASSERT_TRUE(ended.wait(20000));
    ASSERT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    ExpectReadAsShown(w, reader, 20000);
}

}  // namespace
