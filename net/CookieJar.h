#pragma once
// The cookies of one post's replies, so that the requests its redirects make carry them. Stored
// and matched by the rules browsers follow (RFC 6265); names, values and paths are kept as the
// bytes the server sent.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

class TCookieJar {
public:
    // Takes the cookie of one Set-Cookie value, received in reply to a request to host and path
    // (the request target as sent, without its query); now is in seconds since 1970 (UTC). A
    // malformed value, one holding CR, LF or a zero byte, or a Domain the host does not belong to
    // is ignored; an expired cookie removes the one it names.
    void Store(const QByteArray& setCookie, const QString& host, const QByteArray& path, qint64 now);
    // The Cookie header's value for a request to host and path: "name=value; name2=value2", longer
    // paths first, then oldest first. Empty when no cookie matches.
    QByteArray Header(const QString& host, const QByteArray& path, qint64 now) const;

private:
    struct TCookie {
        QByteArray Name;
        QByteArray Value;
        QString Domain;        // lower case, without a leading dot
        bool HostOnly = true;  // no Domain attribute: sent to exactly that host
        QByteArray Path;
        std::optional<qint64> Expiry;  // none: kept for the whole post
        bool Secure = false;           // sent only over a secure channel, which a post never has
    };

    std::vector<TCookie> FCookies;  // in the order they were first set
};

// The expiry a cookie's Expires date stands for, in seconds since 1970 (UTC); none when the text
// is no date. Accepts the forms servers send ("Wed, 09 Jun 2021 10:18:14 GMT", "Wednesday,
// 09-Jun-21 10:18:14 GMT", "Wed Jun  9 10:18:14 2021").
std::optional<qint64> ParseCookieDate(const QByteArray& text);
