#include "platform/TextFile.h"

#include "platform/Exception.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

QByteArray NormalizeTextBytes(QByteArrayView bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes = bytes.first(nul);
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        // Copy the run up to the next break in one block.
        const char* q = p;
        while (q < end && *q != '\r' && *q != '\n') ++q;
        out.append(p, q - p);
        if (q == end) break;
        out.append("\r\n", 2);
        p = (*q == '\r' && q + 1 < end && q[1] == '\n') ? q + 2 : q + 1;
    }
    return out;
}

TLoadedText DecodeText(QByteArrayView bytes)
{
    // A leading byte order mark stays a character, so it is written back as it was read.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return {text, false};
    return {QString::fromLatin1(bytes.data(), bytes.size()), true};
}

QByteArray EncodeText(QStringView text, bool latin1)
{
    QByteArray out;
    out.reserve(text.size());
    AppendEncodedText(&out, text, latin1);
    return out;
}

void AppendEncodedText(QByteArray* out, QStringView text, bool latin1)
{
    if (!latin1) {
        out->append(text.toUtf8());
        return;
    }
    // Runs of one-byte characters and runs of the others; a character the user typed beyond one
    // byte goes out as UTF-8.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        qsizetype j = i;
        while (j < n && text[j].unicode() <= 0xFF) ++j;
        if (j > i) out->append(text.mid(i, j - i).toLatin1());
        i = j;
        while (j < n && text[j].unicode() > 0xFF) ++j;
        if (j > i) out->append(text.mid(i, j - i).toUtf8());
        i = j;
    }
}

QByteArray ReadFileBytes(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) throw EFileError(QStringLiteral("Cannot open file ") + fileName);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw EFileError(QStringLiteral("Cannot open file ") + fileName);
    return bytes;
}

TLoadedText LoadTextFile(const QString& fileName) { return DecodeText(NormalizeTextBytes(ReadFileBytes(fileName))); }

void WriteFileBytes(const QString& fileName, QByteArrayView bytes)
{
    QSaveFile file(fileName);
    const auto fail = [&] { return EFileError(QStringLiteral("Cannot create file ") + fileName); };
    if (!file.open(QIODevice::WriteOnly)) throw fail();
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        file.cancelWriting();
        throw fail();
    }
    if (!file.commit()) throw fail();
}

void SaveTextFile(const QString& fileName, const QString& text, bool latin1)
{
    WriteFileBytes(fileName, EncodeText(text, latin1));
}

QString FirstLine(const QString& text, int maxChars)
{
    qsizetype end = 0;
    while (end < text.size() && end < maxChars && text[end] != u'\r' && text[end] != u'\n') ++end;
    return text.left(end);
}
