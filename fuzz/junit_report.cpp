// The JUnit report of any cases. Whatever the names, messages and bodies hold, the report reads
// back as XML with one test case per entry, in order, carrying its name, its outcome's element,
// message and body as XmlSafeText gives them (the bodies here stay within a case's bound).
#include "cli/JUnitReport.h"

#include <QXmlStreamReader>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

// The line of a failed check goes to standard error before the abort, to tell findings apart.
void Check(bool condition, int line = __builtin_LINE())
{
    if (condition) return;
    std::fprintf(stderr, "check at line %d failed\n", line);
    std::abort();
}

// Any UTF-16 code units (lone surrogates and noncharacters included), or bytes read as UTF-8 or
// Latin-1, as server text reaches the report.
QString Text(FuzzedDataProvider& input, size_t limit)
{
    const int how = input.ConsumeIntegralInRange(0, 2);
    const std::string bytes = input.ConsumeRandomLengthString(limit);
    if (how == 0) return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    if (how == 1) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    QString units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += QChar(char16_t(quint8(bytes[i]) | quint8(bytes[i + 1]) << 8));
    return units;
}

struct TReadCase {
    QString Name;
    bool HasChild = false;
    QString Child;  // "error" or "failure"
    QString Message;
    QString Body;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QString suite = Text(input, 64);
    QList<TJUnitCase> cases;
    const int count = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
        TJUnitCase c;
        c.Name = Text(input, 128);
        c.ElapsedMs = input.ConsumeIntegralInRange<qint64>(0, qint64(1) << 40);
        c.Outcome = static_cast<TJUnitOutcome>(input.ConsumeIntegralInRange(0, 2));
        c.Message = Text(input, 256);
        c.Details = Text(input, 2048);
        cases << c;
    }
    const QByteArray xml = JUnitReportXml(suite, cases);

    QXmlStreamReader reader(xml);
    QList<TReadCase> read;
    QString suiteName;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (reader.name() == u"testsuite")
                suiteName = reader.attributes().value(QLatin1String("name")).toString();
            if (depth == 3 && reader.name() == u"testcase")
                read << TReadCase{
                    reader.attributes().value(QLatin1String("name")).toString(), false, {}, {}, {}};
            if (depth == 4 && !read.isEmpty() && reader.attributes().hasAttribute(QLatin1String("message"))) {
                read.last().HasChild = true;
                read.last().Child = reader.name().toString();
                read.last().Message = reader.attributes().value(QLatin1String("message")).toString();
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth == 4 && !read.isEmpty()) read.last().Body += reader.text();
            break;
        default:
            break;
        }
    }
    Check(!reader.hasError());
    Check(suiteName == XmlSafeText(suite));
    Check(read.size() == cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        Check(read[i].Name == XmlSafeText(cases[i].Name));
        Check(read[i].HasChild == (cases[i].Outcome != TJUnitOutcome::Passed));
        if (cases[i].Outcome == TJUnitOutcome::Passed) continue;
        Check(read[i].Child == (cases[i].Outcome == TJUnitOutcome::Error ? u"error" : u"failure"));
        Check(read[i].Message == XmlSafeText(cases[i].Message));
        Check(read[i].Body == XmlSafeText(cases[i].Details));
    }
    return 0;
}
