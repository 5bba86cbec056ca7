/*
 * Watches a file's folder through inotify and, each time the count is asked for, adds the queued
 * events that carry the file's name to a running total.
 */
#include "tests/support/core/SaveCounter.h"

#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <unistd.h>

TSaveCounter::TSaveCounter(const QString& fileName)
    : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), FName(QFile::encodeName(QFileInfo(fileName).fileName()))
{
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    // The folder is watched, not the file: a rename puts another inode under the name, and a watch
    // on the old inode would miss it.
    if (FFd >= 0 && ::inotify_add_watch(FFd, folder.constData(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(FFd);
        FFd = -1;
    }
}

TSaveCounter::~TSaveCounter()
{
    if (FFd >= 0) ::close(FFd);
}

int TSaveCounter::Saves()
{
    if (FFd < 0) return -1;
    // The events of what has already happened are queued; a non-blocking read takes them all.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(FFd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && FName == event->name) ++FSaves;
            // Records vary in size: len counts the name with its padding zeros, so the next record
            // starts right behind it.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return FSaves;
}
