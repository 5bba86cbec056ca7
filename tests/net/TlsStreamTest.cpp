// TLS over our socket against real nginx servers on 127.0.0.1 and ::1, with certificates the test
// makes: what is trusted goes through and carries an HTTP/1.0 exchange byte for byte; what is not
// is refused with a text that says what went wrong and what to do.
#include "net/TlsStream.h"

#include "tests/support/core/TestEnv.h"
#include "tests/support/core/TlsServers.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace {

using TState = TStream::TState;

// What one run over a stream showed. Connected and Ended are separate because a refused stream
// ends without having connected, and the tests look at the difference.
struct TExchange {
    bool Connected = false;
    bool Ended = false;  // Failed, or Receive gave -1
    // The raw reply, status line and headers included; BodyOf takes the body out of it.
    QByteArray Received;
};

// Connects, sends request once connected and receives until the stream ends. A reader that takes
// at most readsPerSignal pieces of pieceSize bytes on each ReadyRead shows that bytes waiting
// inside the TLS layer are announced again.
TExchange Exchange(TTlsStream& stream, const QString& host, quint16 port, const QByteArray& request,
                   qint64 pieceSize = 64 * 1024, int readsPerSignal = 1000)
{
    // The handlers below write into this by reference while the wait runs, and it is returned once
    // the stream has ended.
    TExchange result;
    // Context object of the connections: they are cut when it is destroyed on return, so a stream
    // that lives on, as in the abort test, cannot call handlers whose captured locals are gone.
    QObject scope;
    QByteArray piece(pieceSize, '\0');
    // The request goes out in a single Send, however large, so the stream has to take all of it at
    // once; the upload test hands over more than 6 MiB this way.
    QObject::connect(&stream, &TStream::Connected, &scope, [&] {
        result.Connected = true;
        stream.Send(request);
    });
    QObject::connect(&stream, &TStream::Failed, &scope, [&] { result.Ended = true; });
    QObject::connect(&stream, &TStream::ReadyRead, &scope, [&] {
        // Reads until Receive has nothing more (0), the stream is over (negative) or the allowance
        // is used up. With readsPerSignal 1 the handler returns while data may still wait; unless
        // ReadyRead comes again for it, Ended is not set and the wait below fails.
        for (int i = 0; i < readsPerSignal; ++i) {
            const qint64 n = stream.Receive(piece.data(), pieceSize);
            if (n < 0) result.Ended = true;
            if (n <= 0) return;
            result.Received.append(piece.constData(), n);
        }
    });
    // Called after the handlers are in place, so that no signal of the attempt is missed.
    stream.ConnectToHost(host, port);
    // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns one. After a timeout the caller still gets what had
    // arrived.
    EXPECT_TRUE(WaitUntil([&] { return result.Ended; }, 30000)) << host.toStdString() << ":" << port;
    return result;
}

// HTTP/1.0 without keep-alive makes the server close the connection after its reply. Exchange
// waits for that close, so a request that kept the connection open would run into its timeout.
QByteArray Get(const QByteArray& path)
{
    return "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
}

// The body of a complete reply with that status; the reply whole when it is none.
QByteArray BodyOf(const QByteArray& reply, const QByteArray& status = "HTTP/1.1 200 OK")
{
    // The first blank line ends the headers; the 4 added below is the length of its two line ends.
    const qsizetype end = reply.indexOf("\r\n\r\n");
    // The status is compared together with its line end, so a longer status line does not pass as
    // this one. The text returned for a mismatch holds the reply, which puts it into the message
    // of the failed comparison.
    if (!reply.startsWith(status + "\r\n") || end < 0) return "not a " + status + " reply: " + reply;
    return reply.mid(end + 4);
}

// Gives each test its own set of servers and points the process's trust store at the test's root
// CA. The environment belongs to the whole process, so the old values are kept and put back.
class TlsStreamTest : public ::testing::Test {
protected:
    // Runs before the test makes a stream. A failed ASSERT here makes gtest skip the test body, so
    // the tests can take Servers as started.
    void SetUp() override
    {
        Servers = std::make_unique<TTlsServers>(Env.Path(QStringLiteral("tls")));
        ASSERT_TRUE(Servers->Started()) << Servers->Error().toStdString();
        // The test's root CA is the system's trust store here.
        FOldCertDir = qgetenv("SSL_CERT_DIR");
        // An unset variable comes back as a null array, an empty one as an array that is empty but
        // not null; TearDown relies on the difference.
        FOldCertFile = qgetenv("SSL_CERT_FILE");
        qputenv("SSL_CERT_DIR", Servers->TrustDir().toLocal8Bit());
        // A certificate file named in the caller's environment would otherwise count beside the
        // test's folder and could change which servers are trusted.
        qunsetenv("SSL_CERT_FILE");
    }

