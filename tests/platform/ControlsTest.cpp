#include "platform/Controls.h"
#include "platform/TextFeed.h"
#include "tests/support/TestEnv.h"

#include <QSignalSpy>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// A feed of numbered lines, count pieces of lines lines each.
std::shared_ptr<TTextFeed> LineFeed(int pieces, int lines, bool latin1 = false)
{
    return std::make_shared<TTextFeed>([=](TTextFeed& feed) {
        for (int p = 0; p < pieces; ++p) {
            QString piece;
            for (int l = 0; l < lines; ++l) piece += QStringLiteral("<line n=\"%1\"/>\n").arg(p * lines + l);
            if (!feed.Put(piece)) break;
        }
        return TTextFeed::TEnd{latin1, false};
    });
}

QString LineText(int count)
{
    QString text;
    for (int i = 0; i < count; ++i) text += QStringLiteral("<line n=\"%1\"/>\r\n").arg(i);
    return text;
}

TEST(MemoFill, FillsOnTheEventLoopAndEndsLikeASetText)
{
    TMemo memo;
    memo.SetText(QStringLiteral("before"));
    QSignalSpy ended(&memo, &TMemo::LoadEnded);
    memo.LoadFromFeed(LineFeed(400, 50));
    // Nothing goes in before the event loop runs, and the user cannot type into a fill.
    EXPECT_TRUE(memo.Loading());
    EXPECT_TRUE(memo.isReadOnly());
    EXPECT_TRUE(memo.document()->isEmpty());
    ASSERT_TRUE(ended.wait(20000));
    ASSERT_EQ(ended.count(), 1);
    EXPECT_TRUE(ended[0][0].toBool());
    EXPECT_FALSE(memo.Loading());
    EXPECT_FALSE(memo.isReadOnly());
    EXPECT_EQ(memo.Text(), LineText(20000));
    EXPECT_EQ(memo.LineCount(), 20000);
    EXPECT_EQ(memo.textCursor().position(), 0);
    EXPECT_FALSE(memo.document()->isUndoAvailable());
}

TEST(MemoFill, ReadingTheTextFinishesTheFillFirst)
{
    TMemo memo;
    QSignalSpy ended(&memo, &TMemo::LoadEnded);
    memo.LoadFromFeed(LineFeed(100, 10));
    EXPECT_EQ(memo.Line(999), QStringLiteral("<line n=\"999\"/>"));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(memo.Text(), LineText(1000));
}

TEST(MemoFill, TheFeedsEncodingIsKeptForTheNextSave)
{
    TestEnv env;
    TMemo memo;
    memo.LoadFromFeed(std::make_shared<TTextFeed>([](TTextFeed& feed) {
        feed.Put(QStringLiteral("caf\u00e9\n"));
        return TTextFeed::TEnd{true, false};
    }));
    memo.FinishLoad();
    memo.SaveToFile(env.Path(QStringLiteral("out.xml")));
    EXPECT_EQ(TestEnv::ReadFile(env.Path(QStringLiteral("out.xml"))), QByteArray("caf\xE9\r\n"));
}

// Pieces that end inside a line: each part is a block of its own, and the text and its lines
// are the text's own, with no break where a part ended; a break the user makes is a line break.
TEST(MemoFill, PartsOfALongLineStayOneLine)
{
    TestEnv env;
    const QStringList pieces = {QStringLiteral("head\n<a>"), QStringLiteral("caf\u00e9 \u00a0"),
                                QStringLiteral("\U0001F600</a>\nnext"), QStringLiteral(" end\n")};
    TMemo memo;
    memo.SetWordWrap(true);
    memo.LoadFromFeed(std::make_shared<TTextFeed>([pieces](TTextFeed& feed) {
        for (const QString& p : pieces)
            if (!feed.Put(p)) break;
        return TTextFeed::TEnd{};
    }));
    const QString line = QStringLiteral("<a>caf\u00e9 \u00a0\U0001F600</a>");
    EXPECT_EQ(memo.Text(), QStringLiteral("head\r\n") + line + QStringLiteral("\r\nnext end\r\n"));
    EXPECT_EQ(memo.document()->blockCount(), 7);  // head, three parts, two parts, the empty end
    EXPECT_EQ(memo.LineCount(), 3);
    EXPECT_EQ(memo.Line(1), line);
    EXPECT_EQ(memo.Line(2), QStringLiteral("next end"));
    memo.SaveToFile(env.Path(QStringLiteral("out.xml")));
    EXPECT_EQ(TestEnv::ReadFile(env.Path(QStringLiteral("out.xml"))),
              ("head\r\n" + line + "\r\nnext end\r\n").toUtf8());
    // Enter at the start of the second part, and in the middle of the third.
    QTextCursor c(memo.document()->findBlockByNumber(2));
    c.insertBlock();
    c = QTextCursor(memo.document()->findBlockByNumber(4));
    c.movePosition(QTextCursor::Right);  // after the emoji
    c.insertBlock();
    EXPECT_EQ(memo.Text(),
              QStringLiteral("head\r\n<a>\r\ncaf\u00e9 \u00a0\U0001F600\r\n</a>\r\nnext end\r\n"));
    EXPECT_EQ(memo.LineCount(), 5);
    // A new text has no parts.
    memo.SetText(QStringLiteral("a\r\nb"));
    EXPECT_EQ(memo.Text(), QStringLiteral("a\r\nb"));
    EXPECT_EQ(memo.LineCount(), 2);
}

TEST(MemoFill, ClearOrANewTextAbandonsTheFill)
{
    for (const bool clear : {true, false}) {
        TMemo memo;
        QSignalSpy ended(&memo, &TMemo::LoadEnded);
        // Endless: only the abandon ends it.
        memo.LoadFromFeed(std::make_shared<TTextFeed>([](TTextFeed& feed) {
            while (feed.Put(QStringLiteral("<more/>\n"))) {
            }
            return TTextFeed::TEnd{};
        }));
        WaitUntil([&] { return !memo.document()->isEmpty(); });
        if (clear) memo.Clear();
        else memo.SetText(QStringLiteral("new"));
        ASSERT_EQ(ended.count(), 1);
        EXPECT_FALSE(ended[0][0].toBool());
        EXPECT_FALSE(memo.Loading());
        EXPECT_FALSE(memo.isReadOnly());
        EXPECT_EQ(memo.Text(), clear ? QString() : QStringLiteral("new"));
    }
}

TEST(MemoFill, AFailedFeedEndsIncomplete)
{
    TMemo memo;
    QSignalSpy ended(&memo, &TMemo::LoadEnded);
    memo.LoadFromFeed(std::make_shared<TTextFeed>([](TTextFeed& feed) -> TTextFeed::TEnd {
        feed.Put(QStringLiteral("part\n"));
        throw std::runtime_error("no memory");
    }));
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_FALSE(ended[0][0].toBool());
}

}  // namespace
