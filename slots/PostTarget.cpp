#include "slots/PostTarget.h"

QString SubstituteHost(const QString& url, const QString& base)
{
    if (!url.startsWith(QLatin1String("http://"))) return url;
    const QString rest = url.mid(7, 999);
    const qsizetype p = rest.indexOf(u'/') + 1;  // 1-based, 0 when there is none
    return base + rest.mid(p, 999);
}

QString HostFileNameFor(const QString& exePath)
{
    qsizetype nameStart = exePath.lastIndexOf(u'/') + 1;
#ifdef Q_OS_WIN
    nameStart = std::max(nameStart, exePath.lastIndexOf(u'\\') + 1);
#endif
    // A dot in a directory name is no extension: /a.b/prog gives /a.b/prog_url.txt.
    const qsizetype dot = exePath.lastIndexOf(u'.');
    const QString stem = dot >= nameStart ? exePath.left(dot) : exePath;
    return stem + QStringLiteral("_url.txt");
}
