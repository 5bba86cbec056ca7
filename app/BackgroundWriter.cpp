/*
 * Runs queued jobs one at a time on a worker thread and posts each outcome to the context object's
 * thread. Queue appends an entry and wakes the worker; Run executes the front entry unlocked and
 * removes it only afterwards, so a running job still counts for Pending, Busy and WaitFor. FMutex
 * guards the queue and the stop flag, and FChanged signals both new and finished work.
 */
#include "app/BackgroundWriter.h"

#include "platform/core/Exception.h"

#include <algorithm>

TBackgroundWriter::TBackgroundWriter(QObject* context) : FContext(context) {}

TBackgroundWriter::~TBackgroundWriter()
{
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FChanged.notify_all();
    // Joined without the mutex held, since the worker needs it to drain the queue. No thread
    // exists if nothing was ever queued.
    if (FThread.joinable()) FThread.join();
}

void TBackgroundWriter::Queue(const QStringList& fileNames, TJob job, TDone done)
{
    {
        std::lock_guard lock(FMutex);
        FQueue.push_back({fileNames, std::move(job), std::move(done)});
        // The worker starts with the first job and blocks on FMutex until this scope ends.
        if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
    }
    FChanged.notify_all();
}

bool TBackgroundWriter::Pending(const QString& fileName) const
{
    std::lock_guard lock(FMutex);
    return std::any_of(FQueue.begin(), FQueue.end(),
                       [&](const TEntry& e) { return e.FileNames.contains(fileName); });
}

bool TBackgroundWriter::Busy() const
{
    std::lock_guard lock(FMutex);
    return !FQueue.empty();
}

bool TBackgroundWriter::Stopping() const
{
    std::lock_guard lock(FMutex);
    return FStopping;
}

void TBackgroundWriter::WaitFor(const QString& fileName)
{
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] {
        return std::none_of(FQueue.begin(), FQueue.end(),
                            [&](const TEntry& e) { return e.FileNames.contains(fileName); });
    });
}

void TBackgroundWriter::Run()
{
    std::unique_lock lock(FMutex);
    for (;;) {
        // The queue is drained before the worker stops, so nothing queued is dropped.
        FChanged.wait(lock, [&] { return FStopping || !FQueue.empty(); });
        if (FQueue.empty()) return;
        TJob job = std::move(FQueue.front().Job);
        TDone done = std::move(FQueue.front().Done);
        lock.unlock();
        QString error;
        try {
            job();
        } catch (const Exception& e) {
            error = e.Message();
        } catch (const std::bad_alloc&) {
            error = QStringLiteral("Out of memory");
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        job = nullptr;  // the job's captured text goes here, off the GUI thread
        // Posted before the entry is popped, so when WaitFor returns the callback is already in
        // the event queue, though perhaps not yet run.
        if (done && FContext)
            QMetaObject::invokeMethod(
                FContext, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
        lock.lock();
        FQueue.pop_front();
        FChanged.notify_all();
    }
}
