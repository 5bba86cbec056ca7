/*
 * Puts text into a QTextDocument and reads it back unchanged, character for character. On
 * insertion a character the document would take for a break becomes U+FFFC, with its real code
 * kept in the character format. The readers of the whole text and of a selection share one walk
 * over the raw buffer, which turns block breaks into the caller's line break and looks the real
 * codes up again; the block and line readers go through fragments instead. In both, a block in
 * state KBlockContinuesLine joins the one before it without a break.
 */
#include "platform/DocumentText.h"

#include "platform/core/TextFile.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>

namespace {

constexpr int KStandInObject = QTextFormat::UserObject + 0x2029;
constexpr int KStandInChar = QTextFormat::UserProperty + 0x2029;
constexpr char16_t KObjectChar = 0xFFFC;
constexpr char16_t KParagraphBreak = 0x2029;

bool TakenForBreak(char16_t c)
{
    return c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

// What a fragment's character reads as: the character a stand-in stands for, else itself. Text
// typed after a stand-in takes its format without the object type, so it reads as itself.
char16_t ReadAs(const QTextCharFormat& format, char16_t c)
{
    if (c != KObjectChar || format.objectType() != KStandInObject) return c;
    return char16_t(format.intProperty(KStandInChar));
}

// The stand-ins' characters at ascending document positions, each block's fragments walked once.
class TStandInReader {
public:
    explicit TStandInReader(const QTextDocument& document) : FDocument(document) {}

    char16_t At(int position)
    {
        if (!FBlock.isValid() || position < FBlock.position() ||
            position >= FBlock.position() + FBlock.length()) {
            FBlock = FDocument.findBlock(position);
            FFragment = FBlock.begin();
        }
        for (; !FFragment.atEnd(); ++FFragment) {
            const QTextFragment f = FFragment.fragment();
            if (position < f.position() + f.length()) return ReadAs(f.charFormat(), KObjectChar);
        }
        return KObjectChar;
    }

private:
    const QTextDocument& FDocument;
    QTextBlock FBlock;
    QTextBlock::iterator FFragment;
};

// Hands the text of raw, the document's buffer from position offset on, to sink in runs: block
// breaks as lineBreak (none before a block that continues a line), stand-ins as their
// characters, everything else as it stands.
template <class Sink>
void WalkExact(const QTextDocument& document, const QString& raw, int offset, QStringView lineBreak,
               Sink&& sink)
{
    TStandInReader standIns(document);
    QTextBlock block = document.findBlock(offset);
    const char16_t* p = reinterpret_cast<const char16_t*>(raw.utf16());
    const qsizetype n = raw.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c != KParagraphBreak && c != KObjectChar) continue;
        sink(QStringView(p + start, i - start));
        if (c == KParagraphBreak) {
            block = block.next();
            // The block just entered decides: "ab" and "cd" give "abcd" when the second continues
            // the line, else "ab", lineBreak, "cd".
            if (block.userState() != KBlockContinuesLine) sink(lineBreak);
        } else {
            const char16_t read = standIns.At(offset + int(i));
            sink(QStringView(&read, 1));
        }
        start = i + 1;
    }
    sink(QStringView(p + start, n - start));
}

// The layout finds the two overrides through Q_INTERFACES. The size comes from the document's
// default font, not from the fragment's own.
class TStandInPainter : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument* document, int, const QTextFormat&) override
    {
        const QFontMetricsF metrics(document->defaultFont());
        return QSizeF(metrics.averageCharWidth(), metrics.ascent());
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat&) override
    {
        // The half-pixel inset keeps a one-pixel outline inside the rectangle: 8 wide, it runs
        // from 0.5 to 7.5.
        painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

}  // namespace

bool NeedsStandIns(QStringView text)
{
    for (const QChar c : text)
        if (TakenForBreak(c.unicode())) return true;
    return false;
}

void InsertExactText(QTextCursor& cursor, QStringView text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!TakenForBreak(c)) continue;
        if (i > start) cursor.insertText(text.mid(start, i - start).toString());
        QTextCharFormat format = cursor.charFormat();
        format.setObjectType(KStandInObject);
        format.setProperty(KStandInChar, int(c));
        cursor.insertText(QString(QChar(KObjectChar)), format);
        start = i + 1;
    }
    if (start == 0) {
        cursor.insertText(text.toString());
    } else if (start < text.size()) {
        cursor.insertText(text.mid(start).toString());
    }
}

void ShowStandIns(QTextDocument* document)
{
    // The handler belongs to the layout the document has now, so a layout set later would not know
    // it. The document owns the painter.
    document->documentLayout()->registerHandler(KStandInObject, new TStandInPainter(document));
}

QString ExactDocumentText(const QTextDocument& document)
{
    const QString raw = document.toRawText();
    QString out;
    // A break is one character in raw and two in the result: three one-letter lines are 5 in raw
    // and 7 here, within the 8 reserved.
    out.reserve(raw.size() + document.blockCount());
    WalkExact(document, raw, 0, u"\r\n", [&](QStringView run) { out.append(run); });
    return out;
}

QByteArray ExactDocumentBytes(const QTextDocument& document, bool latin1)
{
    const QString raw = document.toRawText();
    QByteArray out;
    out.reserve(raw.size() + document.blockCount());
    WalkExact(document, raw, 0, u"\r\n", [&](QStringView run) { AppendEncodedText(&out, run, latin1); });
    return out;
}

QString ExactSelectedText(const QTextCursor& cursor)
{
    QString out;
    WalkExact(*cursor.document(), cursor.selectedText(), cursor.selectionStart(), u"\n",
              [&](QStringView run) { out.append(run); });
    return out;
}

QString ExactLineText(const QTextBlock& block)
{
    // Given a block that itself continues a line, this returns only the rest of that line.
    QString out = ExactBlockText(block);
    for (QTextBlock next = block.next(); next.isValid() && next.userState() == KBlockContinuesLine;
         next = next.next())
        out += ExactBlockText(next);
    return out;
}

QString ExactBlockText(const QTextBlock& block)
{
    QString out;
    out.reserve(block.length());
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat format = f.charFormat();
        const QString text = f.text();
        if (format.objectType() != KStandInObject) {
            out.append(text);
            continue;
        }
        for (const QChar c : text) out.append(QChar(ReadAs(format, c.unicode())));
    }
    return out;
}

#include "DocumentText.moc"
