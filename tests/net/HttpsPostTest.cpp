// The post to https against real nginx servers on 127.0.0.1 and ::1 with certificates the test
// makes: the same request bytes as a plain post, inside TLS; every TLS failure's text and what the
// window needs to offer trusting the certificate; pins, client certificates, redirects between
// http and https with the credentials staying with the first host and port.
#include "net/HttpClient.h"

#include "tests/support/core/LoopbackServer.h"
#include "tests/support/core/TestEnv.h"
#include "tests/support/core/TlsServers.h"

#include <QTcpServer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

THttpOutcome PostTo(THttpClient& client, const QString& url, const QByteArray& body = "<r/>",
                    int timeoutMs = 30000)
{
    std::optional<THttpOutcome> outcome;
    QObject scope;
    QObject::connect(&client, &THttpClient::Finished, &scope, [&](const THttpOutcome& o) { outcome = o; });
    client.Post(url, body);
    EXPECT_TRUE(WaitUntil([&] { return outcome.has_value(); }, timeoutMs))
        << "no outcome for " << url.toStdString();
    return outcome.value_or(THttpOutcome());
}

QByteArray ExpectedHead(const QByteArray& requestLine, qint64 length, const QByteArray& host,
                        const QByteArray& authorization)
{
    return requestLine + "\r\nConnection: keep-alive\r\nContent-Length: " + QByteArray::number(length) +
           "\r\nHost: " + host +
           "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nAuthorization: " +
           authorization + "\r\n\r\n";
}

// What nginx's /echo answers for these parts.
QByteArray Echo(const QByteArray& line, const QByteArray& host, const QByteArray& authorization,
                const QByteArray& cookie = QByteArray())
{
    return "line=[" + line + "] host=[" + host + "] auth=[" + authorization + "] cookie=[" + cookie +
           "] proxyauth=[]\n";
}

class HttpsPost : public ::testing::Test {
protected:
    void SetUp() override
    {
        Servers = std::make_unique<TTlsServers>(Env.Path(QStringLiteral("tls")), Backend.Port());
        ASSERT_TRUE(Servers->Started()) << Servers->Error().toStdString();
        // The test's root CA is the system's trust store here.
        FOldCertDir = qgetenv("SSL_CERT_DIR");
        FOldCertFile = qgetenv("SSL_CERT_FILE");
        qputenv("SSL_CERT_DIR", Servers->TrustDir().toLocal8Bit());
        qunsetenv("SSL_CERT_FILE");
    }

