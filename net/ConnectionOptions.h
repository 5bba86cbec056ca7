#pragma once
// What a user opts into beyond the plain exchange for a post's connections: certificates trusted
// besides the system's, pinned server certificates, client certificates per host and port, and a
// proxy. Empty options (the default) leave every plain request's bytes exactly as they are.
#include "net/TlsStream.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// A client certificate for one host and port: a PEM file with its key in Key (or, that empty, in
// the same file), or a PKCS#12 bundle.
struct TClientCertificate {
    QString Host;  // as URLs name it; letter case is ignored
    quint16 Port = 443;
    QString Certificate;
    QString Key;
};

struct TProxyOptions {
    enum class TMode {
        None,         // direct connections, the default
        Environment,  // http_proxy, https_proxy / HTTPS_PROXY, no_proxy / NO_PROXY as curl reads them
        Custom,       // Url, with NoProxy
    };
    TMode Mode = TMode::None;
    QString Url;  // http://[user[:password]@]host[:port] of the proxy, for Custom
    // Hosts reached directly, for Custom: names (a leading "." or none matches the domain and its
    // subdomains), address literals, "*" for every host; separated by commas or blanks.
    QString NoProxy;
};

struct TConnectionOptions {
    QStringList CaFiles;  // PEM files whose certificates are trusted besides the system's
    std::vector<TTlsPin> Pins;
    std::vector<TClientCertificate> ClientCertificates;
    // Asked for a client key's passphrase (host, port and the key's file); a null result gives
    // none. What it returns is wiped after use and never kept, logged or shown.
    std::function<QByteArray(const QString& host, quint16 port, const QString& file)> Passphrase;
    // Asked for the proxy's password when the proxy URL names a user without one and the proxy
    // demands credentials (407); null: none.
    std::function<QByteArray(const QString& proxy, const QString& user)> ProxyPassword;
    TProxyOptions Proxy;
};