    void TearDown() override
    {
        Servers.reset();
        // A null value means the variable was not set before, so it is removed instead of being
        // set to an empty text. The pairs share one type, since std::pair turns both literals into
        // plain pointers.
        for (auto [name, value] :
             {std::pair{"SSL_CERT_DIR", FOldCertDir}, std::pair{"SSL_CERT_FILE", FOldCertFile}})
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    quint16 Port(TTlsServer server) const { return Servers->Port(server); }
    QString File(const char* name) const { return Servers->Path(QString::fromLatin1(name)); }

    // Declared before Servers, which keeps its files in a folder of Env, so that Env is destroyed
    // after it.
    TestEnv Env;
    std::unique_ptr<TTlsServers> Servers;

private:
    QByteArray FOldCertDir;
    QByteArray FOldCertFile;
};

// Body is what the server itself reports: the name it got in SNI, between brackets, and the
// protocol. Protocol is what the client's side must say about the same connection.
struct TGoodCase {
    TTlsServer Server;
    const char* Host;
    const char* Body;
    const char* Protocol;
};

TEST_F(TlsStreamTest, TrustedServersAnswerOverTls12And13WithSniForNamesOnly)
{
    const TGoodCase cases[] = {
        {TTlsServer::Good, "localhost", "sni=[localhost] TLSv1.3\n", "TLSv1.3"},
        {TTlsServer::Good, "127.0.0.1", "sni=[] TLSv1.3\n", "TLSv1.3"},
        {TTlsServer::Good, "::1", "sni=[] TLSv1.3\n", "TLSv1.3"},
        {TTlsServer::Tls12Only, "localhost", "sni=[localhost] TLSv1.2\n", "TLSv1.2"},
        {TTlsServer::Tls12Only, "::1", "sni=[] TLSv1.2\n", "TLSv1.2"},
        {TTlsServer::Tls13Only, "127.0.0.1", "sni=[] TLSv1.3\n", "TLSv1.3"},
    };
    for (const TGoodCase& c : cases) {
        SCOPED_TRACE(c.Host + std::string(" ") + c.Body);
        TTlsStream stream;
        const TExchange exchange = Exchange(stream, QString::fromLatin1(c.Host), Port(c.Server), Get("/"));
        EXPECT_TRUE(exchange.Connected);
        EXPECT_EQ(BodyOf(exchange.Received), QByteArray(c.Body));
        // An ordinary end by the server leaves Closed and no error. The protocol and the peer's
        // certificate must still be readable then, as the checks below ask for them after the
        // close.
        EXPECT_EQ(stream.State(), TState::Closed);
        EXPECT_FALSE(stream.Error().IsError());
        EXPECT_EQ(stream.Protocol(), QString::fromLatin1(c.Protocol));
        const TTlsCertificate peer = stream.PeerCertificate();
        // The same certificate is expected for all three hosts; the addresses are accepted through
        // the list of names, not through the subject.
        EXPECT_EQ(peer.Subject, QStringLiteral("CN=localhost"));
        EXPECT_EQ(peer.Issuer, QStringLiteral("CN=Wyn Test Intermediate CA"));
        EXPECT_EQ(peer.Names, QStringList({"localhost", "127.0.0.1", "::1"}));
        EXPECT_EQ(peer.Sha256, Servers->Fingerprint(c.Server));
        // Both ends of the validity are compared with the present time in UTC, so the machine's
        // time zone plays no part.
        EXPECT_LT(peer.NotBefore, QDateTime::currentDateTimeUtc());
        EXPECT_GT(peer.NotAfter, QDateTime::currentDateTimeUtc());
    }
}

TEST_F(TlsStreamTest, LargeBodiesGoBothWaysWholeAndBytesWaitingInTheTlsLayerAreAnnouncedAgain)
{
    // 6,291,777 bytes, which is 384 pieces of 16 KiB and 321 bytes over, so a transfer that loses
    // its last, short piece is noticed.
    QByteArray body(6 * 1024 * 1024 + 321, Qt::Uninitialized);
    // A fixed seed gives the same random words in each run, so a failure can be repeated.
    QRandomGenerator generator(26);
    generator.fillRange(reinterpret_cast<quint32*>(body.data()), body.size() / 4);
    const QByteArray put = "PUT /upload/big.bin HTTP/1.0\r\nHost: localhost\r\nContent-Length: " +
                           QByteArray::number(body.size()) + "\r\n\r\n" + body;
    {
        // The upload has its own block: its stream is gone before the stored file is read and
        // fetched again.
        TTlsStream stream;
        const TExchange exchange = Exchange(stream, QStringLiteral("localhost"), Port(TTlsServer::Good), put);
        EXPECT_TRUE(exchange.Received.startsWith("HTTP/1.1 201 Created\r\n"))
            << exchange.Received.left(200).data();
    }
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both arrays of 6 MiB on a mismatch.
    EXPECT_TRUE(TestEnv::ReadFile(File("www/upload/big.bin")) == body);

    // One piece per signal, smaller than what one receive from the socket decrypts.
    TTlsStream stream;
    // Fetches the file stored by the upload above. With one read of 16 KiB per signal, the body
    // alone takes at least 385 ReadyRead signals, so a single one left out while decrypted bytes
    // wait stops the download.
    const TExchange exchange = Exchange(stream, QStringLiteral("127.0.0.1"), Port(TTlsServer::Good),
                                        Get("/upload/big.bin"), 16 * 1024, 1);
    EXPECT_EQ(stream.State(), TState::Closed);
    EXPECT_TRUE(BodyOf(exchange.Received) == body) << exchange.Received.size();
}

// Failure and Text are the verdict the stream must give. Pinnable is true where the handshake got
// as far as a certificate that was then not accepted, and false where no pin could help.
struct TRefusedCase {
    const char* Name;
    TTlsServer Server;
    const char* Host;
    TTlsFailure Failure;
    const char* Text;  // {E} stands for host:port, {P} for the port
    bool Pinnable;
};

// Fills the placeholders in the expected text. An IPv6 address needs brackets before the port: ::1
// with port 8443 becomes [::1]:8443, while localhost stays as it is. The texts hold curly quotes,
// hence UTF-8.
QString Expand(const char* text, const QString& host, quint16 port)
{
    const QString endpoint = (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
    return QString::fromUtf8(text)
        .replace(QStringLiteral("{E}"), endpoint)
        .replace(QStringLiteral("{P}"), QString::number(port));
}

TEST_F(TlsStreamTest, WhatCannotBeTrustedOrAgreedIsRefusedWithATextThatSaysWhatToDo)
{
    // The client certificate cases cover both versions because the refusal comes at different
    // points: in TLS 1.3 the client can finish its side of the handshake before the server's alert
    // arrives, in TLS 1.2 the alert falls inside the handshake. Both must end in the same failure
    // and text.
    const TRefusedCase cases[] = {
        {"SelfSigned", TTlsServer::SelfSigned, "127.0.0.1", TTlsFailure::SelfSigned,
         "The certificate of 127.0.0.1 is self-signed, so nothing vouches for it. If you know this server, "
         "trust "
         "this certificate for {E}, or add it to the trusted CA files.",
         true},
        {"UnknownIssuer", TTlsServer::ExtraCa, "localhost", TTlsFailure::UnknownIssuer,
         "The certificate of localhost was issued by “CN=Wyn Test Extra CA”, a certificate authority that is "
         "not "
         "trusted here. If you know that authority, add its certificate to the trusted CA files, or trust "
         "this "
         "certificate for {E}.",
         true},
        {"MissingIntermediate", TTlsServer::MissingIntermediate, "localhost",
         TTlsFailure::MissingIntermediate,
         "The certificate of localhost was issued by “CN=Wyn Test Intermediate CA”, which is not in the "
         "trust store, "
         "and the server sent no intermediate certificate with it. If “CN=Wyn Test Intermediate CA” is an "
         "intermediate authority, the server must send it along with its own certificate (ask its "
         "administrator); "
         "if it is a private authority, add its certificate to the trusted CA files.",
         true},
        {"Expired", TTlsServer::Expired, "::1", TTlsFailure::Expired,
         "The certificate of ::1 expired on 2020-02-01 00:00 UTC. The server needs a renewed certificate; if "
         "the "
         "date looks wrong, check this computer's clock.",
         true},
        {"NotYetValid", TTlsServer::NotYetValid, "localhost", TTlsFailure::NotYetValid,
         "The certificate of localhost is valid only from 2090-01-01 00:00 UTC on. Check this computer's "
         "date and "
         "time; if they are right, the server's certificate was made for a later date.",
         true},
        {"WrongName", TTlsServer::WrongHost, "localhost", TTlsFailure::NameMismatch,
         "The certificate of localhost is for wrong.example, other.example, not for localhost. Use a name "
         "the "
         "certificate holds in the URL, or ask the server's administrator for a certificate made for "
         "localhost.",
         true},
        {"WrongAddress", TTlsServer::WrongHost, "127.0.0.1", TTlsFailure::NameMismatch,
         "The certificate of 127.0.0.1 is for wrong.example, other.example, not for 127.0.0.1. Use a name "
         "the "
         "certificate holds in the URL, or ask the server's administrator for a certificate made for "
         "127.0.0.1.",
         true},
        {"Tls10Only", TTlsServer::Tls10Only, "127.0.0.1", TTlsFailure::ProtocolVersion,
         "The server at {E} speaks only an old TLS version (1.1 or older), which is no longer safe; this "
         "program "
         "needs TLS 1.2 or 1.3. The server's administrator must enable TLS 1.2 or later.",
         false},
        {"NoSharedCipher", TTlsServer::NoSharedCipher, "localhost", TTlsFailure::NoSharedCipher,
         "The server at {E} refused the TLS handshake (its alert: handshake failure): it shares no cipher "
         "suite or "
         "key exchange with this program. The server's TLS settings must allow a current cipher suite.",
         false},
        {"ClientCertificateRequired", TTlsServer::ClientCertificate, "localhost",
         TTlsFailure::ClientCertificateRequired,
         "The server at {E} requires a client certificate. Choose a client certificate and its key for {E} "
         "in the "
         "connection settings.",
         false},
        {"ClientCertificateRequiredTls12", TTlsServer::ClientCertificateTls12, "::1",
         TTlsFailure::ClientCertificateRequired,
         "The server at {E} requires a client certificate. Choose a client certificate and its key for {E} "
         "in the "
         "connection settings.",
         false},
        {"PlainHttp", TTlsServer::Plain, "127.0.0.1", TTlsFailure::NotTls,
         "The server at {E} did not answer in TLS. The port may serve plain http: check the URL's scheme and "
         "port.",
         false},
    };
    for (const TRefusedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTlsStream stream;
        const QString host = QString::fromLatin1(c.Host);
        const TExchange exchange = Exchange(stream, host, Port(c.Server), Get("/"));
        EXPECT_EQ(stream.State(), TState::Failed);
        EXPECT_EQ(stream.Failure(), c.Failure);
        // The Tls flag says that Number holds a TTlsFailure and not the number of a socket error.
        EXPECT_TRUE(stream.Error().Tls);
        EXPECT_EQ(stream.Error().Number, int(c.Failure));
        EXPECT_EQ(stream.Error().Text(), Expand(c.Text, host, Port(c.Server)));
        EXPECT_EQ(stream.CertificateCanBePinned(), c.Pinnable);
        // Nothing from a refused server may reach the reader; that includes whatever the plain
        // http server answers to the client hello.
        EXPECT_EQ(exchange.Received, QByteArray());
        // A refusal that can be pinned must leave the certificate readable, because its
        // fingerprint is what a pin is made of.
        if (c.Pinnable) {
            EXPECT_EQ(stream.PeerCertificate().Sha256, Servers->Fingerprint(c.Server));
        }
    }
}

// Walks the way from a refusal to a pin: connect and fail, read the certificate from the failed
// stream, then connect again with its fingerprint as a pin.
TEST_F(TlsStreamTest, ThePeerCertificateOfATrustFailureIsThereToBeShownAndPinned)
{
    TTlsStream refused;
    Exchange(refused, QStringLiteral("127.0.0.1"), Port(TTlsServer::SelfSigned), Get("/"));
    ASSERT_EQ(refused.Failure(), TTlsFailure::SelfSigned);
    const TTlsCertificate peer = refused.PeerCertificate();
    EXPECT_EQ(peer.Subject, QStringLiteral("CN=localhost"));
    // Issuer and subject are the same, as in any self-signed certificate.
    EXPECT_EQ(peer.Issuer, QStringLiteral("CN=localhost"));
    EXPECT_EQ(peer.Names, QStringList({"localhost", "127.0.0.1", "::1"}));
    EXPECT_EQ(peer.NotBefore.daysTo(peer.NotAfter), 30);

    TTlsOptions options;
    // A pin is host, port and SHA-256 of the certificate. Options are given to the constructor
    // here, so the second attempt uses a new stream.
    options.Pins = {{QStringLiteral("127.0.0.1"), Port(TTlsServer::SelfSigned), peer.Sha256}};
    TTlsStream pinned(options);
    const TExchange exchange =
        Exchange(pinned, QStringLiteral("127.0.0.1"), Port(TTlsServer::SelfSigned), Get("/"));
    EXPECT_EQ(BodyOf(exchange.Received), QByteArray("sni=[] TLSv1.3\n"));
    EXPECT_EQ(pinned.State(), TState::Closed);
}

// The pin is built from PinHost, the server's port plus PortOffset, and the certificate of PinOf.
// Changing one of the three at a time shows what each contributes to the match.
struct TPinCase {
    const char* Name;
    TTlsServer Server;
    const char* Host;     // connected to
    const char* PinHost;  // of the pin
    int PortOffset;       // of the pin's port from the server's
    TTlsServer PinOf;     // whose certificate the pin holds
    TTlsFailure Failure;  // None: connected
};

TEST_F(TlsStreamTest, APinTrustsOneCertificateForItsHostAndPortOnly)
{
    // A matching pin outweighs the wrong name and the expiry as well as the unknown issuer. A pin
    // for another host or port does not apply, so the usual verdict, SelfSigned, remains. A pin
    // for this host and port with another fingerprint does apply and gives PinMismatch instead.
    const TPinCase cases[] = {
        {"Matches", TTlsServer::SelfSigned, "::1", "[::1]", 0, TTlsServer::SelfSigned, TTlsFailure::None},
        {"HostInOtherCase", TTlsServer::SelfSigned, "localhost", "LocalHost", 0, TTlsServer::SelfSigned,
         TTlsFailure::None},
        {"OverWrongName", TTlsServer::WrongHost, "localhost", "localhost", 0, TTlsServer::WrongHost,
         TTlsFailure::None},
        {"OverExpiry", TTlsServer::Expired, "127.0.0.1", "127.0.0.1", 0, TTlsServer::Expired,
         TTlsFailure::None},
        {"OtherPort", TTlsServer::SelfSigned, "127.0.0.1", "127.0.0.1", 1, TTlsServer::SelfSigned,
         TTlsFailure::SelfSigned},
        {"OtherHost", TTlsServer::SelfSigned, "127.0.0.1", "localhost", 0, TTlsServer::SelfSigned,
         TTlsFailure::SelfSigned},
        {"OtherCertificate", TTlsServer::SelfSigned, "127.0.0.1", "127.0.0.1", 0, TTlsServer::WrongHost,
         TTlsFailure::PinMismatch},
    };
    for (const TPinCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTlsOptions options;
        // The sum of port and offset is an int, and the cast brings it back to a port, since
        // braces do not allow the narrowing. For OtherPort, a server on 40000 gets a pin for
        // 40001.
        options.Pins = {{QString::fromLatin1(c.PinHost), quint16(Port(c.Server) + c.PortOffset),
                         Servers->Fingerprint(c.PinOf)}};
        TTlsStream stream(options);
        const TExchange exchange = Exchange(stream, QString::fromLatin1(c.Host), Port(c.Server), Get("/"));
        EXPECT_EQ(stream.Failure(), c.Failure);
        EXPECT_EQ(stream.State(), c.Failure == TTlsFailure::None ? TState::Closed : TState::Failed);
        if (c.Failure == TTlsFailure::None) {
            // The rest of the body depends on the host and so differs between the cases; the start
            // is enough to show that a reply came through.
            EXPECT_TRUE(BodyOf(exchange.Received).startsWith("sni=["));
        }
    }
    // A pin that does not match says so, with both fingerprints.
    TTlsOptions options;
    // The good server's fingerprint is pinned for the self-signed server's address, so the text
    // has two different fingerprints to show, the one received first.
    options.Pins = {
        {QStringLiteral("127.0.0.1"), Port(TTlsServer::SelfSigned), Servers->Fingerprint(TTlsServer::Good)}};
    TTlsStream stream(options);
    Exchange(stream, QStringLiteral("127.0.0.1"), Port(TTlsServer::SelfSigned), Get("/"));
    EXPECT_EQ(stream.Error().Text(),
              QStringLiteral(
                  "The certificate of 127.0.0.1:%1 is not the one trusted for it: its SHA-256 fingerprint "
                  "is %2, the trusted one %3. If the server's certificate was renewed, check the new one "
                  "and trust it again; otherwise someone may be in the way of the connection.")
                  .arg(QString::number(Port(TTlsServer::SelfSigned)),
                       TlsFingerprintText(Servers->Fingerprint(TTlsServer::SelfSigned)),
                       TlsFingerprintText(Servers->Fingerprint(TTlsServer::Good))));
    // A mismatch can still be pinned, which lets a user accept a renewed certificate.
    EXPECT_TRUE(stream.CertificateCanBePinned());
}

TEST_F(TlsStreamTest, AnExtraCaFileIsTrustedBesideTheSystemStore)
{
    TTlsOptions options;
    options.CaFiles = {File("extra-ca.pem")};
    // Both servers get the same options. ExtraCa is refused as UnknownIssuer without the file, so
    // its success comes from the file; Good is vouched for by the system store, so its success
    // shows that the file adds to the store and does not replace it.
    for (TTlsServer server : {TTlsServer::ExtraCa, TTlsServer::Good}) {
        TTlsStream stream(options);
        const TExchange exchange = Exchange(stream, QStringLiteral("localhost"), Port(server), Get("/"));
        EXPECT_EQ(BodyOf(exchange.Received), QByteArray("sni=[localhost] TLSv1.3\n"));
        EXPECT_EQ(stream.PeerCertificate().Sha256, Servers->Fingerprint(server));
    }
}

// Body holds the subject the server saw in the client's certificate, which proves that the
// certificate arrived and not just that the connection was made.
struct TClientCase {
    const char* Name;
    TTlsServer Server;
    const char* Certificate;
    const char* Key;  // "" for none
    const char* Passphrase;
    int Asked;  // times the passphrase was asked for
    const char* Body;
};

TEST_F(TlsStreamTest, AClientCertificateGoesToTheServerThatRequiresOne)
{
    // An empty Key stands for a key kept in the certificate's own file, be it PEM or PKCS#12. An
    // unprotected key must not lead to a question for a passphrase, and a protected one to a
    // single question.
    const TClientCase cases[] = {
        {"Pem", TTlsServer::ClientCertificate, "client.pem", "client.key", nullptr, 0,
         "client CN=Wyn Test Client TLSv1.3\n"},
        {"PemTls12", TTlsServer::ClientCertificateTls12, "client.pem", "client.key", nullptr, 0,
         "client CN=Wyn Test Client TLSv1.2\n"},
        {"PemKeyInTheSameFile", TTlsServer::ClientCertificate, "client-with-key.pem", "", nullptr, 0,
         "client CN=Wyn Test Client TLSv1.3\n"},
        {"PemProtectedKey", TTlsServer::ClientCertificate, "client.pem", "client-protected.key",
         TTlsServers::KPassphrase, 1, "client CN=Wyn Test Client TLSv1.3\n"},
        {"Pkcs12", TTlsServer::ClientCertificateTls12, "client.p12", "", TTlsServers::KPassphrase, 1,
         "client CN=Wyn Test Client TLSv1.2\n"},
        // A server that does not ask gets none.
        {"NotAsked", TTlsServer::Good, "client.pem", "client.key", nullptr, 0, "sni=[localhost] TLSv1.3\n"},
    };
    for (const TClientCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int asked = 0;
        TTlsOptions options;
        options.ClientCertificate = File(c.Certificate);
        options.ClientKey = *c.Key ? File(c.Key) : QString();
        if (c.Passphrase)
            options.Passphrase = [&] {
                // Counts the calls, so that a stream that asks twice for one connection fails the
                // test. The counter and the case are captured by reference and outlive the stream.
                ++asked;
                return QByteArray(c.Passphrase);
            };
        TTlsStream stream(options);
        const TExchange exchange = Exchange(stream, QStringLiteral("localhost"), Port(c.Server), Get("/"));
        EXPECT_EQ(BodyOf(exchange.Received), QByteArray(c.Body));
        EXPECT_EQ(asked, c.Asked);
    }
}

// Each case has one thing wrong with its files. Passphrase tells two failures apart: nullptr leads
// to PassphraseNeeded, a wrong text to PassphraseWrong.
struct TFileCase {
    const char* Name;
    const char* CaFile;  // "" for none
    const char* Certificate;
    const char* Key;
    const char* Passphrase;  // nullptr: none is given
    TTlsFailure Failure;
    const char* Text;  // {D} stands for the folder of the files
};

TEST_F(TlsStreamTest, UnusableTrustAndKeyFilesAreRefusedBeforeConnecting)
{
    // Opening a FIFO for reading normally blocks until a writer comes, and none comes here. A
    // stream that opened it like a regular file would hang the test.
    ASSERT_EQ(::mkfifo(File("fifo").toLocal8Bit().constData(), 0600), 0);
    const TFileCase cases[] = {
        {"Pkcs12WrongPassphrase", "", "client.p12", "", "wrong", TTlsFailure::PassphraseWrong,
         "The passphrase does not open the client key in “{D}/client.p12”. Enter the passphrase again."},
        {"Pkcs12NoPassphrase", "", "client.p12", "", nullptr, TTlsFailure::PassphraseNeeded,
         "The client key in “{D}/client.p12” is protected by a passphrase, and none was given. Enter its "
         "passphrase."},
        {"PemWrongPassphrase", "", "client.pem", "client-protected.key", "wrong",
         TTlsFailure::PassphraseWrong,
         "The passphrase does not open the client key in “{D}/client-protected.key”. Enter the passphrase "
         "again."},
        {"PemNoPassphrase", "", "client.pem", "client-protected.key", nullptr, TTlsFailure::PassphraseNeeded,
         "The client key in “{D}/client-protected.key” is protected by a passphrase, and none was given. "
         "Enter its "
         "passphrase."},
        {"KeyOfAnotherCertificate", "", "client.pem", "other-client.key", nullptr, TTlsFailure::KeyMismatch,
         "The client key in “{D}/other-client.key” does not belong to the certificate in “{D}/client.pem”. "
         "Choose "
         "the key that was made with that certificate."},
        {"CertificateWithoutKey", "", "client.pem", "", nullptr, TTlsFailure::Key,
         "The client key in “{D}/client.pem” cannot be read: it holds no private key. Choose the PEM file "
         "that "
         "holds the certificate's private key, or a PKCS#12 bundle."},
        {"NoCertificate", "", "empty.pem", "client.key", nullptr, TTlsFailure::NoCertificate,
         "The client certificate “{D}/empty.pem” is neither a PEM certificate nor a PKCS#12 bundle. Choose "
         "the "
         "certificate file made for this server."},
        {"MissingCertificate", "", "missing.pem", "client.key", nullptr, TTlsFailure::File,
         "The client certificate “{D}/missing.pem” cannot be read: No such file or directory. Choose it "
         "again in "
         "the connection settings."},
        {"KeyIsAFifo", "", "client.pem", "fifo", nullptr, TTlsFailure::File,
         "The client key “{D}/fifo” cannot be read: it is not a regular file. Choose it again in the "
         "connection "
         "settings."},
        {"CaFileWithoutCertificate", "empty.pem", "", "", nullptr, TTlsFailure::NoCertificate,
         "The trusted CA file “{D}/empty.pem” holds no certificate. Choose a PEM file that holds the "
         "certificate "
         "authority's certificate."},
        {"CaFileIsAFifo", "fifo", "", "", nullptr, TTlsFailure::File,
         "The trusted CA file “{D}/fifo” cannot be read: it is not a regular file. Choose a PEM file that "
         "holds the "
         "certificate authority's certificate."},
        {"CaFileMissing", "missing.pem", "", "", nullptr, TTlsFailure::File,
         "The trusted CA file “{D}/missing.pem” cannot be read: No such file or directory. Choose a PEM file "
         "that "
         "holds the certificate authority's certificate."},
    };
    for (const TFileCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTlsOptions options;
        // An empty name leaves the option unset. The CA cases thus have no client certificate and
        // the key cases no CA file, so the failure can come from one place only.
        if (*c.CaFile) options.CaFiles = {File(c.CaFile)};
        if (*c.Certificate) options.ClientCertificate = File(c.Certificate);
        if (*c.Key) options.ClientKey = File(c.Key);
        if (c.Passphrase) options.Passphrase = [&] { return QByteArray(c.Passphrase); };
        TTlsStream stream(options);
        // The server is running and would accept a connection, so Connected staying false and the
        // null certificate below come from the files, not from the network. The failure still
        // arrives as a signal, which is what ends Exchange.
        const TExchange exchange =
            Exchange(stream, QStringLiteral("localhost"), Port(TTlsServer::ClientCertificate), Get("/"));
        EXPECT_FALSE(exchange.Connected);
        EXPECT_EQ(stream.Failure(), c.Failure);
        // The last character of the folder's path, its separator, is cut off because the texts
        // bring their own slash after {D}.
        EXPECT_EQ(stream.Error().Text(),
                  QString::fromUtf8(c.Text).replace(QStringLiteral("{D}"), Servers->Path("").chopped(1)));
        EXPECT_TRUE(stream.PeerCertificate().IsNull());
    }
}

// A server that accepts and then closes or resets before answering the handshake.
TEST_F(TlsStreamTest, AServerThatEndsTheHandshakeWithoutAnAlertIsToldApart)
{
    // Both ends come at the same moment of the handshake but mean different things: a close is
    // reported as a TLS failure with advice, a reset as the socket error it is.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            // Once the client hello has arrived, so the close comes in the handshake.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reset] {
                // The hello must be read before the close: Linux answers a close with unread data
                // by a reset, and the two cases would then look the same.
                socket->readAll();
                if (reset) {
                    // Linger 0 turns the close into a reset.
                    struct linger off = {1, 0};
                    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &off, sizeof off);
                }
                socket->close();
            });
        });
        TTlsStream stream;
        Exchange(stream, QStringLiteral("127.0.0.1"), server.serverPort(), Get("/"));
        EXPECT_EQ(stream.State(), TState::Failed);
        if (reset) {
            // The error comes from the socket below TLS, so it keeps the socket's own number and
            // text.
            EXPECT_FALSE(stream.Error().Tls);
            EXPECT_EQ(stream.Error().Text(),
                      QStringLiteral("Socket Error # 10054\r\nConnection reset by peer."));
        } else {
            EXPECT_EQ(stream.Failure(), TTlsFailure::ClosedInHandshake);
            EXPECT_EQ(
                stream.Error().Text(),
                QStringLiteral("The server at 127.0.0.1:%1 closed the connection during the TLS handshake. "
                               "Check that the port serves https; the server may also have refused this "
                               "program's TLS settings.")
                    .arg(server.serverPort()));
        }
    }
}

