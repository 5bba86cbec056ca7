#include "cli/JUnitReport.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

struct TParsedCase {
    QString Name;
    QString Time;
    bool Failed = false;
    QString Kind;  // "failure" or "error" when Failed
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
        if (r.name() == QLatin1String("failure") || r.name() == QLatin1String("error")) {
            TParsedCase& c = parsed.Cases.last();
            c.Failed = true;
            c.Kind = r.name().toString();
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
        {QStringLiteral("slot 0 http://u:***@127.0.0.1:8080/a?b=1&c=<2>"),
         1234,
         TJUnitOutcome::Passed,
         {},
         {}},
        {QStringLiteral("slot 1 http://h/\"q\""), 5, TJUnitOutcome::Error,
         QStringLiteral("HTTP/1.1 500 Internal Server Error"),
         QStringLiteral("HTTP/1.1 500 Internal Server Error\n\n<Fault>&amp;</Fault>\n")},
        {QStringLiteral("slot 2"), 0, TJUnitOutcome::Failure, QStringLiteral("The reply differs from x"),
         QStringLiteral("--- x\n+++ y\n")},
    };
    const TParsed parsed = Parse(JUnitReportXml(QStringLiteral("wynpost"), cases));
    ASSERT_EQ(parsed.Error, QString());
    EXPECT_EQ(parsed.Suite.value(QLatin1String("name")), QLatin1String("wynpost"));
    EXPECT_EQ(parsed.Suite.value(QLatin1String("tests")), QLatin1String("3"));
    // A post that failed is an error, a reply that differs a failure, as JUnit readers tell them.
    EXPECT_EQ(parsed.Suite.value(QLatin1String("failures")), QLatin1String("1"));
    EXPECT_EQ(parsed.Suite.value(QLatin1String("errors")), QLatin1String("1"));
    EXPECT_EQ(parsed.Suite.value(QLatin1String("time")), QLatin1String("1.239"));
    ASSERT_EQ(parsed.Cases.size(), 3);
    EXPECT_EQ(parsed.Cases[0].Name, QStringLiteral("slot 0 http://u:***@127.0.0.1:8080/a?b=1&c=<2>"));
    EXPECT_EQ(parsed.Cases[0].Time, QStringLiteral("1.234"));
    EXPECT_FALSE(parsed.Cases[0].Failed);
    EXPECT_EQ(parsed.Cases[1].Name, QStringLiteral("slot 1 http://h/\"q\""));
    EXPECT_EQ(parsed.Cases[1].Time, QStringLiteral("0.005"));
    EXPECT_TRUE(parsed.Cases[1].Failed);
    EXPECT_EQ(parsed.Cases[1].Kind, QStringLiteral("error"));
    EXPECT_EQ(parsed.Cases[2].Kind, QStringLiteral("failure"));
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
    // The text in parts that each stay within a case's bound.
    QStringList parts;
    for (qsizetype at = 0; at < all.size();) {
        qsizetype size = std::min<qsizetype>(100000, all.size() - at);
        if (at + size < all.size() && all.at(at + size - 1).isHighSurrogate() &&
            all.at(at + size).isLowSurrogate())
            ++size;
        parts << all.mid(at, size);
        at += size;
    }
    ASSERT_EQ(parts.join(QString()), all);
    QList<TJUnitCase> cases{{all, 0, TJUnitOutcome::Failure, all, parts[0]}};
    for (qsizetype i = 1; i < parts.size(); ++i)
        cases.push_back({QStringLiteral("part"), 0, TJUnitOutcome::Failure, {}, parts[i]});
    cases.push_back({QStringLiteral("bytes"), 0, TJUnitOutcome::Error, {}, QString::fromLatin1(bytes)});
    const TParsed parsed = Parse(JUnitReportXml(QStringLiteral("wynpost"), cases));
    ASSERT_EQ(parsed.Error, QString());
    ASSERT_EQ(parsed.Cases.size(), parts.size() + 1);
    EXPECT_EQ(parsed.Cases[0].Name, XmlSafeText(all));
    EXPECT_EQ(parsed.Cases[0].Message, XmlSafeText(all));
    for (qsizetype i = 0; i < parts.size(); ++i) EXPECT_EQ(parsed.Cases[i].Text, XmlSafeText(parts[i])) << i;
    // Their controls written visibly, everything else as it was.
    QString latin1 = QStringLiteral("\\x00\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\t\n\\x0B\\x0C");
    // A CR in an element's text reaches a parser as a CR.
    latin1 += QStringLiteral(
        "\r\\x0E\\x0F\\x10\\x11\\x12\\x13\\x14\\x15\\x16\\x17\\x18\\x19\\x1A\\x1B\\x1C\\x1D\\x1E\\x1F");
    for (int b = 0x20; b < 256; ++b) latin1 += QChar(char16_t(b));
    EXPECT_EQ(parsed.Cases.last().Text, latin1);
}

