#pragma once
// Whole-file text load and save. Reading cuts the text at the first zero byte and turns every
// lone CR and lone LF into CR LF. Text is decoded as UTF-8 when the bytes are valid UTF-8, else
// one byte per character; saving encodes it back the same way. Saves replace the file in one step,
// so a failed or interrupted save leaves the earlier file whole.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct TLoadedText {
    QString Text;
    bool Latin1 = false;  // decoded one byte per character
};

// The bytes cut at the first zero byte, with lone CR and lone LF made CR LF.
QByteArray NormalizeTextBytes(QByteArrayView bytes);
TLoadedText DecodeText(QByteArrayView bytes);
// Characters up to U+00FF as one byte each when latin1, anything beyond as UTF-8.
QByteArray EncodeText(QStringView text, bool latin1);
// The same, appended to out.
void AppendEncodedText(QByteArray* out, QStringView text, bool latin1);

// Throws EFileError "Cannot open file NAME".
QByteArray ReadFileBytes(const QString& fileName);
TLoadedText LoadTextFile(const QString& fileName);
// Throws EFileError "Cannot create file NAME".
void WriteFileBytes(const QString& fileName, QByteArrayView bytes);
void SaveTextFile(const QString& fileName, const QString& text, bool latin1);

// The first line of a text (up to the first CR or LF), cut after maxChars characters.
QString FirstLine(const QString& text, int maxChars = 4096);
