#include "platform/core/MemoryRoom.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// A "Key:  value kB" line of a /proc file, in bytes; -1 when missing.
qint64 ProcValue(const char* file, const QByteArray& key)
{
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // Read with read(), not readAll(): /proc files announce a size of 0.
    QByteArray text;
    char buffer[4096];
    for (qint64 n; (n = f.read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(key + ':')) {
            bool ok = false;
            const qint64 kb = line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kb * 1024 : -1;
        }
    return -1;
}

// What a limit leaves beyond the use; -1 when there is no limit or the use is unknown.
qint64 UnderLimit(int resource, qint64 used)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || used < 0) return -1;
    return std::max<qint64>(0, qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(INT64_MAX))) - used);
}
#endif

}  // namespace

qint64 MemoryRoom()
{
    qint64 room = -1;
#ifdef Q_OS_LINUX
    const auto bound = [&room](qint64 b) {
        if (b >= 0) room = room < 0 ? b : std::min(room, b);
    };
    bound(UnderLimit(RLIMIT_AS, ProcValue("/proc/self/status", "VmSize")));
    // Private writable mappings count against the data limit.
    bound(UnderLimit(RLIMIT_DATA, ProcValue("/proc/self/status", "VmData")));
    const qint64 available = ProcValue("/proc/meminfo", "MemAvailable");
    const qint64 swap = ProcValue("/proc/meminfo", "SwapFree");
    if (available >= 0) bound(available + std::max<qint64>(0, swap));
#endif
    return room;
}
