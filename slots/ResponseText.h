#pragma once
// Blank-line removal for the response editor, on the text's own lines (never display rows, so a
// soft wrap never becomes a hard break in a saved response).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The lines of text (split at CR LF, CR or LF) that are not empty once every character up to
// 0x20 is trimmed from both ends, each followed by CR LF. *removed tells whether any went.
QString StripBlankLines(const QString& text, bool* removed = nullptr);

// The same on bytes, in one pass: the bytes up to the first zero byte, split at CR LF, CR or
// LF, without the lines whose bytes are all at most 0x20, each kept line followed by lineBreak.
// A character up to 0x20 is such a byte in UTF-8 and in Latin-1 alike, so decoding the result
// gives what StripBlankLines gives on the decoded text.
QByteArray StripBlankLineBytes(QByteArrayView bytes, QByteArrayView lineBreak = "\r\n",
                               bool* removed = nullptr);

// Where a line of the text the editor shows of a response file (its lines that are not blank,
// each followed by a line break) lies in the file, with every CR LF, lone CR and lone LF a break,
// as an XML parser reading the file counts lines. shownLine counts from 1; one past the last
// shown line stands for the text's end, for which Column is the file's end's column, from 1 in
// characters of the file's encoding (latin1: one byte each), else 0. Line is 0 when the file
// cannot be read or has no such line.
struct TFilePlace {
    qint64 Line = 0;
    qint64 Column = 0;
};
TFilePlace ResponseFilePlace(const QString& fileName, qint64 shownLine, bool latin1);

// A reply cut into pieces for the response editor: its lines without the blank ones, each
// followed by LF, decoded by the rule of the text files (UTF-8 when the whole is valid UTF-8,
// else one byte per character). Joined, the pieces are what StripBlankLines makes of the loaded
// text, with LF for CR LF. A line longer than lineBytes comes in parts of at most that many bytes,
// each but the last without its LF, cut after a '>' or a blank where one is near and never inside
// a character: the editor lays such parts out one at a time. The bytes must outlive the object.
class TResponsePieces {
public:
    static constexpr qsizetype KPieceBytes = 16 * 1024;
    static constexpr qsizetype KLineBytes = 4 * 1024;

    // prefix: the bytes are the start of a longer text, so a character they cut off at their end
    // is left out rather than making them read one byte per character, and a line they cut ends
    // without a line break.
    explicit TResponsePieces(QByteArrayView bytes, bool prefix = false);

    bool Latin1() const { return FLatin1; }
    // The next piece, of whole lines from about pieceBytes of the reply or one part of a long
    // line; false after the last.
    bool Next(QString* piece, qsizetype pieceBytes = KPieceBytes, qsizetype lineBytes = KLineBytes);
    // Whether a blank line went, so far.
    bool Removed() const { return FRemoved; }

private:
    bool NextPiece(QString* piece, qsizetype pieceBytes, qsizetype lineBytes);
    qsizetype ShortLinesEnd(qsizetype pieceBytes, qsizetype lineBytes) const;
    void TakeLongLine();
    qsizetype PartCut(qsizetype lineBytes) const;
    QString Decode(QByteArrayView bytes) const;

    QByteArrayView FRest;
    QByteArrayView FLine;  // the rest of a long line, given out in parts straight from the reply
    bool FLatin1 = false;
    bool FRemoved = false;
    bool FOpenEnd = false;  // the bytes end inside a line that is kept
};
