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

}  // namespace

QString XmlSafeText(const QString& text)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair) {
            safe += text.at(i);
            safe += text.at(++i);
            continue;
        }
        const bool allowed = (c >= 0x20 && !QChar::isSurrogate(c) && c != 0xFFFE && c != 0xFFFF) ||
                             c == u'\t' || c == u'\n' || c == u'\r';
        if (allowed)
            safe += QChar(c);
        else if (c < 0x100)
            safe += QStringLiteral("\\x") + QString::number(c, 16).toUpper().rightJustified(2, u'0');
        else
            safe += QStringLiteral("\\u") + QString::number(c, 16).toUpper().rightJustified(4, u'0');
    }
    return safe;
}

QByteArray JUnitReportXml(const QString& suiteName, const QList<TJUnitCase>& cases)
{
    qint64 totalMs = 0;
    int failures = 0;
    for (const TJUnitCase& c : cases) {
        totalMs += c.ElapsedMs;
        if (c.Failed) ++failures;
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
    w.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("time"), Seconds(totalMs));
    for (const TJUnitCase& c : cases) {
        w.writeStartElement(QStringLiteral("testcase"));
        w.writeAttribute(QStringLiteral("classname"), XmlSafeText(suiteName));
        w.writeAttribute(QStringLiteral("name"), XmlSafeText(c.Name));
        w.writeAttribute(QStringLiteral("time"), Seconds(c.ElapsedMs));
        if (c.Failed) {
            w.writeStartElement(QStringLiteral("failure"));
            w.writeAttribute(QStringLiteral("message"), XmlSafeText(c.Message));
            WriteText(w, XmlSafeText(c.Details));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}
