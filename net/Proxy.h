#pragma once
// Which proxy a request goes through, by the connection options: none (the default), the
// environment's by curl's variables and rules, or the user's own with its no-proxy list.
#include "net/ConnectionOptions.h"
#include "net/HttpUrl.h"

#include <QByteArray>
#include <QString>
#include <functional>

// An HTTP proxy.
struct TProxy {
    QString Host;  // a name or an address literal, without brackets
    quint16 Port = 1080;
    QString User;              // percent-decoded; empty when the URL names none
    QString Password;          // percent-decoded
    bool HasPassword = false;  // the URL gives one, perhaps empty ("user:@host")

    bool IsNull() const { return Host.isEmpty(); }
    // "host:port", an IPv6 literal in brackets: how the texts name the proxy.
    QString Endpoint() const;
};

// Parses "[http://][user[:password]@]host[:port][/]" as curl takes a proxy: no scheme means
// http, no port 1080. False with *error set to a sentence naming the URL (its password masked).
bool ParseProxyUrl(const QString& url, TProxy* proxy, QString* error);

// Whether a target host (as the URL names it) and port are reached directly by a no-proxy list,
// by curl's rules: entries separated by commas or blanks; "*" matches every host; a name matches
// itself and its subdomains on label boundaries, a leading "." or none alike, letter case
// ignored; an address literal (IPv6 with or without brackets) matches that address only; an
// entry may name a port ("host:8080", "[::1]:8080"), and then matches that port only.
bool NoProxyMatches(const QString& list, const QString& host, quint16 port);

// Reads an environment variable; null when unset.
using TEnvironment = std::function<QByteArray(const char* name)>;

// The proxy for a request to target: null for a direct connection. Environment mode reads
// http_proxy (lower case only, as curl) for http targets, https_proxy then HTTPS_PROXY for https
// ones, and no_proxy then NO_PROXY; an empty variable counts as unset. Returns false with *error
// set when the proxy chosen cannot be used. environment defaults to the process's.
bool ChooseProxy(const TProxyOptions& options, const THttpUrl& target, TProxy* proxy, QString* error,
                 const TEnvironment& environment = {});
