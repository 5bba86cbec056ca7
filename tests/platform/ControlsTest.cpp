#include "platform/Controls.h"
#include "platform/TextFeed.h"
#include "tests/support/TestEnv.h"

#include <QSignalSpy>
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
