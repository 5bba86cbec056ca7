#include "cli/JUnitReport.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

struct TParsedCase {
    QString Name;
    QString Time;
    bool Failed = false;
    QString Message;
    QString Text;
};

struct TParsed {
    QString Error;  // empty when the document is well-formed
    QXmlStreamAttributes Suite;
    QList<TParsedCase> Cases;
};

TParsed Parse(const QByteArray& xml)
{
    TParsed parsed;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (!r.readNext() || !r.isStartElement()) continue;
        if (r.name() == QLatin1String("testsuite")) parsed.Suite = r.attributes();
        if (r.name() == QLatin1String("testcase")) {
            TParsedCase c;
            c.Name = r.attributes().value(QLatin1String("name")).toString();
            c.Time = r.attributes().value(QLatin1String("time")).toString();
            parsed.Cases.append(c);
        }
        if (r.name() == QLatin1String("failure")) {
            TParsedCase& c = parsed.Cases.last();
            c.Failed = true;
            c.Message = r.attributes().value(QLatin1String("message")).toString();
            c.Text = r.readElementText();
        }
    }
    if (r.hasError()) parsed.Error = r.errorString();
    return parsed;
}

TEST(JUnitReport, SuiteAndCasesParseBack)
{
    const QList<TJUnitCase> cases{
        {QStringLiteral("slot 0 http://u:***@127.0.0.1:8080/a?b=1&c=<2>"), 1234, false, {}, {}},
        {QStringLiteral("slot 1 http://h/\"q\""), 5, true,
         QStringLiteral("HTTP/1.1 500 Internal Server Error"),
         QStringLiteral("HTTP/1.1 500 Internal Server Error\n\n<Fault>&amp;</Fault>\n")},
        {QStringLiteral("slot 2"), 0, true, QStringLiteral("The reply differs from x"),
         QStringLiteral("--- x\n+++ y\n")},
    };
    const TParsed parsed = Parse(JUnitReportXml(QStringLiteral("wynpost"), cases));
    ASSERT_EQ(parsed.Error, QString());
    EXPECT_EQ(parsed.Suite.value(QLatin1String("name")), QLatin1String("wynpost"));
    EXPECT_EQ(parsed.Suite.value(QLatin1String("tests")), QLatin1String("3"));
    EXPECT_EQ(parsed.Suite.value(QLatin1String("failures")), QLatin1String("2"));
    EXPECT_EQ(parsed.Suite.value(QLatin1String("time")), QLatin1String("1.239"));
    ASSERT_EQ(parsed.Cases.size(), 3);
    EXPECT_EQ(parsed.Cases[0].Name, QStringLiteral("slot 0 http://u:***@127.0.0.1:8080/a?b=1&c=<2>"));
    EXPECT_EQ(parsed.Cases[0].Time, QStringLiteral("1.234"));
    EXPECT_FALSE(parsed.Cases[0].Failed);
    EXPECT_EQ(parsed.Cases[1].Name, QStringLiteral("slot 1 http://h/\"q\""));
    EXPECT_EQ(parsed.Cases[1].Time, QStringLiteral("0.005"));
    EXPECT_TRUE(parsed.Cases[1].Failed);
    EXPECT_EQ(parsed.Cases[1].Message, QStringLiteral("HTTP/1.1 500 Internal Server Error"));
    EXPECT_EQ(parsed.Cases[1].Text,
              QStringLiteral("HTTP/1.1 500 Internal Server Error\n\n<Fault>&amp;</Fault>\n"));
    EXPECT_EQ(parsed.Cases[2].Text, QStringLiteral("--- x\n+++ y\n"));
}

TEST(JUnitReport, EveryCodePointAndEveryByteGivesAWellFormedReport)
{
    // Every code point (surrogates unpaired, as a broken text may hold them) in the name, the
    // message and the text; then every byte value read one byte per character, as a text that
    // is not UTF-8 is.
    QString all;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            all += QChar(char16_t(c));
        else
            all += QString::fromUcs4(&c, 1);
    }
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) bytes += char(b);
    const QList<TJUnitCase> cases{{all, 0, true, all, all},
                                  {QStringLiteral("bytes"), 0, true, {}, QString::fromLatin1(bytes)}};
    const TParsed parsed = Parse(JUnitReportXml(QStringLiteral("wynpost"), cases));
    ASSERT_EQ(parsed.Error, QString());
    ASSERT_EQ(parsed.Cases.size(), 2);
    EXPECT_EQ(parsed.Cases[0].Name, XmlSafeText(all));
    EXPECT_EQ(parsed.Cases[0].Message, XmlSafeText(all));
    EXPECT_EQ(parsed.Cases[0].Text, XmlSafeText(all));
    // Their controls written visibly, everything else as it was.
    QString latin1 = QStringLiteral("\\x00\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\t\n\\x0B\\x0C");
    // A CR in an element's text reaches a parser as a CR.
    latin1 += QStringLiteral(
        "\r\\x0E\\x0F\\x10\\x11\\x12\\x13\\x14\\x15\\x16\\x17\\x18\\x19\\x1A\\x1B\\x1C\\x1D\\x1E\\x1F");
    for (int b = 0x20; b < 256; ++b) latin1 += QChar(char16_t(b));
    EXPECT_EQ(parsed.Cases[1].Text, latin1);
}

TEST(JUnitReport, OnlyWhatXmlForbidsIsWrittenVisibly)
{
    const struct {
        const char* Name;
        QString Text;
        QString Safe;
    } cases[] = {
        {"Kept", QStringLiteral("a\tb\r\nc \u00e9 \u0085 \u20ac \U0001F600 \ufffd"),
         QStringLiteral("a\tb\r\nc \u00e9 \u0085 \u20ac \U0001F600 \ufffd")},
        {"Controls", QStringLiteral("\x1b[31m\x07") + QChar(u'\0'), QStringLiteral("\\x1B[31m\\x07\\x00")},
        {"NonCharacters", QStringLiteral("\ufffe\uffff"), QStringLiteral("\\uFFFE\\uFFFF")},
        {"UnpairedSurrogates", QString(QChar(u'\xd800')) + u'x' + QChar(u'\xdc00'),
         QStringLiteral("\\uD800x\\uDC00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(XmlSafeText(c.Text), c.Safe);
    }
}

}  // namespace

// A reply with CR LF line breaks, or a lone CR, keeps them in the report: a reader turns a CR
// written as it is into a line feed, so a line that differs only by its CR would look the same.
TEST(JUnitReport, CarriageReturnsReadBackAsTheyWere)
{
    const QString body = QStringLiteral("@@ -1 +1 @@\n-<a/>\r\n+<a/>\n lone\rcr\r");
    const QString message = QStringLiteral("one\rtwo");
    const TParsed parsed = Parse(
        JUnitReportXml(QStringLiteral("wynpost"), {{QStringLiteral("slot 0"), 1, true, message, body}}));
    ASSERT_EQ(parsed.Error, QString());
    ASSERT_EQ(parsed.Cases.size(), 1);
    EXPECT_EQ(parsed.Cases[0].Message, message);
    EXPECT_EQ(parsed.Cases[0].Text, body);
}