TEST_F(TlsStreamTest, AbortEndsAnyStageSilentlyAndTheStreamConnectsAgain)
{
    // A server that takes the client hello and never answers holds the handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Tells the test that the TCP connection stands and the handshake has begun, the stage at
    // which the second abort is to happen.
    bool helloArrived = false;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        QTcpSocket* socket = silent.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            socket->readAll();
            helloArrived = true;
        });
    });
    // With a CA file that does not exist the stream fails inside ConnectToHost, which gives a
    // failure whose signal has not yet been delivered.
    TTlsOptions missingCa;
    missingCa.CaFiles = {File("missing.pem")};
    TTlsStream stream;
    TTlsStream failing(missingCa);
    // The counters take the signals of both streams over the whole test, so a late signal from an
    // aborted attempt shows up in the checks at the end.
    int connected = 0;
    int failed = 0;
    for (TTlsStream* s : {&stream, &failing}) {
        QObject::connect(s, &TStream::Connected, [&] { ++connected; });
        QObject::connect(s, &TStream::Failed, [&] { ++failed; });
    }
    stream.ConnectToHost(QStringLiteral("localhost"), Port(TTlsServer::Good));  // resolving
    // No event loop has run since ConnectToHost, so this abort meets the attempt at its very
    // start. Idle must be reached at once, without waiting for events.
    stream.Abort();
    EXPECT_EQ(stream.State(), TState::Idle);
    failing.ConnectToHost(QStringLiteral("localhost"), Port(TTlsServer::Good));  // its failure queued
    // The state changes at once while the Failed signal is still to come; the abort that follows
    // has to take that signal back, or the count of failures would be 1 at the end.
    EXPECT_EQ(failing.State(), TState::Failed);
    failing.Abort();
    stream.ConnectToHost(QStringLiteral("127.0.0.1"), silent.serverPort());
    ASSERT_TRUE(WaitUntil([&] { return helloArrived; }));
    // The TCP connection is up, but without an answer to the hello the stream still counts as
    // connecting.
    EXPECT_EQ(stream.State(), TState::Connecting);
    stream.Abort();
    EXPECT_EQ(stream.State(), TState::Idle);
    // Whatever the abandoned attempts had under way would show while the next one runs.
    const TExchange exchange =
        Exchange(stream, QStringLiteral("localhost"), Port(TTlsServer::Good), Get("/"));
    EXPECT_EQ(BodyOf(exchange.Received), QByteArray("sni=[localhost] TLSv1.3\n"));
    // The one connection is that of the last exchange; the three aborted attempts add to neither
    // counter.
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(failed, 0);
}

