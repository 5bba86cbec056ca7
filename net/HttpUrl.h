#pragma once
// The target URL of a post, taken apart as the exchange needs it. The request target is kept
// exactly as written (no re-encoding), so the server sees the characters the user typed.
#include <QString>

struct THttpUrl {
    QString Protocol;         // the text before "://", as written
    QString User;             // user information before ":"; empty when the URL names none
    QString Password;         // after the first ":"; always empty when User is empty
    QString Host;             // as written; an IPv6 literal keeps its brackets
    QString Port;             // as written after the host's ":", empty when none is named
    quint16 PortNumber = 80;  // the port to connect to; 443 for https when none is named
    QString Target;           // path and query without the fragment; "/" when there is no path
    bool Tls = false;         // https: the exchange runs over TLS

    // The Host header's value: the host, plus ":" and the port when one other than the scheme's
    // default ("80", or "443" for https) is named.
    QString HostHeader() const;
    // The host to hand to the resolver (brackets of an IPv6 literal removed).
    QString ConnectHost() const;
};

// Parses a target for a post. Backslashes count as slashes. On failure returns false and sets
// *error to the text the post reports: "Unknown Protocol" (no "://", or a scheme other than http
// and https with no port; such a scheme with a port is posted as plain http), the empty text (empty host),
// "Invalid port number: P", or "Invalid character in URL" (CR, LF or NUL, which would break the
// request line).
bool ParseHttpUrl(const QString& url, THttpUrl* result, QString* error);

// Resolves a Location value against the URL it came from: absolute URLs stand as they are;
// "//host/x", "/x", "?q", "x" and "../x" are taken relative to base; dot segments are removed.
QString ResolveHttpLocation(const QString& base, const QString& location);

// The URL with the password of its user information shown as "***", for labels and status texts.
// A URL without a password comes back unchanged.
QString MaskUrlPassword(const QString& url);

// The bytes of a URL text on the wire: as UTF-8, or when latin1 (text read one byte per
// character, in the 8-bit code page of CodePage.h) every character of that page as its one byte
// and anything typed beyond as UTF-8, so the server sees the bytes the URL file holds.
QByteArray HttpUrlBytes(const QString& text, bool latin1);

// A Location header's bytes made fit for a request line: bytes up to 0x20 and 0x7F become %XX,
// every other byte stays as sent. CR and NUL are kept, so the URL check refuses them.
QByteArray LocationTarget(const QByteArray& location);
