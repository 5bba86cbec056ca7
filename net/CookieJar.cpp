/*
 * Turns Set-Cookie values into stored cookies and answers later requests with the Cookie value
 * that fits them. Storing splits the text into a name-value pair and attributes, settles expiry,
 * domain and path, then adds, replaces or removes one entry of the shared list. Building the
 * header filters that list through the same host canonicalisation and domain match used on
 * storing, so both sides compare names in one form. The clock is the caller's: both directions
 * take the current time as an argument and nothing here reads it.
 */
#include "net/CookieJar.h"

#include <QDateTime>
#include <QUrl>
#include <algorithm>

namespace {

// A Max-Age beyond any date ends here; one of zero or less means the earliest date there is.
constexpr qint64 KLatestExpiry = 253402300799;    // 9999-12-31 23:59:59 UTC
constexpr qint64 KEarliestExpiry = -11644473600;  // 1601-01-01 00:00:00 UTC

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

QByteArray Trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && IsSpace(text.front())) text = text.sliced(1);
    while (!text.isEmpty() && IsSpace(text.back())) text.chop(1);
    return text.toByteArray();
}

bool IsDateDelimiter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // The ranges leave out the digits and the colon (0x3A), so "10:18:14" stays one token while
    // "09-Jun-21" splits into three.
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}

// Leading digits of token, between min and max of them, followed by nothing or a non-digit.
std::optional<int> LeadingNumber(QByteArrayView token, int minDigits, int maxDigits, qsizetype* end = nullptr)
{
    // Counts the whole run of digits before checking the bounds, so "2021" with a maximum of 2
    // gives none rather than 20. That keeps a four-digit year from being taken as the day.
    qsizetype n = 0;
    while (n < token.size() && IsDigit(token[n])) ++n;
    if (n < minDigits || n > maxDigits) return std::nullopt;
    if (end) *end = n;
    return token.first(n).toInt();
}

// hh:mm:ss, each one or two digits, followed by nothing or a non-digit.
bool ParseTime(QByteArrayView token, int* hour, int* minute, int* second)
{
    int* parts[] = {hour, minute, second};
    qsizetype at = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at >= token.size() || token[at] != ':') return false;
            ++at;
        }
        qsizetype length = 0;
        // A failed parse may already have written some of the outputs: "09" sets the hour and then
        // fails for want of a colon. The caller therefore relies on the return value, and a later
        // success overwrites all three.
        const std::optional<int> value = LeadingNumber(token.sliced(at), 1, 2, &length);
        if (!value) return false;
        *parts[i] = *value;
        at += length;
    }
    return true;
}

int MonthOf(QByteArrayView token)
{
    static const char* const KMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3) return 0;
    for (int i = 0; i < 12; ++i)
        if (token.first(3).compare(KMonths[i], Qt::CaseInsensitive) == 0) return i + 1;
    return 0;
}

// The name as cookies compare it: lower case, a name beyond ASCII in its IDNA form. Empty when
// there is none.
QString CanonicalHost(const QString& host)
{
    for (const QChar c : host)
        if (c.unicode() >= 0x80) return QString::fromLatin1(QUrl::toAce(host));
    return host.toLower();
}

bool IsAddress(const QString& host)
{
    if (host.contains(u':')) return true;  // IPv6
    for (const QChar c : host)
        if (!c.isDigit() && c != u'.') return false;
    return !host.isEmpty();
}

bool DomainMatches(const QString& host, const QString& domain)
{
    if (host == domain) return true;
    return !IsAddress(host) && host.size() > domain.size() && host.endsWith(domain) &&
           host.at(host.size() - domain.size() - 1) == u'.';
}

bool PathMatches(const QByteArray& requestPath, const QByteArray& cookiePath)
{
    if (requestPath == cookiePath) return true;
    // A cookie path of "/foo" covers "/foo/bar" but not "/foobar". Reading the character after the
    // prefix stays in range, since equal paths have returned above and a longer one must follow.
    return requestPath.startsWith(cookiePath) &&
           (cookiePath.endsWith('/') || requestPath.at(cookiePath.size()) == '/');
}

QByteArray DefaultPath(const QByteArray& requestPath)
{
    if (!requestPath.startsWith('/')) return "/";
    // Everything up to the last slash, without it: "/a/b" gives "/a", while "/a" gives "/".
    const qsizetype slash = requestPath.lastIndexOf('/');
    return slash == 0 ? QByteArray("/") : requestPath.first(slash);
}

}  // namespace

std::optional<qint64> ParseCookieDate(const QByteArray& text)
{
    std::optional<int> day, month, year;
    bool haveTime = false;
    int hour = 0, minute = 0, second = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsDateDelimiter(text[at])) ++at;
        qsizetype end = at;
        while (end < text.size() && !IsDateDelimiter(text[end])) ++end;
        const QByteArrayView token = QByteArrayView(text).sliced(at, end - at);
        at = end;
        if (token.isEmpty()) continue;
        // Each token is the first of the parts still missing that it can be.
        if (!haveTime && ParseTime(token, &hour, &minute, &second))
            haveTime = true;
        else if (!day && LeadingNumber(token, 1, 2))
            day = LeadingNumber(token, 1, 2);
        else if (!month && MonthOf(token) != 0)
            month = MonthOf(token);
        else if (!year && LeadingNumber(token, 2, 4))
            year = LeadingNumber(token, 2, 4);
    }
    if (!haveTime || !day || !month || !year) return std::nullopt;
    int y = *year;
    // 94 becomes 1994 and 21 becomes 2021. The first adjustment yields at least 1970, so the
    // second cannot apply to its result; a three-digit year stays as it is and fails the 1601
    // bound.
    if (y >= 70 && y <= 99) y += 1900;
    if (y >= 0 && y <= 69) y += 2000;
    if (y < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const QDate date(y, *month, *day);
    if (!date.isValid()) return std::nullopt;  // such as the 31st of April
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
}

