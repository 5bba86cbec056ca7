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

bool TResponsePieces::Next(QString* piece, qsizetype pieceBytes)
{
    if (FRest.isEmpty()) return false;
    // Pieces end after an LF, so a CR LF pair is never split and every piece is whole UTF-8.
    qsizetype cut = FRest.size();
    if (pieceBytes < 1) pieceBytes = 1;
    if (cut > pieceBytes) {
        const void* lf = std::memchr(FRest.data() + pieceBytes - 1, '\n', size_t(cut - pieceBytes + 1));
        if (lf) cut = static_cast<const char*>(lf) - FRest.data() + 1;
    }
    bool removed = false;
    const QByteArray kept = StripBlankLineBytes(FRest.first(cut), "\n", &removed);
    FRest = FRest.sliced(cut);
    FRemoved = FRemoved || removed;
    if (FLatin1) {
        *piece = QString::fromLatin1(kept);
    } else {
        // A mark inside the text is a character like any other.
        QStringDecoder utf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        *piece = utf8.decode(kept);
    }
    return true;
}
