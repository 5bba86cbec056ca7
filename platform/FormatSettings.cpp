/*
 * Turns dates and times into text and back by one process-wide set of patterns and separators. The
 * set is filled from the system locale on first use, with Qt's patterns rewritten so that m is the
 * month and n the minute. Formatting walks a pattern and puts the separators in; parsing splits
 * the text at the separator and matches the numbers to the fields in pattern order. Callers hold
 * the set by reference and nothing here locks it, so a change must not run alongside a conversion
 * on another thread.
 */
#include "platform/FormatSettings.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// Qt's locale patterns (yyyy, MM, dd, HH, mm, ss) in the settings' own notation.
QString FromQtPattern(const QString& qt, bool time)
{
    QString out;
    for (int i = 0; i < qt.size();) {
        const QChar c = qt[i];
        int run = 1;
        while (i + run < qt.size() && qt[i + run] == c) ++run;
        if (c == u'\'') {
            int end = qt.indexOf(u'\'', i + 1);
            if (end < 0) end = qt.size() - 1;
            out += u'"' + qt.mid(i + 1, end - i - 1) + u'"';
            i = end + 1;
            continue;
        }
        // Runs not renamed below, such as d, s and the separators, pass through unchanged. Qt
        // tells month from minute by case, but FormatDateTime ignores case, so minutes become n.
        QString token(run, c);
        if (c == u'M')
            token = run >= 2 ? "mm" : "m";
        else if (c == u'm' && time)
            token = run >= 2 ? "nn" : "n";
        else if (c == u'H')
            token = run >= 2 ? "hh" : "h";
        else if (c == u'y')
            token = run >= 3 ? "yyyy" : "yy";
        out += token;
        i += run;
    }
    return out;
}

QChar FirstSeparator(const QString& pattern, QChar fallback)
{
    // Letters, quotes and spaces are passed over, so "d. M. yyyy" gives the dot; a pattern with
    // nothing else gives the fallback.
    for (QChar c : pattern)
        if (!c.isLetter() && c != u'\'' && c != u' ') return c;
    return fallback;
}

}  // namespace

namespace {
// Kept apart from FormatSettings() so that the first load can reach the record without calling
// back into the function whose static is still being initialised.
TFormatSettings& Stored()
{
    static TFormatSettings settings;
    return settings;
}
void LoadFrom(const QLocale& locale, TFormatSettings& s);
}  // namespace

TFormatSettings& FormatSettings()
{
    static const bool loaded = [] {
        LoadFrom(QLocale::system(), Stored());
        return true;
    }();
    (void)loaded;
    return Stored();
}

void LoadFormatSettingsFromSystem()
{
    // A reload overwrites the same record, so references stay valid but settings changed by hand
    // are lost.
    LoadFrom(QLocale::system(), FormatSettings());
}

namespace {
// Written in place: no conversion holds a copy, so a change reaches them all.
void LoadFrom(const QLocale& locale, TFormatSettings& s)
{
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    const QString time = locale.timeFormat(QLocale::LongFormat);
    // The separators come first because the patterns below are normalised with them: "dd.MM.yyyy"
    // gives the separator "." and the pattern "dd/mm/yyyy". LongDateFormat keeps its own
    // punctuation.
    s.DateSeparator = FirstSeparator(date, u'/');
    s.TimeSeparator = FirstSeparator(time, u':');
    s.ShortDateFormat = FromQtPattern(date, false).replace(s.DateSeparator, u'/');
    s.LongDateFormat = FromQtPattern(locale.dateFormat(QLocale::LongFormat), false);
    s.ShortTimeFormat =
        FromQtPattern(locale.timeFormat(QLocale::ShortFormat), true).replace(s.TimeSeparator, u':');
    s.LongTimeFormat = FromQtPattern(time, true).replace(s.TimeSeparator, u':');
}
}  // namespace

