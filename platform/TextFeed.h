#pragma once
// Text handed from a worker thread to the GUI thread in pieces. The feed runs its producer on a
// thread of its own; the producer puts pieces, waiting while enough are queued so that memory
// stays bounded, and the GUI thread takes them. Cancel, or the feed's end of life, stops the
// producer at its next Put.
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TTextFeed {
public:
    // What the producer tells at its end.
    struct TEnd {
        bool Latin1 = false;   // the text was decoded one byte per character
        bool Removed = false;  // the producer left lines out
        bool Cut = false;      // the producer stopped before its text's end
    };
    using TProducer = std::function<TEnd(TTextFeed& feed)>;
    enum class TTake { Piece, Empty, Ended };

    explicit TTextFeed(TProducer producer, std::size_t maxQueued = 16);
    ~TTextFeed();
    TTextFeed(const TTextFeed&) = delete;
    TTextFeed& operator=(const TTextFeed&) = delete;

    // Producer side. False once the feed is cancelled: the producer should then return.
    bool Put(QString piece);

    // Consumer side. Takes the next piece; with wait, blocks until there is one or the end.
    TTake Take(QString* piece, bool wait);
    // Runs on the producer's thread whenever a Take has found the feed empty and a piece or the
    // end has come since; it should only schedule the consumer. Cancel removes it.
    void SetReadyHandler(std::function<void()> handler);
    void Cancel();
    // Valid once Take has returned Ended.
    TEnd End() const;
    bool Failed() const;  // the producer threw, so the text is incomplete

private:
    void Run(const TProducer& producer);
    void Notify();

    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<QString> FQueue;
    std::size_t FMaxQueued;
    bool FCancelled = false;
    bool FEnded = false;
    bool FFailed = false;
    bool FConsumerWaiting = false;
    TEnd FEnd;
    std::mutex FHandlerMutex;
    std::function<void()> FReadyHandler;
    std::thread FThread;
};
