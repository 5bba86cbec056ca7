#include "framework/TextWorkUnit.h"

#include "platform/FormatSettings.h"

QString CommaField(const QString& list, int index)
{
    const QString wrapped = u',' + list + u',';
    int field = 0;
    bool inQuotes = false;
    QString result;
    for (const QChar c : wrapped) {
        if (c == u',') {
            if (!inQuotes)
                ++field;
            else if (field == index)
                result += c;
        } else if (c == u'"') {
            inQuotes = !inQuotes;
        } else if (field == index) {
            result += c;
        }
    }
    qsizetype begin = 0, end = result.size();
    while (begin < end && result[begin].unicode() <= 0x20) ++begin;
    while (end > begin && result[end - 1].unicode() <= 0x20) --end;
    return result.mid(begin, end - begin);
}

QString TailText(const QString& source, int count)
{
    // 64-bit arithmetic: a count near the integer limits must not wrap the start position.
    qint64 start = qint64(source.size()) - qint64(count) + 1;
    // The start is 1-based: 5 characters and a count of 2 give 4, the last two. A larger count
    // than the text gives all of it, and zero or less gives nothing.
    if (start < 1) start = 1;
    if (start > source.size()) return QString();
    return source.mid(qsizetype(start - 1), 9999);
}

QVariant PickVariant(bool flag, const QVariant& ifTrue, const QVariant& ifFalse)
{
    return flag ? ifTrue : ifFalse;
}

void SetStandardDateTimeFormats()
{
    TFormatSettings& s = FormatSettings();
    s.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    s.DateSeparator = u'/';
    s.ShortTimeFormat = QStringLiteral("hh:nn:ss");
    s.TimeSeparator = u':';
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
}
