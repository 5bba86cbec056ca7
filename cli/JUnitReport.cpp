#include "cli/JUnitReport.h"

#include <QXmlStreamWriter>

namespace {

QString Seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

// Character data with each CR as a reference: a reader turns a CR written as it is into a line
// feed. (The writer does so in attribute values itself.)
void WriteText(QXmlStreamWriter& w, const QString& text)
{
    qsizetype from = 0;
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', from)) {
        w.writeCharacters(text.mid(from, cr - from));
        w.writeEntityReference(QStringLiteral("#13"));
        from = cr + 1;
    }
    w.writeCharacters(text.mid(from));
}

// The character at i (a surrogate pair as one) as the report writes it: its UTF-16 length in the
// text and its UTF-8 size in the report, escaped when XML cannot carry it.
struct TSafeChar {
    qsizetype Units;
    qsizetype Bytes;
    bool Escaped;
};

TSafeChar SafeCharAt(const QString& text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {2, 4, false};
    const bool allowed = (c >= 0x20 && !QChar::isSurrogate(c) && c != 0xFFFE && c != 0xFFFF) || c == u'\t' ||
                         c == u'\n' || c == u'\r';
    if (!allowed) return {1, c < 0x100 ? 4 : 6, true};
    return {1, c < 0x80 ? 1 : c < 0x800 ? 2 : 3, false};
}

// The text cut at the bound, by what it takes in the report, with the line that tells the rest.
QString BoundedText(const QString& text)
{
    const qsizetype limit = KJUnitCaseTextLimit;
    qsizetype bytes = 0;
    qsizetype cut = -1;      // where the text is cut, once it does not fit
    qsizetype lineCut = -1;  // after the last line break that fits
    qsizetype i = 0;
    while (i < text.size()) {
        const TSafeChar c = SafeCharAt(text, i);
        if (bytes + c.Bytes > limit) {
            cut = lineCut > 0 ? lineCut : i;
            break;
        }
        bytes += c.Bytes;
        i += c.Units;
        if (text.at(i - 1) == u'\n') lineCut = i;
    }
    if (cut < 0) return text;
    qsizetype restBytes = 0;
    for (qsizetype j = cut; j < text.size();) {
        const TSafeChar c = SafeCharAt(text, j);
        restBytes += c.Bytes;
        j += c.Units;
    }
    const QStringView rest = QStringView(text).sliced(cut);
    const qsizetype lines = rest.count(u'\n') + (rest.endsWith(u'\n') ? 0 : 1);
    QString bounded = text.left(cut);
    if (!bounded.endsWith(u'\n')) bounded += u'\n';
    bounded += QStringLiteral("[... %1 more %2 (%3 bytes) left out: a test case keeps 1 MiB of text]\n")
                   .arg(lines)
                   .arg(lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
                   .arg(restBytes);
    return bounded;
}

}  // namespace

QString XmlSafeText(const QString& text)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const TSafeChar c = SafeCharAt(text, i);
        const char16_t u = text.at(i).unicode();
        if (!c.Escaped)
            safe += QStringView(text).sliced(i, c.Units);
        else if (u < 0x100)
            safe += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, u'0');
        else
            safe += QStringLiteral("\\u") + QString::number(u, 16).toUpper().rightJustified(4, u'0');
        i += c.Units;
    }
    return safe;
}

QByteArray JUnitReportXml(const QString& suiteName, const QList<TJUnitCase>& cases)
{
    qint64 totalMs = 0;
    int failures = 0;
    int errors = 0;
    for (const TJUnitCase& c : cases) {
        totalMs += c.ElapsedMs;
        if (c.Outcome == TJUnitOutcome::Failure) ++failures;
        if (c.Outcome == TJUnitOutcome::Error) ++errors;
    }
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeStartElement(QStringLiteral("testsuite"));
    w.writeAttribute(QStringLiteral("name"), XmlSafeText(suiteName));
    w.writeAttribute(QStringLiteral("tests"), QString::number(cases.size()));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    w.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    w.writeAttribute(QStringLiteral("time"), Seconds(totalMs));
    for (const TJUnitCase& c : cases) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), XmlSafeText(suiteName));
        w.writeAttribute(QStringLiteral("name"), XmlSafeText(c.Name));
        w.writeAttribute(QStringLiteral("time"), Seconds(c.ElapsedMs));
        if (c.Outcome != TJUnitOutcome::Passed) {
            w.writeStartElement(c.Outcome == TJUnitOutcome::Error ? QStringLiteral("error")
                                                                  : QStringLiteral("failure"));
            w.writeAttribute(QStringLiteral("message"), XmlSafeText(c.Message));
            WriteText(w, XmlSafeText(BoundedText(c.Details)));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}
