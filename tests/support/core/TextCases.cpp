/*
 * Makes inputs for tests of text and line handling, and small reference versions of the line rules
 * to compare results with. The generators yield whole ranges of characters, hand-picked ones, or
 * pseudo-random mixes that depend only on a seed, so a failing case can be made again from its
 * name. The reference functions build on one rule: CR LF, a lone CR and a lone LF each end a line.
 * The list of cases at the end joins the generators with a few fixed byte strings.
 */
#include "tests/support/core/TextCases.h"

#include <algorithm>
#include <random>

QString EveryCodePoint(int perLine)
{
    static const char* const breaks[] = {"\r\n", "\n", "\r"};
    QString text;
    text.reserve(0x110000 * 2);
    int inLine = 0;
    int nextBreak = 0;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        // Breaks come only from the table, and surrogates are no characters of their own, so both
        // are left out; with zero skipped too, 1,112,061 characters remain.
        if (c == '\r' || c == '\n' || (c >= 0xD800 && c <= 0xDFFF)) continue;
        text.append(QString::fromUcs4(&c, 1));
        if (++inLine == perLine) {
            text.append(QLatin1String(breaks[nextBreak++ % 3]));
            inLine = 0;
        }
    }
    return text;
}

QString TrickyCharacters()
{
    static const char32_t chars[] = {0x00A0, 0x2028, 0x2029, 0xFDD0,  0xFDD1,   0xFDEF,  0xFFFC, 0xFFFD,
                                     0xFEFF, 0xFFFE, 0xFFFF, 0x0085,  0x000B,   0x000C,  0x0009, 0x001F,
                                     0x007F, 0x00AD, 0x200B, 0x1FFFE, 0x10FFFF, 0x1F600, 0x00FF, 0x00E9};
    return QString::fromUcs4(chars, std::size(chars));
}

QString RandomText(std::uint32_t seed, int length)
{
    // The standard fixes this generator's output, and plain remainders are used instead of library
    // distributions, whose results may differ between implementations.
    std::mt19937 random(seed);
    const QList<uint> tricky = TrickyCharacters().toUcs4();
    QString text;
    // The length counts UTF-16 units and is a minimum: a three-unit break added at length - 1 ends
    // at length + 2.
    while (text.size() < length) {
        const unsigned pick = random() % 10;
        if (pick < 3) {
            const char32_t c = tricky[random() % tricky.size()];
            text.append(QString::fromUcs4(&c, 1));
        } else if (pick < 6) {
            static const char* const breaks[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n"};
            text.append(QLatin1String(breaks[random() % 5]));
        } else if (pick < 8) {
            text.append(QChar(char16_t(0x20 + random() % 0x5F)));
        } else {
            char32_t c = 1 + random() % 0x10FFFF;
            // Moves a surrogate into the 0x800 values just below the range: 0xD800 becomes 0xD000
            // and 0xDFFF becomes 0xD7FF.
            if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;
            text.append(QString::fromUcs4(&c, 1));
        }
    }
    return text;
}

// The length must be at least 1, because the last step takes a remainder by the size. No zero byte
// is produced.
QByteArray RandomNonUtf8(std::uint32_t seed, int length)
{
    std::mt19937 random(seed);
    QByteArray bytes;
    bytes.reserve(length + 1);
    while (bytes.size() < length) {
        const unsigned pick = random() % 8;
        if (pick == 0)
            bytes.append('\r');
        else if (pick == 1)
            bytes.append('\n');
        else
            bytes.append(char(1 + random() % 255));
    }
    // 0xFF is never part of UTF-8, wherever it stands.
    bytes[int(random() % bytes.size())] = char(0xFF);
    return bytes;
}

// Each break becomes CR LF and a pair counts once: "a\r\r\nb\n" gives "a\r\n\r\nb\r\n", as the
// first CR has no LF behind it and the second one has.
template <class Text, class Unit> Text CrLf(const Text& text)
{
    Text out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == Unit('\r')) {
            if (i + 1 < text.size() && text[i + 1] == Unit('\n')) ++i;
            out.append(Unit('\r'));
            out.append(Unit('\n'));
        } else if (text[i] == Unit('\n')) {
            out.append(Unit('\r'));
            out.append(Unit('\n'));
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

QString CrLfLines(const QString& text)
{
    return CrLf<QString, QChar>(text);
}
QByteArray CrLfLines(const QByteArray& bytes)
{
    return CrLf<QByteArray, char>(bytes);
}

QByteArray BeforeZero(const QByteArray& bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

QByteArray FirstLineBytes(const QByteArray& bytes)
{
    qsizetype end = 0;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != '\0') ++end;
    return bytes.left(end);
}

QByteArray WithoutBlankLines(const QByteArray& bytes)
{
    QByteArray out;
    for (const QByteArray& line : CrLfLines(BeforeZero(bytes)).split('\n')) {
        // After the split a CR is left at the end of each piece but the last, which had no break
        // behind it.
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        // An empty piece counts as blank too. Without the cast, bytes from 0x80 up would be
        // negative where char is signed, and would pass for blanks.
        const bool blank = std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) <= 0x20; });
        if (!blank) out += text + "\r\n";
    }
    return out;
}

QList<TByteCase> EveryKindOfBytes()
{
    QList<TByteCase> cases;
    cases.append({QStringLiteral("every code point"), EveryCodePoint().toUtf8()});
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        cases.append({QStringLiteral("text %1").arg(seed), RandomText(seed, 4000).toUtf8()});
        cases.append({QStringLiteral("bytes %1").arg(seed), RandomNonUtf8(seed, 4000)});
    }
    cases.append({QStringLiteral("breaks"), "a\rb\nc\r\nd\n\re\r\r\nf\r\n\r\n"});
    cases.append({QStringLiteral("zero byte"), QByteArray("<a>\xe9\r\n\0<b>\r\n", 11)});
    // The literal is split after \xa0 because a hex escape takes in all hex digits that follow,
    // here the zeros of the number.
    cases.append({QStringLiteral("Windows-1252"), "<price>1\xa0"
                                                  "000</price>\r\n<a>\x80\x9f</a>"});
    cases.append({QStringLiteral("separators"), "<a>x\xe2\x80\xa8y\xe2\x80\xa9z\xef\xb7\x90</a>\r\n"});
    return cases;
}
