/*
 * Converts between bytes and characters through one table, built when first needed and only read
 * afterwards. DecodeText and DecodeFirstLine come here with bytes that are not valid UTF-8, and
 * AppendEncodedText brings the text back. Both directions share the table, so bytes turned into
 * text and back come out unchanged.
 */
#include "platform/core/CodePage.h"

#include <array>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

struct TCodePage {
    int Number = 28591;
    // Lets both conversions skip the tables, as character and byte value are then equal.
    bool Latin1 = true;
    std::array<char16_t, 256> Chars{};
    // The byte of each character up to U+FFFF that the page has, else -1.
    std::array<short, 65536> Bytes{};
};

const TCodePage& Page()
{
    static const TCodePage page = [] {
        TCodePage p;
        for (int b = 0; b < 256; ++b) p.Chars[size_t(b)] = char16_t(b);
#ifdef Q_OS_WIN
        const UINT acp = GetACP();
        CPINFO info{};
        if (acp != CP_UTF8 && GetCPInfo(acp, &info) && info.MaxCharSize == 1) {
            // Taken only when every byte has a character of its own that gives the byte back.
            std::array<char16_t, 256> chars{};
            bool whole = true;
            for (int b = 0; b < 256 && whole; ++b) {
                const char byte = char(b);
                wchar_t c = 0;
                char back = 0;
                BOOL defaulted = FALSE;
                whole = MultiByteToWideChar(acp, 0, &byte, 1, &c, 1) == 1 &&
                        WideCharToMultiByte(acp, WC_NO_BEST_FIT_CHARS, &c, 1, &back, 1, nullptr,
                                            &defaulted) == 1 &&
                        !defaulted && back == byte;
                // Collected aside, so that a page failing at byte 200, say, leaves the Latin-1
                // defaults in p whole.
                chars[size_t(b)] = char16_t(c);
            }
            if (whole) {
                p.Chars = chars;
                p.Number = int(acp);
                p.Latin1 = false;
            }
        }
#endif
        // Left at zero, an entry would claim byte 0 for its character.
        p.Bytes.fill(-1);
        for (int b = 0; b < 256; ++b) p.Bytes[p.Chars[size_t(b)]] = short(b);
        return p;
    }();
    return page;
}

}  // namespace

QString EightBitText(QByteArrayView bytes)
{
    const TCodePage& page = Page();
    if (page.Latin1) return QString::fromLatin1(bytes.data(), bytes.size());
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    // Without uchar, a signed char would turn byte 0x80 into -128.
    for (qsizetype i = 0; i < bytes.size(); ++i) out[i] = QChar(page.Chars[uchar(bytes[i])]);
    return text;
}

void AppendEightBit(QByteArray* out, QStringView text)
{
    const TCodePage& page = Page();
    // Runs of the page's characters and runs of the others; a pair of surrogates stays one
    // character of UTF-8.
    const qsizetype n = text.size();
    // Either run may be empty but not both, so i advances each round. With Latin-1, "é€" gives E9
    // from the first run and E2 82 AC from the second.
    for (qsizetype i = 0; i < n;) {
        qsizetype j = i;
        if (page.Latin1) {
            while (j < n && text[j].unicode() <= 0xFF) ++j;
            if (j > i) out->append(text.mid(i, j - i).toLatin1());
        } else {
            while (j < n && page.Bytes[text[j].unicode()] >= 0) {
                out->append(char(page.Bytes[text[j].unicode()]));
                ++j;
            }
        }
        i = j;
        while (j < n && (page.Latin1 ? text[j].unicode() > 0xFF : page.Bytes[text[j].unicode()] < 0)) ++j;
        if (j > i) out->append(text.mid(i, j - i).toUtf8());
        i = j;
    }
}

int EightBitCodePage()
{
    // Stays 28591 when the system's page was turned down, matching the table in use.
    return Page().Number;
}
