#include "slots/ResponseText.h"

#include "platform/core/CodePage.h"
#include "platform/core/TextFile.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

QString StripBlankLines(const QString& text, bool* removed)
{
    QString out;
    out.reserve(text.size() + 2);
    bool any = false;
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    while (p < end) {
        const QChar* lineEnd = p;
        bool blank = true;
        while (lineEnd < end && *lineEnd != u'\r' && *lineEnd != u'\n') {
            if (lineEnd->unicode() > 0x20) blank = false;
            ++lineEnd;
        }
        if (blank)
            any = true;
        else
            out.append(p, lineEnd - p).append(QLatin1String("\r\n"));
        if (lineEnd == end) break;
        p = (*lineEnd == u'\r' && lineEnd + 1 < end && lineEnd[1] == u'\n') ? lineEnd + 2 : lineEnd + 1;
    }
    if (removed) *removed = any;
    return out;
}

namespace {

QByteArrayView UpToZeroByte(QByteArrayView bytes)
{
    if (bytes.isEmpty()) return bytes;
    const void* nul = std::memchr(bytes.data(), 0, size_t(bytes.size()));
    return nul ? bytes.first(static_cast<const char*>(nul) - bytes.data()) : bytes;
}

}  // namespace

QByteArray StripBlankLineBytes(QByteArrayView bytes, QByteArrayView lineBreak, bool* removed)
{
    bytes = UpToZeroByte(bytes);
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 2 + lineBreak.size());
    bool any = false;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    // Kept lines whose break already is lineBreak are copied in runs, not one by one.
    const char* run = p;
    while (p < end) {
        const char* q = p;
        while (q < end && uchar(*q) <= 0x20 && *q != '\r' && *q != '\n') ++q;
        const bool blank = q == end || *q == '\r' || *q == '\n';
        const char* lineEnd = q;
        if (!blank) {
            const void* lf = std::memchr(q, '\n', size_t(end - q));
            const char* lfAt = lf ? static_cast<const char*>(lf) : end;
            const void* cr = std::memchr(q, '\r', size_t(lfAt - q));
            lineEnd = cr ? static_cast<const char*>(cr) : lfAt;
        }
        const char* next = lineEnd;
        if (lineEnd < end)
            next = (*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n') ? lineEnd + 2 : lineEnd + 1;
        if (blank) {
            out.append(run, p - run);
            any = true;
            run = next;
        } else if (QByteArrayView(lineEnd, next - lineEnd) != lineBreak) {
            out.append(run, lineEnd - run).append(lineBreak);
            run = next;
        }
        p = next;
    }
    out.append(run, end - run);
    if (removed) *removed = any;
    return out;
}

namespace {

const QByteArrayView KByteOrderMark("\xEF\xBB\xBF");

// Whether loading a text file drops a leading byte order mark; the pieces follow the loader.
bool LoaderDropsByteOrderMark()
{
    static const bool drops = DecodeText(KByteOrderMark).Text.isEmpty();
    return drops;
}

// The bytes without a UTF-8 sequence that their end cuts short.
QByteArrayView WithoutCutCharacter(QByteArrayView bytes)
{
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, bytes.size()); ++back) {
        const uchar c = uchar(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? bytes.first(bytes.size() - back) : bytes;
    }
    return bytes;
}

}  // namespace

TResponsePieces::TResponsePieces(QByteArrayView bytes, bool prefix)
{
    bytes = UpToZeroByte(bytes);
    if (prefix && !bytes.isValidUtf8() && WithoutCutCharacter(bytes).isValidUtf8())
        bytes = WithoutCutCharacter(bytes);
    if (prefix) {
        // A last line that the end cuts, and that is kept, gets no line break of its own.
        qsizetype last = bytes.size();
        while (last > 0 && bytes[last - 1] != '\n' && bytes[last - 1] != '\r') --last;
        const QByteArrayView tail = bytes.sliced(last);
        FOpenEnd = std::any_of(tail.begin(), tail.end(), [](char c) { return uchar(c) > 0x20; });
    }
    FLatin1 = !bytes.isValidUtf8();
    if (!FLatin1 && bytes.startsWith(KByteOrderMark) && LoaderDropsByteOrderMark()) bytes = bytes.sliced(3);
    FRest = bytes;
}

bool TResponsePieces::Next(QString* piece, qsizetype pieceBytes, qsizetype lineBytes)
{
    if (!NextPiece(piece, pieceBytes, lineBytes)) return false;
    if (FOpenEnd && FRest.isEmpty() && FLine.isEmpty() && piece->endsWith(u'\n')) piece->chop(1);
    return true;
}

