/*
 * Exercises a bounded queue of text pieces between a producer function, running on its own thread,
 * and the test as consumer. The producer calls Put until it is done or refused, then returns an
 * end record; the consumer calls Take until it reports the end. The tests cover order and
 * back-pressure, cancellation, a throwing producer and the ready handler.
 */
#include "platform/TextFeed.h"
#include "tests/support/core/TestEnv.h"

#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

TEST(TextFeed, PiecesArriveInOrderAndTheProducerNeverRunsFarAhead)
{
    constexpr int kPieces = 2000;
    constexpr std::size_t kMaxQueued = 4;
    std::atomic<int> put{0};
    TTextFeed feed(
        [&](TTextFeed& f) {
            for (int i = 0; i < kPieces; ++i) {
                if (!f.Put(QString::number(i))) break;
                // Counted only after Put returns, so the count may lag behind the queue but never
                // overstates it.
                ++put;
            }
            return TTextFeed::TEnd{true, true};
        },
        kMaxQueued);
    QString piece;
    int taken = 0;
    while (feed.Take(&piece, true) == TTextFeed::TTake::Piece) {
        ASSERT_EQ(piece, QString::number(taken));
        ++taken;
        // Memory stays bounded: the producer is at most the queue's length ahead of the consumer.
        ASSERT_LE(put.load(), taken + int(kMaxQueued));
    }
    EXPECT_EQ(taken, kPieces);
    EXPECT_FALSE(feed.Failed());
    EXPECT_TRUE(feed.End().Latin1);
    EXPECT_TRUE(feed.End().Removed);
    // The end is lasting: a further Take reports it again, even without waiting.
    EXPECT_EQ(feed.Take(&piece, false), TTextFeed::TTake::Ended);
}

TEST(TextFeed, CancelStopsAProducerThatWaitsForRoom)
{
    // Declared outside the inner block because the producer writes it while the feed is being
    // destroyed; the join makes it final before the check below.
    std::atomic<bool> refused{false};
    {
        TTextFeed feed(
            [&](TTextFeed& f) {
                while (f.Put(QStringLiteral("x"))) {
                }
                refused = true;
                return TTextFeed::TEnd{};
            },
            1);
        QString piece;
        ASSERT_EQ(feed.Take(&piece, true), TTextFeed::TTake::Piece);
        // Destruction cancels and joins; a producer stuck in Put would hang here.
    }
    EXPECT_TRUE(refused);
}

TEST(TextFeed, AProducerThatThrowsEndsTheFeedAsFailed)
{
    // The return type is spelled out because a body that only throws would deduce void. The piece
    // put before the throw is still delivered, ahead of the end.
    TTextFeed feed([](TTextFeed& f) -> TTextFeed::TEnd {
        f.Put(QStringLiteral("part"));
        throw std::runtime_error("no memory");
    });
    QString piece;
    EXPECT_EQ(feed.Take(&piece, true), TTextFeed::TTake::Piece);
    EXPECT_EQ(feed.Take(&piece, true), TTextFeed::TTake::Ended);
    EXPECT_TRUE(feed.Failed());
}

TEST(TextFeed, AnEmptyTakeIsFollowedByTheReadyHandler)
{
    // Holds the producer back so that the first Take surely finds the queue empty.
    std::atomic<bool> release{false};
    std::atomic<bool> ready{false};
    TTextFeed feed([&](TTextFeed& f) {
        while (!release) std::this_thread::yield();
        f.Put(QStringLiteral("late"));
        return TTextFeed::TEnd{};
    });
    feed.SetReadyHandler([&] { ready = true; });
    QString piece;
    ASSERT_EQ(feed.Take(&piece, false), TTextFeed::TTake::Empty);
    release = true;
    ASSERT_TRUE(WaitUntil([&] { return ready.load(); }));
    EXPECT_EQ(feed.Take(&piece, false), TTextFeed::TTake::Piece);
    EXPECT_EQ(piece, QStringLiteral("late"));
}

}  // namespace