QString FormatDateTime(const QString& pattern, const QDateTime& value)
{
    const TFormatSettings& s = FormatSettings();
    const QDate d = value.date();
    const QTime t = value.time();
    auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
    QString out;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        int run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == c) ++run;
        if (c == u'"' || c == u'\'') {
            // Searching for the same quote character lets the other kind stand inside the text; an
            // unclosed quote runs to the end of the pattern.
            int end = pattern.indexOf(pattern[i], i + 1);
            if (end < 0) end = pattern.size();
            out += pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (c == u'y')
            out += run >= 3 ? QString::number(d.year()).rightJustified(4, u'0') : two(d.year() % 100);
        else if (c == u'm')
            out += run >= 2 ? two(d.month()) : QString::number(d.month());
        else if (c == u'd')
            out += run >= 2 ? two(d.day()) : QString::number(d.day());
        else if (c == u'h')
            out += run >= 2 ? two(t.hour()) : QString::number(t.hour());
        else if (c == u'n')
            out += run >= 2 ? two(t.minute()) : QString::number(t.minute());
        else if (c == u's')
            out += run >= 2 ? two(t.second()) : QString::number(t.second());
        else if (c == u'/')
            out += QString(run, s.DateSeparator);
        else if (c == u':')
            out += QString(run, s.TimeSeparator);
        else
            out += pattern.mid(i, run);
        i += run;
    }
    return out;
}

QString DateToStr(const QDate& date)
{
    return FormatDateTime(FormatSettings().ShortDateFormat, QDateTime(date, QTime(0, 0)));
}
QString TimeToStr(const QTime& time)
{
    return FormatDateTime(FormatSettings().LongTimeFormat, QDateTime(QDate(1899, 12, 30), time));
}
QString DateTimeToStr(const QDateTime& value)
{
    return DateToStr(value.date()) + u' ' + TimeToStr(value.time());
}

namespace {

// The numbers of a text in the order the pattern names their fields.
bool ParseByPattern(const QString& pattern, QChar separator, QString text, QList<QChar>& order,
                    QList<int>& numbers)
{
    order.clear();
    numbers.clear();
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i].toLower();
        if (QStringLiteral("ymdhns").contains(c) && (i == 0 || pattern[i - 1].toLower() != c)) order << c;
    }
    const QStringList parts = text.trimmed().split(separator);
    // The text must have as many parts as the pattern has fields: for "dd/mm/yyyy" with the
    // separator ".", "05.03.2024" gives 5, 3 and 2024, while "05.03" fails.
    if (parts.size() != order.size()) return false;
    for (const QString& p : parts) {
        bool ok = false;
        const int v = p.trimmed().toInt(&ok);
        if (!ok) return false;
        numbers << v;
    }
    return true;
}

}  // namespace

QDate StrToDate(const QString& text)
{
    QList<QChar> order;
    QList<int> n;
    if (!ParseByPattern(FormatSettings().ShortDateFormat, FormatSettings().DateSeparator, text, order, n))
        return {};
    int y = 0, m = 0, d = 0;
    for (int i = 0; i < order.size(); ++i) {
        // A year below 100 is put in the 2000s, so 24 is 2024 and 99 is 2099.
        if (order[i] == u'y')
            y = n[i] < 100 ? 2000 + n[i] : n[i];
        else if (order[i] == u'm')
            m = n[i];
        else if (order[i] == u'd')
            d = n[i];
    }
    // A field the pattern lacks is still 0, which QDate rejects just as it does 31 February.
    return QDate(y, m, d);
}

QTime StrToTime(const QString& text)
{
    QList<QChar> order;
    QList<int> n;
    // Read by the long pattern, the one TimeToStr writes; under "hh:nn:ss" the text "14:05" is one
    // part short and gives an invalid time.
    if (!ParseByPattern(FormatSettings().LongTimeFormat, FormatSettings().TimeSeparator, text, order, n))
        return {};
    int h = 0, mi = 0, s = 0;
    for (int i = 0; i < order.size(); ++i) {
        if (order[i] == u'h')
            h = n[i];
        else if (order[i] == u'n')
            mi = n[i];
        else if (order[i] == u's')
            s = n[i];
    }
    return QTime(h, mi, s);
}

QDateTime StrToDateTime(const QString& text)
{
    const QString t = text.trimmed();
    // The first space ends the date, so the date part itself may hold none; text without a space
    // is a date at midnight.
    const int space = t.indexOf(u' ');
    if (space < 0) return QDateTime(StrToDate(t), QTime(0, 0));
    return QDateTime(StrToDate(t.left(space)), StrToTime(t.mid(space + 1)));
}