TEST(TlsFingerprint, TextAndBytesRoundTrip)
{
    QByteArray bytes;
    // Gives 3, 11, 19 and so on up to 251, all different. From i = 16 on the values are above 127,
    // so a conversion that mishandles negative chars is caught.
    for (int i = 0; i < 32; ++i) bytes += char(i * 8 + 3);
    const QString text = TlsFingerprintText(bytes);
    // Two digits for each byte and a colon between neighbours: 32 * 3 - 1 = 95 characters.
    EXPECT_EQ(text.size(), 32 * 3 - 1);
    EXPECT_TRUE(text.startsWith(QStringLiteral("03:0B:13:")));
    EXPECT_EQ(TlsFingerprintFromText(text), bytes);
    EXPECT_EQ(TlsFingerprintFromText(QString::fromLatin1(bytes.toHex())), bytes);
    // Lower case and white space around the text are accepted, as they come with a pasted
    // fingerprint.
    EXPECT_EQ(TlsFingerprintFromText(u' ' + text.toLower() + u'\n'), bytes);
    // One byte too few, one too many, a letter that is no hex digit, no text, and 64 Arabic-Indic
    // zeros: these have the right length and count as digits in Unicode, but are not hex digits.
    // An empty result is how the function says no.
    for (const QString& bad : {text.chopped(3), text + QStringLiteral(":00"),
                               QString(text).replace(0, 1, u'g'), QString(), QString(64, u'\u0660')})
        EXPECT_TRUE(TlsFingerprintFromText(bad).isEmpty()) << bad.toStdString();
}

}  // namespace
