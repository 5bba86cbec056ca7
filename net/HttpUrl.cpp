#include "net/HttpUrl.h"

#include "platform/core/CodePage.h"

#include <QStringList>

namespace {

const QString KSchemeSeparator = QStringLiteral("://");

QString WithSlashes(QString url)
{
    url.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return url;
}

bool EndsAuthority(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#');
}

// Index just past the authority that starts at from.
qsizetype AuthorityEnd(const QString& url, qsizetype from)
{
    qsizetype end = from;
    while (end < url.size() && !EndsAuthority(url.at(end))) ++end;
    return end;
}

// A scheme separator counts only before the first "/", "?" or "#", so "/x?u=http://y" is relative.
qsizetype SchemeSeparator(const QString& url)
{
    const qsizetype sep = url.indexOf(KSchemeSeparator);
    if (sep < 0) return -1;
    // The scan ends before the separator itself, so its own two slashes do not count against it.
    for (qsizetype i = 0; i < sep; ++i)
        if (EndsAuthority(url.at(i))) return -1;
    return sep;
}

// Removes "." and ".." segments from a path that starts with "/".
QString RemoveDotSegments(const QString& path)
{
    // The empty text before the leading "/" becomes segment 0, so the loop starts at 1. Other
    // empty segments are kept like names: "/a//b" is unchanged, and "/a/" keeps its last slash
    // through an empty final segment.
    const QStringList segments = path.split(QLatin1Char('/'));
    QStringList kept;
    bool trailingSlash = false;
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QString& segment = segments.at(i);
        trailingSlash = false;
        if (segment == QLatin1String(".")) {
            trailingSlash = true;
        } else if (segment == QLatin1String("..")) {
            // A ".." with nothing left to remove is dropped, so "/../x" becomes "/x" and the path
            // cannot climb above the root.
            if (!kept.isEmpty()) kept.removeLast();
            trailingSlash = true;
        } else {
            kept.append(segment);
        }
    }
    QString result = QLatin1Char('/') + kept.join(QLatin1Char('/'));
    // A final "." or ".." names a directory: "/a/b/.." leaves "a" and becomes "/a/". For "/.."
    // nothing is left, the result is already "/", and no second slash is added.
    if (trailingSlash && !result.endsWith(QLatin1Char('/'))) result += QLatin1Char('/');
    return result;
}

// Dot segments are removed from the path only; the query and fragment keep their text.
QString NormalizeReference(const QString& reference)
{
    // The cut comes first so that dots in a query are not read as segments: "/a/../b?p=../c"
    // becomes "/b?p=../c".
    qsizetype pathEnd = 0;
    while (pathEnd < reference.size() && reference.at(pathEnd) != QLatin1Char('?') &&
           reference.at(pathEnd) != QLatin1Char('#'))
        ++pathEnd;
    return RemoveDotSegments(reference.left(pathEnd)) + reference.mid(pathEnd);
}

// Only the ASCII digits pass. This is stricter than toUInt, which also takes a leading "+" and
// surrounding blanks, so callers test the text as well as the number.
bool IsDecimal(const QString& text)
{
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// A half-open range of positions: Begin is the first character, End is one past the last. With
// both at -1 no position falls inside it.
struct TSpan {
    qsizetype Begin = -1;
    qsizetype End = -1;
};

// Where the password of a URL text stands, on the slash form u; an empty span when it has none.
// A password holding "/", "?" or "#" ends the authority early: an "@" further on, after a ":" in
// the authority, then still marks one, unless the text after the ":" is a port number and a query
// or fragment comes before the "@" (an address in a query, as in "http://h:8080/x?to=a@b").
TSpan PasswordSpan(const QString& u)
{
    // A text without a scheme is taken as starting with its authority, so that it too is masked.
    const qsizetype sep = u.indexOf(KSchemeSeparator);
    const qsizetype start = sep >= 0 ? sep + KSchemeSeparator.size() : 0;
    const qsizetype end = AuthorityEnd(u, start);
    const qsizetype colon = u.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon >= end) return {};
    qsizetype at = u.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < start) {
        at = u.lastIndexOf(QLatin1Char('@'));
        if (at < end) return {};
        const QString port = u.mid(colon + 1, end - colon - 1);
        const QStringView between = QStringView(u).mid(end, at - end);
        if (IsDecimal(port) && port.size() <= 5 &&
            (between.contains(QLatin1Char('?')) || between.contains(QLatin1Char('#'))))
            return {};
    }
    if (colon >= at || colon + 1 == at) return {};
    return {colon + 1, at};
}

}  // namespace

