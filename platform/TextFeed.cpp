/*
 * Passes pieces from the producer's thread to the consumer through a bounded queue under FMutex. A
 * Take that finds it empty without waiting arms FConsumerWaiting, and the next Put or the end of
 * Run spends that on one handler call. Cancel empties the queue and makes Put return false.
 */
#include "platform/TextFeed.h"

TTextFeed::TTextFeed(TProducer producer, std::size_t maxQueued) : FMaxQueued(maxQueued < 1 ? 1 : maxQueued)
{
    // Started last, so the producer sees a whole object.
    FThread = std::thread([this, producer = std::move(producer)] { Run(producer); });
}

TTextFeed::~TTextFeed()
{
    // Wakes a producer blocked in Put on a full queue, which join would otherwise wait for
    // forever.
    Cancel();
    FThread.join();
}

void TTextFeed::Run(const TProducer& producer)
{
    TEnd end;
    bool failed = false;
    try {
        end = producer(*this);
    } catch (...) {
        failed = true;
    }
    {
        std::lock_guard lock(FMutex);
        FEnded = true;
        FFailed = failed;
        FEnd = end;
    }
    FChanged.notify_all();
    Notify();
}

bool TTextFeed::Put(QString piece)
{
    {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [this] { return FCancelled || FQueue.size() < FMaxQueued; });
        if (FCancelled) return false;
        FQueue.push_back(std::move(piece));
    }
    FChanged.notify_all();
    Notify();
    return true;
}

void TTextFeed::Notify()
{
    {
        std::lock_guard lock(FMutex);
        if (!FConsumerWaiting) return;
        FConsumerWaiting = false;
    }
    // FMutex is free here, so the handler may call Take, but not SetReadyHandler or Cancel, which
    // lock FHandlerMutex again.
    std::lock_guard handlerLock(FHandlerMutex);
    if (FReadyHandler) FReadyHandler();
}

TTextFeed::TTake TTextFeed::Take(QString* piece, bool wait)
{
    std::unique_lock lock(FMutex);
    if (wait) FChanged.wait(lock, [this] { return !FQueue.empty() || FEnded; });
    // Checked before FEnded, so pieces still queued at the end are delivered first.
    if (!FQueue.empty()) {
        *piece = std::move(FQueue.front());
        FQueue.pop_front();
        lock.unlock();
        FChanged.notify_all();
        return TTake::Piece;
    }
    if (FEnded) return TTake::Ended;
    // Set under the lock that saw the queue empty, so a Put right after cannot miss it.
    FConsumerWaiting = true;
    return TTake::Empty;
}

void TTextFeed::SetReadyHandler(std::function<void()> handler)
{
    std::lock_guard handlerLock(FHandlerMutex);
    FReadyHandler = std::move(handler);
}

void TTextFeed::Cancel()
{
    {
        std::lock_guard lock(FMutex);
        FCancelled = true;
        FQueue.clear();
    }
    FChanged.notify_all();
    // Once this returns, the handler is neither running nor called again.
    SetReadyHandler(nullptr);
}

TTextFeed::TEnd TTextFeed::End() const
{
    std::lock_guard lock(FMutex);
    return FEnd;
}

bool TTextFeed::Failed() const
{
    std::lock_guard lock(FMutex);
    return FFailed;
}