bool TResponsePieces::NextPiece(QString* piece, qsizetype pieceBytes, qsizetype lineBytes)
{
    if (pieceBytes < 1) pieceBytes = 1;
    if (lineBytes < 4) lineBytes = 4;  // room for any one character
    for (;;) {
        if (!FLine.isEmpty()) {
            const qsizetype cut = PartCut(lineBytes);
            *piece = Decode(FLine.first(cut));
            FLine = FLine.sliced(cut);
            if (FLine.isEmpty()) *piece += u'\n';
            return true;
        }
        if (FRest.isEmpty()) return false;
        const qsizetype end = ShortLinesEnd(pieceBytes, lineBytes);
        if (end == 0) {
            TakeLongLine();
            continue;
        }
        bool removed = false;
        const QByteArray kept = StripBlankLineBytes(FRest.first(end), "\n", &removed);
        FRest = FRest.sliced(end);
        FRemoved = FRemoved || removed;
        if (kept.isEmpty()) continue;
        *piece = Decode(kept);
        return true;
    }
}

// The end of the lines at the front of the rest, from about pieceBytes of it, that are not longer
// than lineBytes: 0 when the first one is. The end is after a line break, never inside CR LF.
qsizetype TResponsePieces::ShortLinesEnd(qsizetype pieceBytes, qsizetype lineBytes) const
{
    const char* const base = FRest.data();
    const qsizetype size = FRest.size();
    qsizetype at = 0;
    while (at < size && at < pieceBytes) {
        const char* p = base + at;
        const qsizetype window = std::min(size - at, lineBytes + 1);
        const void* lf = std::memchr(p, '\n', size_t(window));
        const void* cr = std::memchr(p, '\r', size_t(lf ? static_cast<const char*>(lf) - p : window));
        const char* brk = static_cast<const char*>(cr ? cr : lf);
        if (!brk) return window <= lineBytes ? size : at;  // the last line, or a long one
        at = brk - base + 1;
        if (*brk == '\r' && at < size && base[at] == '\n') ++at;
    }
    return at;
}

// Takes the long line at the front of the rest into FLine, or drops it when it is blank.
void TResponsePieces::TakeLongLine()
{
    const char* const base = FRest.data();
    const qsizetype size = FRest.size();
    const void* lf = std::memchr(base, '\n', size_t(size));
    const qsizetype lfAt = lf ? static_cast<const char*>(lf) - base : size;
    const void* cr = std::memchr(base, '\r', size_t(lfAt));
    const qsizetype lineEnd = cr ? static_cast<const char*>(cr) - base : lfAt;
    qsizetype next = lineEnd;
    if (next < size) next += (base[next] == '\r' && next + 1 < size && base[next + 1] == '\n') ? 2 : 1;
    const QByteArrayView line = FRest.first(lineEnd);
    FRest = FRest.sliced(next);
    if (std::any_of(line.begin(), line.end(), [](char c) { return uchar(c) > 0x20; }))
        FLine = line;
    else
        FRemoved = true;
}

// Where the next part of the long line ends: after the last '>' or blank in its last quarter,
// else at lineBytes, moved back to the start of a character.
qsizetype TResponsePieces::PartCut(qsizetype lineBytes) const
{
    if (FLine.size() <= lineBytes) return FLine.size();
    const char* const base = FLine.data();
    for (qsizetype i = lineBytes - 1; i >= lineBytes * 3 / 4; --i)
        if (base[i] == '>' || base[i] == ' ' || base[i] == '\t') return i + 1;
    qsizetype cut = lineBytes;
    if (!FLatin1)
        while (cut > 1 && (uchar(base[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

QString TResponsePieces::Decode(QByteArrayView bytes) const
{
    if (FLatin1) return EightBitText(bytes);
    // A mark inside the text is a character like any other.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

TFilePlace ResponseFilePlace(const QString& fileName, qint64 shownLine, bool latin1)
{
    QFile file(fileName);
    if (shownLine < 1 || !RegularFileExists(fileName) || !file.open(QIODevice::ReadOnly)) return {};
    qint64 line = 1;
    qint64 kept = 0;
    qint64 characters = 0;  // on the current line
    bool blank = true;
    bool afterCr = false;
    QByteArray block;
    // The shown text ends at the first zero byte, and so does the file's text.
    for (bool end = false; !end;) {
        block = file.read(1 << 20);
        if (block.isEmpty()) break;
        for (const char c : block) {
            if (c == '\0') {
                end = true;
                break;
            }
            if (std::exchange(afterCr, false) && c == '\n') continue;
            if (c == '\r' || c == '\n') {
                if (!blank && ++kept == shownLine) return {line, 0};
                ++line;
                characters = 0;
                blank = true;
                afterCr = c == '\r';
                continue;
            }
            if (uchar(c) > 0x20) blank = false;
            if (latin1 || (uchar(c) & 0xC0) != 0x80) ++characters;
        }
    }
    if (file.error() != QFileDevice::NoError) return {};
    if (!blank && ++kept == shownLine) return {line, 0};
    if (shownLine == kept + 1) return {line, characters + 1};
    return {};
}
