#include "platform/Controls.h"
#include "platform/DocumentText.h"
#include "platform/MemoAccessible.h"
#include "platform/TextFeed.h"
#include "tests/support/core/QtPrinters.h"
#include "tests/support/widgets/ScreenReader.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A feed of the pieces as given: a piece without a final LF is a part of a long line.
std::shared_ptr<TTextFeed> PieceFeed(const QStringList& pieces)
{
    return std::make_shared<TTextFeed>([pieces](TTextFeed& feed) {
        for (const QString& piece : pieces)
            if (!feed.Put(piece)) break;
        return TTextFeed::TEnd{};
    });
}

bool Fill(TMemo& memo, const QStringList& pieces)
{
    QSignalSpy ended(&memo, &TMemo::LoadEnded);
    memo.LoadFromFeed(PieceFeed(pieces));
    return ended.wait(20000) && ended[0][0].toBool();
}

// A reader reads the editor's own lines: a long line held in parts is one line, and offsets,
// the caret and the selection count no break between its parts.
TEST(MemoAccessible, AScreenReaderReadsTheEditorsOwnLines)
{
    TScreenReader reader;
    TMemo memo;
    memo.resize(300, 200);
    memo.show();
    const QString line =
        QStringLiteral("<r>") + QString(3000, u'x') + QString(3000, u'y') + QString(3000, u'z');
    ASSERT_TRUE(Fill(memo, {line.first(3003), line.sliced(3003, 3000), line.sliced(6003) + u'\n',
                            QStringLiteral("second\n")}));
    ASSERT_GT(memo.document()->blockCount(), 3);  // the parts are blocks of their own
    const QString lines = line + QStringLiteral("\nsecond\n");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&memo);
    ASSERT_TRUE(iface);
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->characterCount(), lines.size());
    EXPECT_TRUE(text->text(0, text->characterCount()) == lines);
    EXPECT_TRUE(iface->text(QAccessible::Value) == lines);
    for (const int offset : {0, 3002, 3003, 3004, 6003, 9002}) {
        SCOPED_TRACE(offset);
        int start = -1, end = -1;
        EXPECT_TRUE(text->textAtOffset(offset, QAccessible::ParagraphBoundary, &start, &end) == line + u'\n');
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, line.size() + 1);
        EXPECT_EQ(text->text(offset, offset + 2), lines.mid(offset, 2));
        text->setCursorPosition(offset);
        EXPECT_EQ(text->cursorPosition(), offset);
    }
    int start = -1, end = -1;
    EXPECT_EQ(text->textAtOffset(lines.size() - 3, QAccessible::ParagraphBoundary, &start, &end),
              QStringLiteral("second\n"));
    EXPECT_EQ(start, line.size() + 1);
    // A selection over the breaks between parts.
    text->setSelection(0, 2990, 6010);
    EXPECT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 2990);
    EXPECT_EQ(end, 6010);
    EXPECT_TRUE(ExactSelectedText(memo.textCursor()) == lines.mid(2990, 3020));
    // An edit through the reader lands where its offsets say.
    iface->editableTextInterface()->replaceText(3003, 3006, QStringLiteral("Y"));
    EXPECT_EQ(text->text(0, text->characterCount()), QString(lines).replace(3003, 3, QStringLiteral("Y")));
}

// Every change is told with at most the start of its text: a fill of the editor, however large,
// once at its end, with the start of what went in; a typed character as itself.
TEST(MemoAccessible, AChangeIsToldWithAtMostTheStartOfItsText)
{
    TScreenReader reader;
    TMemo memo;
    memo.resize(300, 200);
    memo.show();
    memo.SetText(QStringLiteral("old text"));
    reader.Updates.clear();
    QStringList pieces;
    QString shown;
    for (int p = 0; p < 200; ++p) {
        QString piece;
        for (int l = 0; l < 100; ++l) piece += QStringLiteral("<line n=\"%1\"/>\n").arg(p * 100 + l);
        pieces << piece;
        shown += piece;
    }
    pieces << QString(20000, u'w');  // and a long last line in parts
    shown += QString(20000, u'w');
    ASSERT_TRUE(Fill(memo, pieces));
    const auto changes = reader.TextChanges(&memo);
    ASSERT_FALSE(changes.empty());
    int inserted = 0;
    for (const TScreenReader::TUpdate& u : changes) {
        EXPECT_LE(u.Chars, KAccessibleChangeChars);
        if (u.Type != QAccessible::TextInserted) continue;
        ++inserted;
        EXPECT_EQ(u.Position, 0);
        EXPECT_TRUE(u.Text == shown.first(KAccessibleChangeChars)) << u.Text.left(40).toStdString();
    }
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(changes.back().Type, QAccessible::TextInserted);

    // Typed at the end: one change, with the character, at its offset in the reader's text.
    reader.Updates.clear();
    memo.setFocus();
    memo.moveCursor(QTextCursor::End);
    QTest::keyClicks(&memo, QStringLiteral("!"));
    const auto typed = reader.TextChanges(&memo);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].Type, QAccessible::TextInserted);
    EXPECT_EQ(typed[0].Text, QStringLiteral("!"));
    EXPECT_EQ(typed[0].Position, shown.size());
    // Emptied: told by the count of characters gone, up to the bound.
    reader.Updates.clear();
    memo.Clear();
    for (const TScreenReader::TUpdate& u : reader.TextChanges(&memo))
        EXPECT_LE(u.Chars, KAccessibleChangeChars);
}

}  // namespace