void TCookieJar::Store(const QByteArray& setCookie, const QString& host, const QByteArray& path, qint64 now)
{
    // A line break would split the next request's Cookie line and a zero byte end it early.
    for (const char c : setCookie)
        if (c == '\r' || c == '\n' || c == '\0') return;
    // Splitting gives at least one part even for empty text, so taking the first is valid; empty
    // text then ends at the missing "=".
    const QList<QByteArray> parts = setCookie.split(';');
    const QByteArray& pair = parts.first();
    const qsizetype equals = pair.indexOf('=');
    if (equals < 0) return;
    TCookie cookie;
    cookie.Name = Trimmed(QByteArrayView(pair).first(equals));
    cookie.Value = Trimmed(QByteArrayView(pair).sliced(equals + 1));
    if (cookie.Name.isEmpty()) return;

    std::optional<QByteArray> domain;
    std::optional<qint64> expires, maxAge;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray& part = parts.at(i);
        const qsizetype eq = part.indexOf('=');
        const QByteArray name = Trimmed(QByteArrayView(part).first(eq < 0 ? part.size() : eq)).toLower();
        const QByteArray value = eq < 0 ? QByteArray() : Trimmed(QByteArrayView(part).sliced(eq + 1));
        if (name == "expires") {
            if (const std::optional<qint64> date = ParseCookieDate(value)) expires = date;
        } else if (name == "max-age") {
            const bool negative = value.startsWith('-');
            const QByteArrayView digits = QByteArrayView(value).sliced(negative ? 1 : 0);
            if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) continue;
            qint64 seconds = 0;
            // Capping after each digit keeps a number of any length from overflowing: the product
            // never exceeds about ten times the latest expiry.
            for (const char c : digits) seconds = std::min<qint64>(seconds * 10 + (c - '0'), KLatestExpiry);
            // With now at 1000, "3600" expires at 4600. Zero or a negative count lands in 1601,
            // which the expiry test below treats as a removal.
            maxAge = negative || seconds == 0 ? KEarliestExpiry : std::min(now + seconds, KLatestExpiry);
        } else if (name == "domain") {
            if (!value.isEmpty()) domain = value.startsWith('.') ? value.sliced(1) : value;
        } else if (name == "path") {
            // A later Path that does not start with a slash clears an earlier one, so the default
            // path applies.
            cookie.Path = value.startsWith('/') ? value : QByteArray();
        } else if (name == "secure") {
            cookie.Secure = true;
        }
        // HttpOnly says nothing to a client without scripts; other attributes are ignored.
    }
    // Max-Age wins over Expires whichever came first in the text; with neither usable, the cookie
    // has no expiry.
    cookie.Expiry = maxAge ? maxAge : expires;

    const QString requestHost = CanonicalHost(host);
    if (requestHost.isEmpty()) return;
    cookie.Domain = requestHost;
    if (domain) {
        cookie.Domain = CanonicalHost(QString::fromUtf8(*domain));
        // Set even when Domain equals the host itself: such a cookie also goes to subdomains,
        // unlike one without the attribute.
        cookie.HostOnly = false;
        if (cookie.Domain.isEmpty() || !DomainMatches(requestHost, cookie.Domain)) return;
    }
    if (cookie.Path.isEmpty()) cookie.Path = DefaultPath(path);

    // Name, domain and path identify a cookie. HostOnly is not compared, so a cookie with a Domain
    // attribute replaces a host-only one of the same host, and the reverse.
    const auto same = std::find_if(FCookies.begin(), FCookies.end(), [&](const TCookie& c) {
        return c.Name == cookie.Name && c.Domain == cookie.Domain && c.Path == cookie.Path;
    });
    const bool expired = cookie.Expiry && *cookie.Expiry <= now;
    if (same != FCookies.end()) {
        // A replacement keeps the first one's place in the order.
        if (expired)
            FCookies.erase(same);
        else
            *same = cookie;
    } else if (!expired) {
        FCookies.push_back(cookie);
    }
}

QByteArray TCookieJar::Header(const QString& host, const QByteArray& path, qint64 now) const
{
    const QString requestHost = CanonicalHost(host);
    const QByteArray requestPath = path.startsWith('/') ? path : QByteArray("/");
    // The pointers stay valid because this const method leaves the list unchanged while they are
    // in use.
    std::vector<const TCookie*> matching;
    for (const TCookie& cookie : FCookies) {
        // Expired cookies are only skipped here, not removed, and expiry counts from the very
        // second it names, as in Store.
        if (cookie.Secure || (cookie.Expiry && *cookie.Expiry <= now)) continue;
        if (cookie.HostOnly ? requestHost != cookie.Domain : !DomainMatches(requestHost, cookie.Domain))
            continue;
        if (!PathMatches(requestPath, cookie.Path)) continue;
        matching.push_back(&cookie);
    }
    // Stability matters: paths of equal length keep the list's order, which is the order of first
    // setting.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const TCookie* a, const TCookie* b) { return a->Path.size() > b->Path.size(); });
    QByteArray header;
    for (const TCookie* cookie : matching) {
        if (!header.isEmpty()) header += "; ";
        header += cookie->Name + '=' + cookie->Value;
    }
    return header;
}