QString THttpUrl::HostHeader() const
{
    if (Port.isEmpty() || Port == (Tls ? QLatin1String("443") : QLatin1String("80"))) return Host;
    return Host + QLatin1Char(':') + Port;
}

// "[::1]" becomes "::1"; a host without both brackets is returned as it stands.
QString THttpUrl::ConnectHost() const
{
    if (Host.size() >= 2 && Host.startsWith(QLatin1Char('[')) && Host.endsWith(QLatin1Char(']')))
        return Host.mid(1, Host.size() - 2);
    return Host;
}

bool ParseHttpUrl(const QString& url, THttpUrl* result, QString* error)
{
    *result = THttpUrl();
    error->clear();
    const QString u = WithSlashes(url);
    if (u.contains(QLatin1Char('\r')) || u.contains(QLatin1Char('\n')) || u.contains(QChar(0))) {
        *error = QStringLiteral("Invalid character in URL");
        return false;
    }
    const qsizetype sep = u.indexOf(KSchemeSeparator);
    if (sep < 0) {
        *error = QStringLiteral("Unknown Protocol");
        return false;
    }
    result->Protocol = u.left(sep);
    const qsizetype authorityStart = sep + KSchemeSeparator.size();
    const qsizetype authorityEnd = AuthorityEnd(u, authorityStart);
    const QString authority = u.mid(authorityStart, authorityEnd - authorityStart);

    // The last "@" ends the user information, so a password may itself hold an "@".
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    const QString hostPort = at < 0 ? authority : authority.mid(at + 1);
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
        result->User = colon < 0 ? userInfo : userInfo.left(colon);
        if (colon >= 0 && !result->User.isEmpty()) result->Password = userInfo.mid(colon + 1);
    }

    qsizetype portColon = -1;
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        if (close >= 0 && close + 1 < hostPort.size() && hostPort.at(close + 1) == QLatin1Char(':'))
            portColon = close + 1;
    } else {
        portColon = hostPort.indexOf(QLatin1Char(':'));
    }
    result->Host = portColon < 0 ? hostPort : hostPort.left(portColon);
    result->Port = portColon < 0 ? QString() : hostPort.mid(portColon + 1);

    const QString scheme = result->Protocol.toLower();
    result->Tls = scheme == QLatin1String("https");
    if (result->Tls) result->PortNumber = 443;
    if (scheme != QLatin1String("http") && !result->Tls && result->Port.isEmpty()) {
        *error = QStringLiteral("Unknown Protocol");
        return false;
    }
    if (result->Host.isEmpty()) return false;  // the empty text is the error
    if (!result->Port.isEmpty()) {
        const uint number = result->Port.toUInt();
        if (!IsDecimal(result->Port) || result->Port.size() > 5 || number == 0 || number > 65535) {
            // What reads as a port may be the start of a password that holds a "/".
            const TSpan password = PasswordSpan(u);
            const qsizetype portAt = authorityStart + (at < 0 ? 0 : at + 1) + portColon + 1;
            const bool secret = password.Begin <= portAt && portAt < password.End;
            *error =
                QStringLiteral("Invalid port number: ") + (secret ? QStringLiteral("***") : result->Port);
            return false;
        }
        result->PortNumber = quint16(number);
    }

    QString target = u.mid(authorityEnd);
    const qsizetype hash = target.indexOf(QLatin1Char('#'));
    if (hash >= 0) target.truncate(hash);
    if (!target.startsWith(QLatin1Char('/'))) target.prepend(QLatin1Char('/'));
    result->Target = target;
    return true;
}

