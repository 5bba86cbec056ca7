#include "app/ResponseText.h"

#include "platform/TextFile.h"

#include <QStringDecoder>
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
        while (q < end && uchar(*q) <= 0x20 && *q != '\r' && *q != '\n')
            ++q;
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

} // namespace

TResponsePieces::TResponsePieces(QByteArrayView bytes)
{
    bytes = UpToZeroByte(bytes);
    FLatin1 = !bytes.isValidUtf8();
    if (!FLatin1 && bytes.startsWith(KByteOrderMark) && LoaderDropsByteOrderMark()) bytes = bytes.sliced(3);
    FRest = bytes;
}

bool TResponsePieces::Next(QString* piece, qsizetype pieceBytes, qsizetype lineBytes)
{
    if (pieceBytes < 1) pieceBytes = 1;
    if (lineBytes < 4) lineBytes = 4;  // room for any one character
    while (FKeptAt == FKept.size()) {
        if (FRest.isEmpty()) return false;
        // Blocks of the reply end after an LF, so a CR LF pair is never split.
        qsizetype cut = FRest.size();
        if (cut > pieceBytes) {
            const void* lf = std::memchr(FRest.data() + pieceBytes - 1, '\n', size_t(cut - pieceBytes + 1));
            if (lf) cut = static_cast<const char*>(lf) - FRest.data() + 1;
        }
        bool removed = false;
        FKept = StripBlankLineBytes(FRest.first(cut), "\n", &removed);
        FKeptAt = 0;
        FRest = FRest.sliced(cut);
        FRemoved = FRemoved || removed;
    }
    const qsizetype end = PartEnd(lineBytes);
    *piece = Decode(QByteArrayView(FKept).sliced(FKeptAt, end - FKeptAt));
    FKeptAt = end;
    if (FKeptAt == FKept.size()) {
        FKept = QByteArray();
        FKeptAt = 0;
    }
    return true;
}

// Where the next piece of FKept ends: after its whole lines up to a long one, or inside the long
// line that comes first.
qsizetype TResponsePieces::PartEnd(qsizetype lineBytes) const
{
    const char* const base = FKept.constData();
    const qsizetype size = FKept.size();
    qsizetype at = FKeptAt;
    while (at < size) {
        const void* lf = std::memchr(base + at, '\n', size_t(size - at));
        const qsizetype lineEnd = lf ? static_cast<const char*>(lf) - base : size;
        if (lineEnd - at <= lineBytes) {
            at = lf ? lineEnd + 1 : size;
            continue;
        }
        if (at > FKeptAt) return at;  // the long line comes in a piece of its own
        // Cut after the last '>' or blank in the part's last quarter, else at its end, and back to
        // the start of a character.
        qsizetype cut = at + lineBytes;
        for (qsizetype i = cut - 1; i >= at + lineBytes * 3 / 4; --i)
            if (base[i] == '>' || base[i] == ' ' || base[i] == '\t') {
                cut = i + 1;
                break;
            }
        if (!FLatin1)
            while (cut > at + 1 && (uchar(base[cut]) & 0xC0) == 0x80) --cut;
        return cut;
    }
    return size;
}

QString TResponsePieces::Decode(QByteArrayView bytes) const
{
    if (FLatin1) return QString::fromLatin1(bytes);
    // A mark inside the text is a character like any other.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}