    void TearDown() override
    {
        Servers.reset();
        for (auto [name, value] :
             {std::pair{"SSL_CERT_DIR", FOldCertDir}, std::pair{"SSL_CERT_FILE", FOldCertFile}})
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    quint16 Port(TTlsServer server) const { return Servers->Port(server); }
    QString Url(const char* host, TTlsServer server, const char* path = "/") const
    {
        return QStringLiteral("https://%1:%2%3")
            .arg(QLatin1String(host))
            .arg(Port(server))
            .arg(QLatin1String(path));
    }
    QString File(const char* name) const { return Servers->Path(QString::fromLatin1(name)); }

    TestEnv Env;
    TLoopbackServer Backend;  // behind the Raw server: sees the bytes that went through TLS
    std::unique_ptr<TTlsServers> Servers;

private:
    QByteArray FOldCertDir;
    QByteArray FOldCertFile;
};

TEST_F(HttpsPost, TheRequestGoesOverTlsByteForByteAsAPlainPostWouldSendIt)
{
    const QByteArray body("<a>\r\n  <b/>\r\n</a>\0\xff", 20);
    const std::pair<const char*, const char*> hosts[] = {{"localhost", "localhost"}, {"[::1]", "[::1]"}};
    for (const auto& [host, header] : hosts) {
        SCOPED_TRACE(host);
        const int before = Backend.RequestCount();
        Backend.Enqueue(TLoopbackReply::Http("200 OK", "<fine/>"));
        THttpClient client;
        const QString url = QStringLiteral("https://user:pass@%1:%2/svc/x.php?a=1#top")
                                .arg(QLatin1String(host))
                                .arg(Port(TTlsServer::Raw));
        const THttpOutcome outcome = PostTo(client, url, body);
        EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
        EXPECT_EQ(outcome.Failure, THttpFailure::None);
        EXPECT_EQ(outcome.Body, QByteArray("<fine/>"));
        EXPECT_EQ(outcome.StatusLine, QStringLiteral("HTTP/1.1 200 OK"));
        ASSERT_EQ(Backend.RequestCount(), before + 1);
        EXPECT_EQ(Backend.Requests().last().Raw,
                  ExpectedHead("POST /svc/x.php?a=1 HTTP/1.0", body.size(),
                               QByteArray(header) + ':' + QByteArray::number(Port(TTlsServer::Raw)),
                               "Basic dXNlcjpwYXNz") +
                      body);
    }
}

TEST_F(HttpsPost, TrustedServersAnswerOverTls12And13)
{
    const std::pair<QString, const char*> cases[] = {
        {Url("localhost", TTlsServer::Good), "sni=[localhost] TLSv1.3\n"},
        {Url("127.0.0.1", TTlsServer::Tls12Only), "sni=[] TLSv1.2\n"},
        {Url("[::1]", TTlsServer::Tls13Only), "sni=[] TLSv1.3\n"},
        {Url("LocalHost", TTlsServer::Good, "/echo"),
         "line=[POST /echo HTTP/1.0] host=[LocalHost:%1] auth=[Basic Og==] cookie=[] proxyauth=[]\n"},
    };
    for (const auto& [url, expected] : cases) {
        SCOPED_TRACE(url.toStdString());
        THttpClient client;
        const THttpOutcome outcome = PostTo(client, url);
        EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
        QString body = QString::fromLatin1(expected);
        body.replace(QStringLiteral("%1"), QString::number(Port(TTlsServer::Good)));
        EXPECT_EQ(QString::fromLatin1(outcome.Body), body);
        EXPECT_TRUE(outcome.PeerCertificate.IsNull());
    }
}

struct TRefusal {
    const char* Name;
    const char* Host;
    TTlsServer Server;
    const char* Phrase;  // a part of the text
    bool Pinnable;
};

// The text a TLS stream of its own gives for the same server and a request: the post's must be
// the same.
QString StreamText(const QString& host, quint16 port)
{
    TTlsStream stream;
    bool ended = false;
    QObject::connect(&stream, &TStream::Failed, [&] { ended = true; });
    QObject::connect(&stream, &TStream::Connected,
                     [&] { stream.Send("GET / HTTP/1.0\r\nHost: " + host.toLatin1() + "\r\n\r\n"); });
    QObject::connect(&stream, &TStream::ReadyRead, [&] {
        char buffer[4096];
        qint64 n = 0;
        while ((n = stream.Receive(buffer, sizeof buffer)) > 0) {
        }
        if (n < 0) ended = true;
    });
    stream.ConnectToHost(host, port);
    EXPECT_TRUE(WaitUntil([&] { return ended; }, 30000));
    return stream.Error().Text();
}

TEST_F(HttpsPost, EveryTlsFailureReachesTheOutcomeWithWhatTrustingTheCertificateNeeds)
{
    const TRefusal cases[] = {
        {"SelfSigned", "127.0.0.1", TTlsServer::SelfSigned, "is self-signed", true},
        {"Expired", "::1", TTlsServer::Expired, "expired on 2020-02-01 00:00 UTC", true},
        {"WrongHost", "localhost", TTlsServer::WrongHost, "is for wrong.example, other.example", true},
        {"MissingIntermediate", "localhost", TTlsServer::MissingIntermediate, "sent no intermediate", true},
        {"UnknownIssuer", "localhost", TTlsServer::ExtraCa, "Wyn Test Extra CA", true},
        {"ClientCertificateRequired", "localhost", TTlsServer::ClientCertificate,
         "requires a client certificate", false},
        {"Tls10Only", "127.0.0.1", TTlsServer::Tls10Only, "speaks only an old TLS version (1.1 or older)",
         false},
        {"PlainHttp", "127.0.0.1", TTlsServer::Plain, "did not answer in TLS", false},
    };
    for (const TRefusal& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString host = QString::fromLatin1(c.Host);
        const QString urlHost = host.contains(u':') ? u'[' + host + u']' : host;
        THttpClient client;
        const THttpOutcome outcome =
            PostTo(client, QStringLiteral("https://%1:%2/").arg(urlHost).arg(Port(c.Server)));
        EXPECT_FALSE(outcome.Success);
        EXPECT_EQ(outcome.Failure, THttpFailure::Tls);
        EXPECT_TRUE(outcome.ErrorText.contains(QString::fromUtf8(c.Phrase)))
            << outcome.ErrorText.toStdString();
        EXPECT_EQ(outcome.ErrorText, StreamText(host, Port(c.Server)));
        EXPECT_EQ(outcome.StatusCode, 0);
        EXPECT_EQ(outcome.CertificateCanBePinned, c.Pinnable);
        EXPECT_EQ(outcome.TlsHost, host);
        EXPECT_EQ(outcome.TlsPort, Port(c.Server));
        if (c.Pinnable) {
            EXPECT_EQ(outcome.PeerCertificate.Sha256, Servers->Fingerprint(c.Server));
            EXPECT_FALSE(outcome.PeerCertificate.Subject.isEmpty());
        }
    }
}

TEST_F(HttpsPost, ARefusalThatResetsALargeRequestStillGivesTheServersReason)
{
    // The server refuses the missing client certificate after the client's side of the handshake,
    // while the body is on its way: its alert comes before the reset that the body meets.
    THttpClient client;
    const THttpOutcome outcome =
        PostTo(client, Url("localhost", TTlsServer::ClientCertificate), QByteArray(16 * 1024 * 1024, 'x'));
    EXPECT_EQ(outcome.Failure, THttpFailure::Tls);
    EXPECT_EQ(outcome.ErrorText, TlsClientCertificateRequiredText(QStringLiteral("localhost"),
                                                                  Port(TTlsServer::ClientCertificate)));
}

TEST_F(HttpsPost, APinnedCertificateIsTrustedForItsHostAndPortOnly)
{
    const quint16 port = Port(TTlsServer::SelfSigned);
    const QByteArray fingerprint = Servers->Fingerprint(TTlsServer::SelfSigned);
    {
        // What the failure offers, pinned, lets the post through.
        THttpClient client;
        const THttpOutcome refused = PostTo(client, Url("127.0.0.1", TTlsServer::SelfSigned));
        ASSERT_TRUE(refused.CertificateCanBePinned);
        TConnectionOptions options;
        options.Pins = {TTlsPin{refused.TlsHost, refused.TlsPort, refused.PeerCertificate.Sha256}};
        client.SetConnectionOptions(options);
        const THttpOutcome pinned = PostTo(client, Url("127.0.0.1", TTlsServer::SelfSigned));
        EXPECT_TRUE(pinned.Success) << pinned.ErrorText.toStdString();
        EXPECT_EQ(pinned.Body, QByteArray("sni=[] TLSv1.3\n"));
    }
    const struct {
        const char* Name;
        TTlsPin Pin;
        const char* Host;
        const char* Phrase;
    } cases[] = {
        {"OtherPort",
         {QStringLiteral("127.0.0.1"), quint16(port + 1), fingerprint},
         "127.0.0.1",
         "self-signed"},
        {"OtherHost", {QStringLiteral("localhost"), port, fingerprint}, "127.0.0.1", "self-signed"},
        {"SameHostOtherSpelling", {QStringLiteral("LOCALHOST."), port, fingerprint}, "localhost", ""},
        {"OtherCertificate",
         {QStringLiteral("127.0.0.1"), port, QByteArray(32, '\x5a')},
         "127.0.0.1",
         "is not the one trusted for it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THttpClient client;
        TConnectionOptions options;
        options.Pins = {c.Pin};
        client.SetConnectionOptions(options);
        const THttpOutcome outcome =
            PostTo(client, QStringLiteral("https://%1:%2/").arg(QLatin1String(c.Host)).arg(port));
        EXPECT_EQ(outcome.Success, *c.Phrase == '\0') << outcome.ErrorText.toStdString();
        EXPECT_TRUE(outcome.ErrorText.contains(QString::fromUtf8(c.Phrase)))
            << outcome.ErrorText.toStdString();
    }
}

TEST_F(HttpsPost, AnExtraCaFileIsTrustedAndAnUnreadableOneFailsThePostBeforeItConnects)
{
    THttpClient client;
    TConnectionOptions options;
    options.CaFiles = {File("extra-ca.pem")};
    client.SetConnectionOptions(options);
    const THttpOutcome trusted = PostTo(client, Url("localhost", TTlsServer::ExtraCa));
    EXPECT_TRUE(trusted.Success) << trusted.ErrorText.toStdString();

    options.CaFiles = {File("missing.pem")};
    client.SetConnectionOptions(options);
    const THttpOutcome missing = PostTo(client, Url("localhost", TTlsServer::Good));
    EXPECT_EQ(missing.Failure, THttpFailure::Tls);
    EXPECT_TRUE(missing.ErrorText.startsWith(QStringLiteral("The trusted CA file “%1” cannot be read: ")
                                                 .arg(QDir::toNativeSeparators(File("missing.pem")))))
        << missing.ErrorText.toStdString();
    EXPECT_EQ(missing.Received, 0);
}

struct TClientCase {
    const char* Name;
    const char* Certificate;
    const char* Key;
    const char* Passphrase;  // null: the question gives none
    const char* Phrase;      // of the failure; empty for success
};

TEST_F(HttpsPost, ClientCertificatesAsPemOrPkcs12AskForThePassphraseOncePerPost)
{
    const TClientCase cases[] = {
        {"Pem", "client.pem", "client.key", nullptr, ""},
        {"PemWithKeyInside", "client-with-key.pem", "", nullptr, ""},
        {"ProtectedKey", "client.pem", "client-protected.key", TTlsServers::KPassphrase, ""},
        {"Pkcs12", "client.p12", "", TTlsServers::KPassphrase, ""},
        {"WrongPassphrase", "client.p12", "", "not it", "The passphrase does not open the client key in"},
        {"NoPassphrase", "client.pem", "client-protected.key", nullptr, "none was given"},
    };
    for (const TClientCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THttpClient client;
        TConnectionOptions options;
        options.ClientCertificates = {
            {QStringLiteral("LocalHost"), Port(TTlsServer::ClientCertificate), File(c.Certificate),
             *c.Key ? File(c.Key) : QString()},
        };
        QStringList asked;
        options.Passphrase = [&](const QString& host, quint16 port, const QString& file) {
            asked << QStringLiteral("%1 %2 %3").arg(host).arg(port).arg(file);
            return c.Passphrase ? QByteArray(c.Passphrase) : QByteArray();
        };
        client.SetConnectionOptions(options);
        // Redirected to the same host and port on a new connection (nginx closes it after the 307).
        const THttpOutcome outcome =
            PostTo(client, Url("localhost", TTlsServer::ClientCertificate, "/redirect?to=") +
                               Url("localhost", TTlsServer::ClientCertificate));
        if (*c.Phrase == '\0') {
            EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
            EXPECT_EQ(outcome.Redirects, 1);
            EXPECT_EQ(outcome.Body, QByteArray("client CN=Wyn Test Client TLSv1.3\n"));
        } else {
            EXPECT_EQ(outcome.Failure, THttpFailure::Tls);
            EXPECT_TRUE(outcome.ErrorText.contains(QString::fromUtf8(c.Phrase)))
                << outcome.ErrorText.toStdString();
        }
        const bool protectedKey = c.Passphrase || QByteArray(c.Key).contains("protected");
        const QString keyFile = File(*c.Key ? c.Key : c.Certificate);
        EXPECT_EQ(asked, protectedKey ? QStringList{QStringLiteral("localhost %1 %2")
                                                        .arg(Port(TTlsServer::ClientCertificate))
                                                        .arg(keyFile)}
                                      : QStringList());
    }
}

TEST_F(HttpsPost, NginxsPageForAMissingClientCertificateGivesTheClientCertificateText)
{
    THttpClient client;
    const THttpOutcome outcome = PostTo(client, Url("127.0.0.1", TTlsServer::ClientCertificatePage));
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.Failure, THttpFailure::Tls);
    EXPECT_EQ(outcome.ErrorText, TlsClientCertificateRequiredText(QStringLiteral("127.0.0.1"),
                                                                  Port(TTlsServer::ClientCertificatePage)));
    EXPECT_EQ(outcome.StatusCode, 400);
    EXPECT_EQ(outcome.TlsPort, Port(TTlsServer::ClientCertificatePage));
    EXPECT_TRUE(outcome.Body.isEmpty());

    // With one, the page does not come; the body of a failure kept on request stays as it came.
    TConnectionOptions options;
    options.ClientCertificates = {{QStringLiteral("127.0.0.1"),
                                   Port(TTlsServer::ClientCertificatePage),
                                   File("client-with-key.pem"),
                                   {}}};
    client.SetConnectionOptions(options);
    const THttpOutcome accepted = PostTo(client, Url("127.0.0.1", TTlsServer::ClientCertificatePage));
    EXPECT_TRUE(accepted.Success) << accepted.ErrorText.toStdString();
    EXPECT_EQ(accepted.Body, QByteArray("client CN=Wyn Test Client TLSv1.3\n"));

    // Kept on request, the page's body comes with the outcome.
    client.SetConnectionOptions({});
    client.SetKeepFailureBody(true);
    const THttpOutcome kept = PostTo(client, Url("127.0.0.1", TTlsServer::ClientCertificatePage));
    EXPECT_EQ(kept.Failure, THttpFailure::Tls);
    EXPECT_TRUE(kept.Body.contains("No required SSL certificate was sent"));
}

TEST_F(HttpsPost, RedirectsBetweenHttpAndHttpsKeepTheCredentialsWithTheFirstHostAndPort)
{
    const QByteArray good = QByteArray::number(Port(TTlsServer::Good));
    const QString echo = Url("localhost", TTlsServer::Good, "/echo");

    // http to https: the https server is another host and port.
    {
        TLoopbackServer plain;
        plain.Enqueue(TLoopbackReply::Http("307 Temporary Redirect", "", {{"Location", echo.toUtf8()}}));
        THttpClient client;
        client.SetExtraHeaders({"Cookie: a=1", "X-Trace: 7"});
        const THttpOutcome outcome =
            PostTo(client, QStringLiteral("http://user:pass@127.0.0.1:%1/").arg(plain.Port()));
        EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
        EXPECT_EQ(outcome.Body, Echo("POST /echo HTTP/1.0", "localhost:" + good, "Basic Og=="));
        ASSERT_EQ(plain.RequestCount(), 1);
        EXPECT_EQ(plain.Requests()[0].Header("Authorization"), QByteArray("Basic dXNlcjpwYXNz"));
        EXPECT_EQ(plain.Requests()[0].Header("Cookie"), QByteArray("a=1"));
    }
    // https to http, and back to the first host and port.
    {
        TLoopbackServer plain;
        plain.Enqueue(TLoopbackReply::Http("302 Found", "", {{"Location", echo.toUtf8()}}));
        THttpClient client;
        client.SetExtraHeaders({"Cookie: a=1"});
        const QString url = QStringLiteral("https://user:pass@localhost:%1/redirect?to=http://127.0.0.1:%2/x")
                                .arg(Port(TTlsServer::Good))
                                .arg(plain.Port());
        const THttpOutcome outcome = PostTo(client, url);
        EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
        EXPECT_EQ(outcome.Redirects, 2);
        ASSERT_EQ(plain.RequestCount(), 1);
        EXPECT_EQ(plain.Requests()[0].RequestLine(), QByteArray("POST /x HTTP/1.0"));
        EXPECT_EQ(plain.Requests()[0].Header("Authorization"), QByteArray("Basic Og=="));
        EXPECT_TRUE(plain.Requests()[0].Header("Cookie").isNull());
        // The 302 made it a GET; the first host and port have their credentials again.
        EXPECT_EQ(outcome.Body, Echo("GET /echo HTTP/1.0", "localhost:" + good, "Basic dXNlcjpwYXNz", "a=1"));
    }
}

TEST_F(HttpsPost, AStalledHandshakeEndsAtTheConnectTimeoutWithoutAnExchangeBound)
{
    // A server that accepts and never answers the ClientHello.
    TLoopbackServer silent;
    silent.Enqueue(TLoopbackReply::NeverAnswer());
    THttpClient client;
    client.SetConnectTimeout(300);
    ASSERT_EQ(client.ExchangeTimeout(), 0);
    const THttpOutcome outcome = PostTo(client, QStringLiteral("https://127.0.0.1:%1/").arg(silent.Port()));
    EXPECT_EQ(outcome.Failure, THttpFailure::ConnectTimeout);
    EXPECT_EQ(outcome.ErrorText,
              QStringLiteral("The TLS handshake with 127.0.0.1:%1 did not end in time (the "
                             "connect timeout, 0.3 s). Check that the port serves https.")
                  .arg(silent.Port()));
    EXPECT_GT(silent.Received(0).size(), 0);  // the ClientHello went out
}

}  // namespace