qsizetype Utf8Size(const QString& text)
{
    return text.toUtf8().size();
}

struct TCutCase {
    const char* Name;
    QString Text;
    QString Kept;  // the text the case keeps; the whole text when nothing is cut
    QString Note;  // the line that says what was left out; empty when nothing is
};

// A case's text is cut at 1 MiB of UTF-8, after a whole line where one ends within it, never inside
// a character, with a last line that says how much was left out: so no text node comes near the
// 10 MB that libxml2 and the CI servers built on it take.
TEST(JUnitReport, ACaseTextIsCutAtOneMebibyteWithALineSayingWhatWasLeftOut)
{
    const qsizetype limit = KJUnitCaseTextLimit;
    ASSERT_EQ(limit, 1024 * 1024);
    const QString line = QStringLiteral("-<v>\u00e9</v>\n");
    const qsizetype lineBytes = Utf8Size(line);
    QString atLimit = line.repeated(limit / lineBytes - 1);
    atLimit += QString(limit - Utf8Size(atLimit) - 1, u'x') + u'\n';
    ASSERT_EQ(Utf8Size(atLimit), limit);
    const QString smile = QStringLiteral("\U0001F600");
    const TCutCase cases[] = {
        {"short", QStringLiteral("--- a\n+++ b\n"), QStringLiteral("--- a\n+++ b\n"), QString()},
        {"exactly the bound", atLimit, atLimit, QString()},
        {"one line more", atLimit + QStringLiteral("+tail\n"), atLimit,
         QStringLiteral("[... 1 more line (6 bytes) left out: a test case keeps 1 MiB of text]\n")},
        {"many lines more", atLimit + line.repeated(500000), atLimit,
         QStringLiteral("[... 500000 more lines (%1 bytes) left out: a test case keeps 1 MiB of text]\n")
             .arg(500000 * lineBytes)},
        // One line longer than the bound is cut inside it, but not inside a character.
        {"one long line", QString(limit - 2, u'a') + smile + QStringLiteral("bc"), QString(limit - 2, u'a'),
         QStringLiteral("\n[... 1 more line (6 bytes) left out: a test case keeps 1 MiB of text]\n")},
        // What the text becomes in the report counts: each control character takes four bytes.
        {"escaped controls", QString(limit / 4, u'\x1b') + QStringLiteral("\x1b\n"),
         QStringLiteral("\\x1B").repeated(limit / 4),
         QStringLiteral("\n[... 1 more line (5 bytes) left out: a test case keeps 1 MiB of text]\n")},
    };
    for (const TCutCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QList<TJUnitCase> report{
            {QStringLiteral("slot 0"), 0, TJUnitOutcome::Failure, QStringLiteral("m"), c.Text}};
        const TParsed parsed = Parse(JUnitReportXml(QStringLiteral("wynpost"), report));
        ASSERT_EQ(parsed.Error, QString());
        ASSERT_EQ(parsed.Cases.size(), 1);
        const QString& text = parsed.Cases[0].Text;
        EXPECT_TRUE(text == c.Kept + c.Note) << text.right(200).toStdString();
        EXPECT_LE(Utf8Size(c.Kept), limit);
    }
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
    const TParsed parsed = Parse(JUnitReportXml(
        QStringLiteral("wynpost"), {{QStringLiteral("slot 0"), 1, TJUnitOutcome::Failure, message, body}}));
    ASSERT_EQ(parsed.Error, QString());
    ASSERT_EQ(parsed.Cases.size(), 1);
    EXPECT_EQ(parsed.Cases[0].Message, message);
    EXPECT_EQ(parsed.Cases[0].Text, body);
}
