#pragma once
// Real TLS servers for the tests: certificates made with the openssl command in a folder of the
// test (a root and an intermediate CA, leaves good and bad, a client certificate as PEM and as
// PKCS#12), and nginx serving one server per case on 127.0.0.1 and ::1, each on a port of its own,
// with its configuration, pid file, logs and temporary files in that folder, as the current user.
// Destroying it stops nginx and waits for it. Every HTTP server also answers /echo with the
// request's line and some of its headers (see EchoTemplate) and /redirect?to=URL with a 307 to URL.
//
//   TTlsServers servers(env.Path("tls"));
//   ASSERT_TRUE(servers.Started()) << servers.Error();
//   qputenv("SSL_CERT_DIR", servers.TrustDir().toLocal8Bit());   // the root CA as system store
//   stream.ConnectToHost("localhost", servers.Port(TTlsServer::Good));
#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <memory>

enum class TTlsServer {
    Good,                    // leaf and intermediate, signed by the root of TrustDir; TLS 1.2 and 1.3
    Tls12Only,               // the same, TLS 1.2 only
    Tls13Only,               // the same, TLS 1.3 only
    SelfSigned,              // a self-signed leaf for localhost, 127.0.0.1 and ::1
    Expired,                 // valid from 2020-01-01 to 2020-02-01
    NotYetValid,             // valid from 2090-01-01 on
    WrongHost,               // for wrong.example and other.example only
    MissingIntermediate,     // the good leaf sent without its intermediate
    ExtraCa,                 // a leaf of another root, "extra-ca.pem", which TrustDir lacks; sent with it
    ClientCertificate,       // requires a client certificate signed by the root (TLS 1.2 and 1.3)
    ClientCertificateTls12,  // the same, TLS 1.2 only, where the refusal comes in the handshake
    Tls10Only,               // TLS 1.0 only, as old servers are
    NoSharedCipher,          // TLS 1.2 with an ECDSA key but RSA cipher suites only
    Plain,                   // plain HTTP
    // Asks for a client certificate without the handshake requiring one, as nginx does by
    // itself: a request without one gets nginx's 400 page "No required SSL certificate was sent".
    ClientCertificatePage,
    // The good certificate; the decrypted bytes go both ways unchanged to the raw backend port
    // given to the constructor (nginx's stream module), so a loopback server sees them. Only
    // when a backend port was given.
    Raw,
};

class TTlsServers {
public:
    // What the client certificate's passphrase is, for its protected key and its PKCS#12 bundle.
    static constexpr const char* KPassphrase = "correct horse battery";

    explicit TTlsServers(const QString& dir, quint16 rawBackendPort = 0);
    ~TTlsServers();
    TTlsServers(const TTlsServers&) = delete;
    TTlsServers& operator=(const TTlsServers&) = delete;

    bool Started() const { return FStarted; }
    // Why it did not start: the failing command and what it said.
    QString Error() const { return FError; }

    quint16 Port(TTlsServer server) const { return FPorts.value(server); }
    // A hashed folder holding the root CA, for SSL_CERT_DIR.
    QString TrustDir() const;
    // A file in the folder: root.pem, intermediate.pem, extra-ca.pem, client.pem, client.key,
    // client-protected.key (with KPassphrase), client-with-key.pem (certificate and key),
    // client.p12 (with KPassphrase), other-client.key (of no certificate used), empty.pem; the
    // files served under /files/ are in www/files/.
    QString Path(const QString& name) const;
    // The SHA-256 fingerprint of the leaf a server sends.
    QByteArray Fingerprint(TTlsServer server) const { return FFingerprints.value(server); }
    // What "GET / HTTP/1.0" receives as the body from a server ($ssl_server_name is the SNI sent,
    // $ssl_protocol the protocol, $ssl_client_s_dn the client certificate's subject).
    static QByteArray BodyTemplate(TTlsServer server);
    // What /echo answers, in nginx's variables: "line=[$request] host=[$http_host]
    // auth=[$http_authorization] cookie=[$http_cookie] proxyauth=[$http_proxy_authorization]".
    static QByteArray EchoTemplate();

private:
    bool MakeCertificates();
    bool StartNginx();
    bool Run(const QStringList& arguments);
    bool Sign(const QString& name, const QString& subject, const QString& issuer, const QString& extensions,
              const QString& start, const QString& end);
    QString Config() const;

    QString FDir;
    quint16 FRawBackendPort = 0;
    bool FStarted = false;
    QString FError;
    QMap<TTlsServer, quint16> FPorts;
    QMap<TTlsServer, QByteArray> FFingerprints;
    std::unique_ptr<QProcess> FNginx;
};
