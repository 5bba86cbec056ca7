/*
 * Checks a slot's header text line by line and gives either the encoded lines or a refusal at the
 * first faulty one. CheckRequestHeaders splits the text and puts each line that is not blank
 * through three tests: its form, whether the post sets that header itself, and whether a header
 * sent once is repeated. The order matters, since the later tests take the name up to a colon that
 * the first has proved to be there. The overload with a URL only works out whether that URL names
 * a user.
 */
#include "slots/RequestHeaders.h"

#include "net/HttpMessage.h"
#include "net/HttpUrl.h"
#include "platform/core/TextFile.h"

#include <QHash>
#include <algorithm>
#include <iterator>

namespace {

const QString KTokenMarks = QStringLiteral("!#$%&'*+-.^_`|~");

// A name is a token: letters, digits and the marks above.
bool IsTokenChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           KTokenMarks.contains(c);
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString CodePoint(char32_t u)
{
    // Pads to at least four hex digits: 0xE9 gives U+00E9, while a longer code such as U+1F600
    // keeps its five.
    return QStringLiteral("U+") + QStringLiteral("%1").arg(uint(u), 4, 16, QLatin1Char('0')).toUpper();
}

// The character at i as a reader can tell it: a mark in quotes, else its code point.
QString Shown(QStringView line, qsizetype i)
{
    const QChar c = line[i];
    if (c == u' ') return QStringLiteral("a blank");
    if (c == u'\t') return QStringLiteral("a tab");
    if (c.unicode() > 0x20 && c.unicode() < 0x7F) return u'"' + QString(c) + u'"';
    // A surrogate pair is one character to the reader, so both halves are joined; a lone half is
    // shown by its own code.
    if (c.isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate())
        return CodePoint(QChar::surrogateToUcs4(c, line[i + 1]));
    return CodePoint(c.unicode());
}

QString ControlName(char16_t u)
{
    // CheckRequestHeaders splits at CR and LF, so those two cases serve a caller that hands
    // HeaderLineFault a line directly.
    switch (u) {
    case 0x00:
        return QStringLiteral("a NUL character (U+0000)");
    case 0x0A:
        return QStringLiteral("a line feed (LF)");
    case 0x0D:
        return QStringLiteral("a carriage return (CR)");
    default:
        return QStringLiteral("the control character ") + CodePoint(u);
    }
}

bool IsBlankLine(QStringView line)
{
    // An empty line is blank as well, which lets HeaderLineFault read line[0] afterwards.
    for (QChar c : line)
        if (!IsBlank(c)) return false;
    return true;
}

bool Named(QStringView name, const char* header)
{
    return name.compare(QLatin1String(header), Qt::CaseInsensitive) == 0;
}

// Why the exchange cannot take the named header from the slot; empty when it can.
QString OwnedFault(QStringView name, bool urlNamesUser)
{
    const QString as = QStringLiteral("names ") + name.toString();
    if (Named(name, "Host"))
        return as + QStringLiteral(", which the post sets itself from the URL; remove the line.");
    if (Named(name, "Content-Length"))
        return as + QStringLiteral(", which the post sets itself from the request's size; remove the line.");
    if (Named(name, "Transfer-Encoding"))
        return as + QStringLiteral(", but the post sends its body with a Content-Length; remove the line.");
    if (urlNamesUser && Named(name, "Authorization"))
        return as +
               QStringLiteral(", but the post already sends one from the user name in the URL; remove the "
                              "line or the user name and password from the URL.");
    return QString();
}

// Headers that the head carries once: those a line replaces in place, and the Cookie.
bool SentOnce(QStringView name)
{
    if (Named(name, "Cookie")) return true;
    return std::any_of(std::begin(KHttpReplaceableHeaders), std::end(KHttpReplaceableHeaders),
                       [&](const char* header) { return Named(name, header); });
}

}  // namespace

QString HeaderLineFault(QStringView line)
{
    if (IsBlankLine(line)) return QString();
    if (IsBlank(line[0]))
        return QStringLiteral("begins with a blank, as the folded continuation of the line before would; "
                              "write each header on one line.");
    // Tabs may stand inside a line. This runs before the name test, so that a control character in
    // a name is reported as one.
    for (QChar c : line)
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F)
            return QStringLiteral("holds ") + ControlName(c.unicode()) +
                   QStringLiteral(", which a header line cannot carry.");
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0) return QStringLiteral("has no colon; a header line reads \"Name: value\".");
    if (colon == 0) return QStringLiteral("has no name before its colon.");
    // A blank before the colon fails too: "Accept : x" is refused for "a blank" in its name.
    for (qsizetype i = 0; i < colon; ++i)
        if (!IsTokenChar(line[i]))
            return QStringLiteral("has a name with ") + Shown(line, i) +
                   QStringLiteral(" in it; a header name is made of letters, digits and ") + KTokenMarks +
                   QStringLiteral(" only.");
    return QString();
}

THeaderCheck CheckRequestHeaders(QStringView text, bool latin1, bool urlNamesUser)
{
    THeaderCheck check;
    QHash<QString, int> onceSeen;  // lower-case name -> its line
    const auto refuse = [&](int number, const QString& fault) {
        // Lines accepted earlier are dropped, so a refused text never leaves a partial list to
        // send.
        check.Lines.clear();
        check.Error = QStringLiteral("Request header line %1 ").arg(number) + fault;
        check.ErrorLine = number;
        return check;
    };
    int number = 0;
    // When the text ends in a break, at equals the size once more and gives a last empty line,
    // which is skipped; at then passes the size and the loop ends.
    for (qsizetype at = 0; at <= text.size();) {
        qsizetype end = at;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        const QStringView line = text.sliced(at, end - at);
        ++number;
        // CR LF is one break: taken as two, it would shift the line numbers in the errors.
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
        at = end + 1;
        if (IsBlankLine(line)) continue;
        const QString fault = HeaderLineFault(line);
        if (!fault.isEmpty()) return refuse(number, fault);
        const QStringView name = line.first(line.indexOf(u':'));
        const QString owned = OwnedFault(name, urlNamesUser);
        if (!owned.isEmpty()) return refuse(number, owned);
        if (SentOnce(name)) {
            const QString key = name.toString().toLower();
            if (onceSeen.contains(key))
                return refuse(number,
                              QStringLiteral("names %1 again (as line %2 does); it is sent only once.")
                                  .arg(name.toString())
                                  .arg(onceSeen.value(key)));
            onceSeen.insert(key, number);
        }
        check.Lines.append(EncodeText(line, latin1));
    }
    return check;
}

THeaderCheck CheckRequestHeaders(QStringView text, bool latin1, const QString& url)
{
    THttpUrl parsed;
    QString error;
    // The user is looked at only after a successful parse.
    const bool namesUser = ParseHttpUrl(url, &parsed, &error) && !parsed.User.isEmpty();
    return CheckRequestHeaders(text, latin1, namesUser);
}
