#include "app/ResponseText.h"

QString StripBlankLines(const QString& text, bool* removed)
{
    QString out;
    out.reserve(text.size() + 2);
    bool any = false;
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    while (p < end) {
        const QChar* lineEnd = p;
        bool blank = true;
        while (lineEnd < end && *lineEnd != u'\r' && *lineEnd != u'\n') {
            if (lineEnd->unicode() > 0x20) blank = false;
            ++lineEnd;
        }
        if (blank) any = true;
        else out.append(p, lineEnd - p).append(QLatin1String("\r\n"));
        if (lineEnd == end) break;
        p = (*lineEnd == u'\r' && lineEnd + 1 < end && lineEnd[1] == u'\n') ? lineEnd + 2 : lineEnd + 1;
    }
    if (removed) *removed = any;
    return out;
}