// The location comes back exactly as passed in when it is absolute or when base has no scheme to
// build on. Every other result is put together from the slash forms. The base's fragment is never
// carried over.
QString ResolveHttpLocation(const QString& base, const QString& location)
{
    const QString loc = WithSlashes(location);
    if (SchemeSeparator(loc) >= 0) return location;
    const QString b = WithSlashes(base);
    const qsizetype sep = SchemeSeparator(b);
    if (sep < 0) return location;
    const qsizetype authorityEnd = AuthorityEnd(b, sep + KSchemeSeparator.size());
    const QString schemeAndAuthority = b.left(authorityEnd);
    QString pathAndQuery = b.mid(authorityEnd);
    const qsizetype hash = pathAndQuery.indexOf(QLatin1Char('#'));
    if (hash >= 0) pathAndQuery.truncate(hash);
    const qsizetype query = pathAndQuery.indexOf(QLatin1Char('?'));
    // The query is split off before the last "/" is looked for, because a slash inside the query
    // would otherwise be taken for a directory.
    const QString path = query < 0 ? pathAndQuery : pathAndQuery.left(query);

    // Must be tested before the single "/" below, which would also match. Keeping sep + 1
    // characters leaves "http:" in front of "//host/x".
    if (loc.startsWith(QLatin1String("//"))) return b.left(sep + 1) + loc;
    if (loc.isEmpty()) return schemeAndAuthority + pathAndQuery;
    if (loc.startsWith(QLatin1Char('#'))) return schemeAndAuthority + pathAndQuery + loc;
    // The new query replaces the base's query but keeps its path; with no path a "/" has to
    // separate the authority from it.
    if (loc.startsWith(QLatin1Char('?')))
        return schemeAndAuthority + (path.isEmpty() ? QStringLiteral("/") : path) + loc;
    if (loc.startsWith(QLatin1Char('/'))) return schemeAndAuthority + NormalizeReference(loc);
    const qsizetype lastSlash = path.lastIndexOf(QLatin1Char('/'));
    // The last path segment is replaced, not extended: base path "/a/b" with "../x" gives
    // "/a/../x", which is reduced to "/x".
    const QString directory = lastSlash < 0 ? QStringLiteral("/") : path.left(lastSlash + 1);
    return schemeAndAuthority + NormalizeReference(directory + loc);
}

QString MaskUrlPassword(const QString& url)
{
    // Positions are found on the slash form; the characters shown stay as typed.
    const TSpan password = PasswordSpan(WithSlashes(url));
    if (password.Begin < 0) return url;
    // The mask has the same length whatever it covers, so it does not tell how long the password
    // is.
    return url.left(password.Begin) + QStringLiteral("***") + url.mid(password.End);
}

QByteArray HttpUrlBytes(const QString& text, bool latin1)
{
    if (!latin1) return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size());
    AppendEightBit(&bytes, text);
    return bytes;
}

QByteArray LocationTarget(const QByteArray& location)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray target;
    target.reserve(location.size());
    for (const char ch : location) {
        // A plain char may be signed; without the cast, bytes from 0x80 up could compare as
        // negative and be escaped as control characters.
        const uchar c = uchar(ch);
        if ((c <= 0x20 && c != '\r' && c != 0) || c == 0x7F) {
            target += '%';
            // The two halves of the byte become two hex digits, so a blank, 0x20, turns into
            // "%20". A "%" already present is copied as it is, so existing escapes are not encoded
            // twice.
            target += hex[c >> 4];
            target += hex[c & 0xF];
        } else {
            target += ch;
        }
    }
    return target;
}
