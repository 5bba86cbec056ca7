/*
 * Turns an XML text into lines with a nesting depth each, reading it token by token with
 * QXmlStreamReader. FormatXml holds back a start tag and its first text until the next tokens show
 * whether the element fits on one line, and TLayoutWriter appends the lines, keeping Text,
 * LineStarts and Depth in step. The depth is only recorded; no indentation is written into Text.
 * When the reader reports an error, the lines made so far are dropped and LayOutAsItCame splits
 * the given text instead.
 */
#include "app/extras/XmlFormat.h"

#include <QXmlStreamReader>

QStringView TXmlLayout::Line(int i) const
{
    const qsizetype start = LineStarts[size_t(i)];
    const qsizetype end = size_t(i) + 1 < LineStarts.size() ? LineStarts[size_t(i) + 1] - 1 : Text.size();
    return QStringView(Text).mid(start, end - start);
}

namespace {

// The reader hands out text with its references resolved, so they have to be put back: a value
// read as "a & b" is written "a &amp; b". In an attribute a bare line feed or tab would be read
// back as a blank, hence the references there.
QString Escaped(QStringView text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += attribute ? QStringLiteral("&quot;") : QStringLiteral("\"");
            break;
        case '\n':
            out += attribute ? QStringLiteral("&#10;") : QStringLiteral("\n");
            break;
        case '\t':
            out += attribute ? QStringLiteral("&#9;") : QStringLiteral("\t");
            break;
        case '\r':
            // Only a reference gave one: a reader turns a written one into a blank or a line feed.
            out += QStringLiteral("&#13;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

class TLayoutWriter {
public:
    explicit TLayoutWriter(TXmlLayout& layout) : FLayout(layout) {}

    // A node that spans lines (a comment, CDATA, a DTD) gives a line of the layout for each.
    void Line(int depth, QStringView text)
    {
        for (QStringView part : text.split(u'\n')) {
            // The first line is recognised by LineStarts, not by an empty Text, because a first
            // line may itself be empty. Putting the separator in front leaves no line feed after
            // the last line.
            if (!FLayout.LineStarts.empty()) FLayout.Text += u'\n';
            FLayout.LineStarts.push_back(FLayout.Text.size());
            // Depth is stored in 16 bits; deeper nesting stays at 65535 instead of wrapping round
            // to 0.
            FLayout.Depth.push_back(quint16(std::clamp(depth, 0, 0xFFFF)));
            FLayout.Text += part;
        }
    }
    // A run of text: each of its own lines, trimmed, on a line of its own.
    void TextLines(int depth, QStringView text)
    {
        for (QStringView part : text.split(u'\n')) {
            part = part.trimmed();
            if (!part.isEmpty()) Line(depth, part);
        }
    }

private:
    TXmlLayout& FLayout;
};

// "a\nb" gives the starts 0 and 2. A text ending in a line feed gets an empty last line, and an
// empty text gives one empty line.
void LayOutAsItCame(const QString& text, TXmlLayout& layout)
{
    layout.Text = text;
    layout.LineStarts = {0};
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        layout.LineStarts.push_back(i + 1);
    layout.Depth.assign(layout.LineStarts.size(), 0);
}

}  // namespace

TXmlLayout FormatXml(const QString& text, const std::atomic<bool>* stop)
{
    TXmlLayout layout;
    layout.Text.reserve(text.size() + text.size() / 4);
    TLayoutWriter out(layout);
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);  // xmlns declarations stay attributes, as written

    // A start tag is held until the next token shows whether it is empty or holds one short text.
    QString open;
    QString heldText;
    // True from a start tag until it is written, by flush or together with its end tag.
    bool holding = false;
    int depth = 0;
    // Each token that needs a line of its own calls this first, or it would appear above the tag
    // that encloses it. The depth was already raised for the held element's content, so the tag
    // itself goes at depth - 1.
    auto flush = [&] {
        if (!holding) return;
        out.Line(depth - 1, open + u'>');
        if (!heldText.isEmpty()) out.TextLines(depth, heldText);
        holding = false;
        heldText.clear();
    };
    int tokens = 0;
    while (!reader.atEnd()) {
        // The flag is looked at every 4096 tokens, which keeps the check cheap; a stop leaves the
        // layout cut off in the middle.
        if ((++tokens & 4095) == 0 && stop && stop->load()) return layout;
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            // The version is empty when the text has no XML declaration, and then none is made up.
            if (!reader.documentVersion().isEmpty()) {
                QString decl =
                    QStringLiteral("<?xml version=\"") + reader.documentVersion().toString() + u'"';
                if (!reader.documentEncoding().isEmpty())
                    decl += QStringLiteral(" encoding=\"") + reader.documentEncoding().toString() + u'"';
                if (reader.isStandaloneDocument()) decl += QStringLiteral(" standalone=\"yes\"");
                out.Line(0, decl + QStringLiteral("?>"));
            }
            break;
        case QXmlStreamReader::DTD:
            flush();
            out.Line(depth, reader.text());
            break;
        case QXmlStreamReader::StartElement: {
            flush();
            open = u'<' + reader.qualifiedName().toString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                open += u' ' + a.qualifiedName().toString() + QStringLiteral("=\"") +
                        Escaped(a.value(), true) + u'"';
            holding = true;
            ++depth;
            break;
        }
        case QXmlStreamReader::EndElement: {
            // Three endings: "<a></a>" becomes "<a/>", "<a>x</a>" stays on one line, and an
            // element with children or text of several lines gets its end tag on a line of its
            // own, level with its start tag.
            const QString close = QStringLiteral("</") + reader.qualifiedName().toString() + u'>';
            if (holding && heldText.isEmpty()) {
                out.Line(depth - 1, open + QStringLiteral("/>"));
            } else if (holding && !heldText.contains(u'\n')) {
                out.Line(depth - 1, open + u'>' + heldText + close);
            } else {
                flush();
                out.Line(depth - 1, close);
            }
            --depth;
            // The parent's tag was written when this child began, so the parent's end tag will
            // take the last branch.
            holding = false;
            heldText.clear();
            break;
        }
        case QXmlStreamReader::Characters:
            // CDATA is written with its markers and without escaping, since references inside it
            // would be literal text.
            if (reader.isCDATA()) {
                flush();
                out.Line(depth,
                         QStringLiteral("<![CDATA[") + reader.text().toString() + QStringLiteral("]]>"));
            } else if (!reader.isWhitespace()) {
                const QString t = Escaped(reader.text(), false);
                // Only the first text right after a start tag is held; text after a child or a
                // comment goes straight out at the content's depth.
                if (holding && heldText.isEmpty()) {
                    heldText = t.trimmed();
                } else {
                    flush();
                    out.TextLines(depth, t);
                }
            }
            break;
        case QXmlStreamReader::Comment:
            flush();
            out.Line(depth, QStringLiteral("<!--") + reader.text().toString() + QStringLiteral("-->"));
            break;
        case QXmlStreamReader::ProcessingInstruction: {
            flush();
            QString pi = QStringLiteral("<?") + reader.processingInstructionTarget().toString();
            if (!reader.processingInstructionData().isEmpty())
                pi += u' ' + reader.processingInstructionData().toString();
            out.Line(depth, pi + QStringLiteral("?>"));
            break;
        }
        // An entity the reader could not resolve is shown by its reference.
        case QXmlStreamReader::EntityReference:
            flush();
            out.Line(depth, u'&' + reader.name().toString() + u';');
            break;
        default:
            break;
        }
    }
    // An empty or cut-off text ends here too, as the reader reports a premature end. The line and
    // column refer to the given text, which is why that text, not the partial layout, is shown.
    if (reader.hasError()) {
        TXmlLayout bad;
        bad.WellFormed = false;
        bad.Error = reader.errorString();
        bad.ErrorLine = reader.lineNumber();
        // The reader's column counts the characters taken on the line, the one it stopped at included.
        bad.ErrorColumn = std::max<qint64>(1, reader.columnNumber());
        LayOutAsItCame(text, bad);
        return bad;
    }
    return layout;
}
