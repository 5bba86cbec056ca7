#include "app/BackgroundWriter.h"
#include "platform/core/Exception.h"
#include "tests/support/core/TestEnv.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

// Closing the window destroys its writer: a write that was started is finished, and so is every
// one queued behind it, in order. The first job holds the worker until the destruction has begun,
// so the jobs behind it are still queued then.
TEST(BackgroundWriter, DestroyedWithJobsQueuedItRunsEveryOneOfThemInOrder)
{
    QObject context;
    std::vector<int> order;
    std::atomic<bool> sawStopping{false};
    std::promise<void> started;
    std::future<void> running = started.get_future();
    {
        TBackgroundWriter writer(&context);
        writer.Queue(
            {QStringLiteral("a")},
            [&] {
                started.set_value();
                const QDeadlineTimer deadline(20000);
                while (!writer.Stopping() && !deadline.hasExpired()) std::this_thread::yield();
                sawStopping = writer.Stopping();
                order.push_back(1);
            },
            nullptr);
        for (int job = 2; job <= 4; ++job)
            writer.Queue(
                {QStringLiteral("b")}, [&order, job] { order.push_back(job); }, nullptr);
        running.wait();
        EXPECT_TRUE(writer.Busy());
        EXPECT_TRUE(writer.Pending(QStringLiteral("b")));
    }
    EXPECT_TRUE(sawStopping);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// A job's end, with its error, is told on the context's thread.
TEST(BackgroundWriter, EachJobsEndIsToldOnTheContextsThreadWithItsError)
{
    QObject context;
    QStringList ends;
    {
        TBackgroundWriter writer(&context);
        writer.Queue(
            {QStringLiteral("a")}, [] {},
            [&](const QString& error) {
                ends << (QThread::currentThread() == context.thread() ? error : QStringLiteral("elsewhere"));
            });
        writer.Queue(
            {QStringLiteral("b")}, [] { throw EFileError(QStringLiteral("Cannot create file b")); },
            [&](const QString& error) {
                ends << (QThread::currentThread() == context.thread() ? error : QStringLiteral("elsewhere"));
            });
        writer.WaitFor(QStringLiteral("b"));
        EXPECT_FALSE(writer.Busy());
        EXPECT_TRUE(WaitUntil([&] { return ends.size() == 2; }));
    }
    EXPECT_EQ(ends, (QStringList{QString(), QStringLiteral("Cannot create file b")}));
}

}  // namespace
