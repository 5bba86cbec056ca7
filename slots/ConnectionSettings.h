#pragma once
// The connection settings both programs share, kept per user beside the window's placement under
// SOFTWARE\keLdor\WynHTTPXMLPost\Connection: trusted CA files, pinned certificates, client
// certificates per host and port, and the proxy. No secret is ever kept there: a proxy URL is
// stored without a password (the password is asked for when the proxy wants one), and a client
// key's passphrase is never part of the settings. A store that cannot be read gives the defaults
// (direct connections, nothing trusted beyond the system), and a stored value that makes no sense
// is left out with a note, so that the settings never stop a post.
#include "net/ConnectionOptions.h"

#include <QString>
#include <QStringList>

// The key, the window's name also when wynpost reads it, so that both use the same settings.
extern const QString KConnectionSettingsKey;

struct TStoredConnection {
    TConnectionOptions Options;  // without the callbacks, which are the program's own
    QStringList Notes;           // what was left out of the store and why; empty when all was used
    bool Unreadable = false;     // the store failed while it was read: the defaults, and a note why
};

// Reads the settings. Never fails: an unreadable store gives the defaults and a note.
TStoredConnection LoadConnectionSettings();
// Why the options cannot be kept as they are (a proxy URL with a password, a pin that is no
// SHA-256 fingerprint, two client certificates for one host and port, ...); empty when they can.
QString ConnectionSettingsRefusal(const TConnectionOptions& options);
// Keeps the options (their callbacks aside) as the only settings, in one write. Throws Exception
// with the refusal, or ERegistryException when the store cannot be written.
void SaveConnectionSettings(const TConnectionOptions& options);

// "host:port", an IPv6 address in brackets: "[::1]:8443".
QString EndpointText(const QString& host, quint16 port);
// Takes "host:port" ("[::1]:443" for an IPv6 address) apart; false with *error saying why not.
bool ParseEndpoint(const QString& text, QString* host, quint16* port, QString* error);
// Whether two hosts are one, as the settings compare them: letter case and an IPv6 address's
// brackets aside.
bool SameHost(const QString& a, const QString& b);
// Why a host cannot be given a pin or a client certificate; empty when it can.
QString HostRefusal(const QString& host);

// Why a proxy URL cannot be used: it must be [http://][user@]host[:port] (kept with its http://).
// A password in it is refused unless passwordAllowed (a URL for one run that is never kept).
QString ProxyUrlRefusal(const QString& url, bool passwordAllowed = false);

// Adds the pin unless one of the same host, port and fingerprint is there; false then.
bool AddPin(TConnectionOptions* options, const TTlsPin& pin);
// Sets the client certificate of its host and port, in place of any other one for them.
void SetClientCertificate(TConnectionOptions* options, const TClientCertificate& certificate);
