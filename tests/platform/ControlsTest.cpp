#include "platform/Controls.h"
#include "platform/DocumentText.h"
#include "platform/TextFeed.h"
#include "platform/core/CodePage.h"
#include "platform/core/TextFile.h"
#include "tests/support/core/TestEnv.h"
#include "tests/support/core/TextCases.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTest>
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
        if (clear)
            memo.Clear();
        else
            memo.SetText(QStringLiteral("new"));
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

// ---- exact text ------------------------------------------------------------------------------

TEST(MemoText, EveryCodePointComesBackAsItWentIn)
{
    const QString text = EveryCodePoint();
    const QString lines = CrLfLines(text);
    TMemo memo;
    memo.SetText(text);
    EXPECT_TRUE(memo.Text() == lines);
    EXPECT_TRUE(memo.TextBytes() == lines.toUtf8());
    // A line is the text between two breaks, whatever it holds.
    const QString first = lines.left(lines.indexOf(u'\r'));
    EXPECT_EQ(memo.Line(0), first);
    EXPECT_EQ(memo.LineCount(), lines.count(QStringLiteral("\r\n")) + 1);
    // A fill from a feed in pieces of any size keeps them too.
    QString lf = lines;
    lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    memo.LoadFromFeed(std::make_shared<TTextFeed>([lf](TTextFeed& feed) {
        for (qsizetype at = 0, size = 1; at < lf.size(); at += size, size = size * 3 % 1999 + 1)
            if (!feed.Put(lf.mid(at, size))) break;
        return TTextFeed::TEnd{};
    }));
    EXPECT_TRUE(memo.Text() == lines);
}

TEST(MemoText, GeneratedTextsAndBytesComeBackAsTheyWentIn)
{
    TMemo memo;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const QString text = RandomText(seed, 3000);
        memo.SetLoadedText(text, false);
        ASSERT_EQ(memo.Text(), CrLfLines(text)) << "seed " << seed;
        ASSERT_EQ(memo.TextBytes(), CrLfLines(text).toUtf8()) << "seed " << seed;
        // Bytes that are not UTF-8 are one character each and come back as the same bytes.
        const QByteArray bytes = RandomNonUtf8(seed, 3000);
#ifdef Q_OS_WIN
        memo.SetLoadedText(EightBitText(bytes), true);  // the system's code page
#else
        memo.SetLoadedText(QString::fromLatin1(bytes), true);
#endif
        ASSERT_EQ(memo.TextBytes(), CrLfLines(bytes)) << "seed " << seed;
    }
}

TEST(MemoText, TypingUndoAndPasteKeepEveryCharacter)
{
    TMemo memo;
    memo.SetText(QStringLiteral("a\u2029b\u00a0c"));
    QTextCursor cursor = memo.textCursor();
    cursor.setPosition(2);
    memo.setTextCursor(cursor);
    QTest::keyClicks(&memo, QStringLiteral("x"));
    memo.insertPlainText(QStringLiteral("\ufffc"));
    EXPECT_EQ(memo.Text(), QStringLiteral("a\u2029x\ufffcb\u00a0c"));
    // A line break typed is a break; removing a character and undoing brings it back as it was.
    QTest::keyClick(&memo, Qt::Key_Return);
    EXPECT_EQ(memo.Text(), QStringLiteral("a\u2029x\ufffc\r\nb\u00a0c"));
    cursor.setPosition(2);
    cursor.deletePreviousChar();
    memo.setTextCursor(cursor);
    EXPECT_EQ(memo.Text(), QStringLiteral("ax\ufffc\r\nb\u00a0c"));
    memo.undo();
    EXPECT_EQ(memo.Text(), QStringLiteral("a\u2029x\ufffc\r\nb\u00a0c"));

    // The clipboard gets the characters themselves, lines split by LF; a paste gives them back.
    const QString tricky = TrickyCharacters();
    memo.SetText(tricky + QStringLiteral("\r\n") + tricky);
    EXPECT_EQ(memo.LineCount(), 2);
    EXPECT_EQ(memo.Line(1), tricky);
    memo.selectAll();
    memo.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), tricky + u'\n' + tricky);
    TMemo other;
    other.SetText(QStringLiteral("[]"));
    QTextCursor into = other.textCursor();
    into.setPosition(1);
    other.setTextCursor(into);
    other.paste();
    EXPECT_EQ(other.Text(), u'[' + tricky + QStringLiteral("\r\n") + tricky + u']');
    other.undo();
    EXPECT_EQ(other.Text(), QStringLiteral("[]"));
}

TEST(MemoText, ABlockThatContinuesALineAddsNoBreak)
{
    // A long line laid out in parts: the parts read back as one line.
    TMemo memo;
    memo.SetText(QStringLiteral("a\u00a0b\r\nc\u2029d\r\ne\r\nf"));
    memo.document()->findBlockByNumber(1).setUserState(KBlockContinuesLine);
    memo.document()->findBlockByNumber(3).setUserState(KBlockContinuesLine);
    EXPECT_EQ(memo.Text(), QStringLiteral("a\u00a0bc\u2029d\r\nef"));
    EXPECT_EQ(memo.TextBytes(), QByteArray("a\xc2\xa0"
                                           "bc\xe2\x80\xa9"
                                           "d\r\nef"));
    EXPECT_EQ(memo.Line(0), QStringLiteral("a\u00a0bc\u2029d"));
}

TEST(EditText, EveryCodePointButTheBreaksComesBackAsItWentIn)
{
    QString all = EveryCodePoint(1 << 30);
    TEdit edit;
    // In pieces of the longest URL line a file gives, and once whole.
    for (qsizetype at = 0; at < all.size(); at += 4096) {
        const QString piece = all.mid(at, 4096);
        edit.SetText(piece);
        ASSERT_EQ(edit.Text(), piece) << "from " << at;
    }
    edit.SetText(all);
    EXPECT_TRUE(edit.Text() == all);
}

}  // namespace

namespace {

// A check box shows its Color over its whole bounds, behind the box and the caption; the style
// would fill them with its button colour.
TEST(CheckBoxColour, FillsItsBoundsWithItsColor)
{
    QWidget window;
    window.resize(200, 40);
    auto* box = new TCheckBox(&window);
    box->setText(QStringLiteral("On Post, substitute Host with"));
    box->setGeometry(8, 10, 161, 17);
    box->SetColor(0x00DACCC6);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage image = box->grab().toImage();
    const QRgb themed = qRgb(198, 204, 218);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (themed & 0xFFFFFF);
    for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, image.height() - 1),
                                QPoint(image.width() - 1, image.height() - 1)})
        EXPECT_EQ(image.pixel(corner) & 0xFFFFFF, themed & 0xFFFFFF) << corner.x() << "," << corner.y();
    EXPECT_GT(count, image.width() * image.height() / 2);
}

}  // namespace
