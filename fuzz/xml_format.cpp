// The formatted XML view's layout of any reply. The layout's lines and depths agree with its text;
// a text that is not well-formed is kept as it came with the place of its error; a well-formed one
// is laid out as XML again, with the same nodes in the same order and the same characters apart
// from blanks, and laying that out once more changes nothing.
#include "app/extras/XmlFormat.h"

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

QString WithoutBlanks(QStringView text)
{
    QString out;
    for (QChar c : text)
        if (!c.isSpace()) out += c;
    return out;
}

// What a reader sees in a well-formed text, blanks in character data left out. Runs of character
// data are joined, since the layout may cut one run into lines.
QStringList Signature(const QString& text, bool* wellFormed)
{
    QStringList out;
    QString chars;
    auto endChars = [&] {
        if (!chars.isEmpty()) out << QStringLiteral("T") + chars;
        chars.clear();
    };
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            endChars();
            QString start = QStringLiteral("S") + reader.qualifiedName().toString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                start += u'\x1' + a.qualifiedName().toString() + u'=' + a.value().toString();
            out << start;
            break;
        }
        case QXmlStreamReader::EndElement:
            endChars();
            out << QStringLiteral("E") + reader.qualifiedName().toString();
            break;
        case QXmlStreamReader::Characters:
            chars += WithoutBlanks(reader.text());
            break;
        case QXmlStreamReader::Comment:
            endChars();
            out << QStringLiteral("C") + reader.text().toString();
            break;
        case QXmlStreamReader::ProcessingInstruction:
            endChars();
            out << QStringLiteral("P") + reader.processingInstructionTarget().toString() + u' ' +
                       reader.processingInstructionData().toString();
            break;
        case QXmlStreamReader::DTD:
            endChars();
            out << QStringLiteral("D") + reader.text().toString();
            break;
        case QXmlStreamReader::EntityReference:
            endChars();
            out << QStringLiteral("R") + reader.name().toString();
            break;
        default:
            break;
        }
    }
    endChars();
    *wellFormed = !reader.hasError();
    return out;
}

void CheckShape(const TXmlLayout& layout)
{
    Check(layout.LineStarts.size() == layout.Depth.size());
    Check(!layout.LineStarts.empty() || layout.Text.isEmpty());
    for (size_t i = 0; i < layout.LineStarts.size(); ++i) {
        const qsizetype start = layout.LineStarts[i];
        Check(start >= 0 && start <= layout.Text.size());
        if (i == 0)
            Check(start == 0);
        else
            Check(start > layout.LineStarts[i - 1] && layout.Text.at(start - 1) == u'\n');
        Check(!layout.Line(int(i)).contains(u'\n'));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool utf8 = input.ConsumeBool();
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    // Both ways the response editor gets its text from the reply's bytes.
    const QString text = utf8 ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))
                              : QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));

    const TXmlLayout layout = FormatXml(text);
    CheckShape(layout);
    if (!layout.WellFormed) {
        Check(layout.Text == text);
        Check(!layout.Error.isEmpty());
        Check(layout.ErrorLine >= 1 && layout.ErrorColumn >= 1);
        for (quint16 d : layout.Depth) Check(d == 0);
        return 0;
    }
    Check(layout.Error.isEmpty());
    bool inputWellFormed = false;
    const QStringList before = Signature(text, &inputWellFormed);
    Check(inputWellFormed);
    bool again = false;
    const QStringList after = Signature(layout.Text, &again);
    Check(again);
    Check(after == before);
    const TXmlLayout twice = FormatXml(layout.Text);
    Check(twice.WellFormed);
    Check(twice.Text == layout.Text);
    Check(twice.Depth == layout.Depth);
    return 0;
}
