#pragma once
// File writes of large texts off the GUI thread: one worker takes the jobs in the order they were
// queued, so two writes of one file land in that order, and tells each job's end on the GUI thread.
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TBackgroundWriter {
public:
    // A job writes the files named and throws on failure; done gets the error text, empty on
    // success.
    using TJob = std::function<void()>;
    using TDone = std::function<void(const QString& error)>;

    // done runs on context's thread; context must outlive the writer.
    explicit TBackgroundWriter(QObject* context);
    // Waits for every queued job: a write that was started is never cut off.
    ~TBackgroundWriter();
    TBackgroundWriter(const TBackgroundWriter&) = delete;
    TBackgroundWriter& operator=(const TBackgroundWriter&) = delete;

    void Queue(const QStringList& fileNames, TJob job, TDone done);
    // Whether a job for the file is queued or running.
    bool Pending(const QString& fileName) const;
    bool Busy() const;
    // Blocks until no job for the file is queued or running; its done call may still be on its way.
    void WaitFor(const QString& fileName);
    // True once the writer's destruction has begun, which still runs every job queued. A job may
    // look at it; a test holds a job with it until then.
    bool Stopping() const;

private:
    struct TEntry {
        QStringList FileNames;
        TJob Job;
        TDone Done;
    };
    void Run();

    QObject* FContext;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<TEntry> FQueue;  // the front one runs
    bool FStopping = false;
    std::thread FThread;
};
