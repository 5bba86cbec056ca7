// wynpost's connection options and the window's stored settings, against real servers: nginx with
// TLS and certificates made by the test, tinyproxy asking for a password.
#include "cli/WynPostCli.h"

#include "platform/core/UserStore.h"
#include "slots/ConnectionSettings.h"
#include "slots/SlotFiles.h"
#include "tests/support/core/LoopbackServer.h"
#include "tests/support/core/RefusedPort.h"
#include "tests/support/core/TestEnv.h"
#include "tests/support/core/TinyProxy.h"
#include "tests/support/core/TlsServers.h"

#include <QBuffer>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Runs the command line inside the test process and judges it by exit status, error text and the
// response files it leaves. A test writes a slot's URL and request with WriteSlot, passes options
// and slot numbers to Run, and gets a TRun back. Stored settings reach a run only through
// SaveConnectionSettings, and passwords through environment variables, so both must be set before
// the Run that needs them. Both also last into the later runs of the same test, which several
// checks build on.
struct TRun {
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

class WynPostConnection : public ::testing::Test {
protected:
    // The servers must be up before a test body asks for a port or fingerprint. A failed ASSERT
    // here makes gtest skip the body but still call TearDown.
    void SetUp() override
    {
        Servers = std::make_unique<TTlsServers>(Env.Path(QStringLiteral("tls")));
        ASSERT_TRUE(Servers->Started()) << Servers->Error().toStdString();
        // The test's root CA stands for the system's trust store.
        FOldCertDir = qgetenv("SSL_CERT_DIR");
        FOldCertFile = qgetenv("SSL_CERT_FILE");
        qputenv("SSL_CERT_DIR", Servers->TrustDir().toLocal8Bit());
        // OpenSSL takes default authorities from this variable as well as from SSL_CERT_DIR, so a
        // bundle named by the machine could otherwise add trust the tests don't expect.
        qunsetenv("SSL_CERT_FILE");
        // A proxy configured on the machine running the tests would otherwise be able to take
        // requests meant for the local servers.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            qunsetenv(name);
    }
    void TearDown() override
    {
        Servers.reset();
        // A null value means the variable did not exist, so it is removed; putting it back as an
        // empty string would leave it defined.
        for (auto [name, value] :
             {std::pair{"SSL_CERT_DIR", FOldCertDir}, std::pair{"SSL_CERT_FILE", FOldCertFile}})
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        // These are set by test bodies. The environment belongs to the whole process, so a
        // leftover would reach the next test.
        for (const char* name : {"WYN_KEY_PASS", "WYN_PROXY_PASS", "https_proxy"}) qunsetenv(name);
    }
    // The arguments start with the first option or slot, with no program name in front. The
    // buffers have to be open before the call, because a closed QBuffer takes no writes, and they
    // outlive it because io holds only their addresses. Their bytes are handed to the TRun, which
    // stays valid after they are gone.
    static TRun Run(const QStringList& args)
    {
        QBuffer out;
        QBuffer err;
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        TWynPostIo io;
        io.Out = &out;
        io.Err = &err;
        TRun run;
        run.Status = RunWynPost(args, io);
        run.Out = out.data();
        run.Err = err.data();
        return run;
    }
    // Slots are files named by number: a run given "0" works on what WriteSlot(0, ...) left.
    // Writing the same slot again replaces its URL.
    static void WriteSlot(int slot, const QString& url)
    {
        TestEnv::WriteFile(SlotUrlFileName(slot), url.toUtf8() + "\r\n");
        TestEnv::WriteFile(SlotRequestFileName(slot), "<q/>");
    }
    QString Url(const char* host, TTlsServer server) const
    {
        return QStringLiteral("https://%1:%2/svc").arg(QLatin1String(host)).arg(Servers->Port(server));
    }
    QString File(const char* name) const { return Servers->Path(QString::fromLatin1(name)); }
    // Builds the host:port that stands before the '=' in --pin and --client-cert. It must name the
    // host just as Url does for the same slot.
    QString Endpoint(const char* host, TTlsServer server) const
    {
        return QStringLiteral("%1:%2").arg(QLatin1String(host)).arg(Servers->Port(server));
    }
    static QByteArray Response(int slot) { return TestEnv::ReadFile(SlotResponseFileName(slot)); }

    // Declared before Servers, so it is built first and destroyed last; the servers live in a
    // directory under it.
    TestEnv Env;
    std::unique_ptr<TTlsServers> Servers;

private:
    // Holds the value from before SetUp; null, as distinct from empty, records that the variable
    // was unset.
    QByteArray FOldCertDir;
    QByteArray FOldCertFile;
};

// The --pin option a summary line offers.
QString OfferedPin(const QByteArray& err)
{
    // Captures the option's value only: "--pin localhost:4433=AB:CD trusts it)" yields
    // "localhost:4433=AB:CD". Without a match the caller gets a null string, which it must check
    // before using it as an argument.
    static const QRegularExpression pin(QStringLiteral("--pin (\\S+=[0-9A-F:]+) trusts it\\)"));
    const QRegularExpressionMatch m = pin.match(QString::fromUtf8(err));
    return m.hasMatch() ? m.captured(1) : QString();
}

TEST_F(WynPostConnection, AnUntrustedCertificatesSummaryOffersThePinThatTrustsIt)
{
    const std::pair<const char*, const char*> hosts[] = {{"localhost", "localhost"}, {"[::1]", "[::1]"}};
    for (const auto& [host, endpointHost] : hosts) {
        SCOPED_TRACE(host);
        WriteSlot(0, Url(host, TTlsServer::SelfSigned));
        // The second host's pass would otherwise find the response of the first one's pinned run,
        // and the check that a failed run leaves no response would mean nothing.
        QFile::remove(SlotResponseFileName(0));
        const TRun failed = Run({QStringLiteral("0")});
        EXPECT_EQ(failed.Status, KWynPostFailed);
        const QString fingerprint = TlsFingerprintText(Servers->Fingerprint(TTlsServer::SelfSigned));
        const QString endpoint = Endpoint(endpointHost, TTlsServer::SelfSigned);
        EXPECT_TRUE(failed.Err.contains(": failed, 0 bytes, ")) << failed.Err.toStdString();
        EXPECT_TRUE(failed.Err.contains("is self-signed, so nothing vouches for it."))
            << failed.Err.toStdString();
        // Both %1 places take the fingerprint and %2 the endpoint. Matching up to the newline
        // shows that the hint closes the error output.
        EXPECT_TRUE(failed.Err.endsWith(QStringLiteral(" (SHA-256 fingerprint %1; --pin %2=%1 trusts it)\n")
                                            .arg(fingerprint, endpoint)
                                            .toUtf8()))
            << failed.Err.toStdString();
        EXPECT_FALSE(TestEnv::Exists(SlotResponseFileName(0)));

        // The option as printed trusts it.
        const QString pin = OfferedPin(failed.Err);
        ASSERT_FALSE(pin.isEmpty()) << failed.Err.toStdString();
        const TRun pinned = Run({QStringLiteral("--pin"), pin, QStringLiteral("0")});
        EXPECT_EQ(pinned.Status, KWynPostOk) << pinned.Err.toStdString();
        EXPECT_TRUE(pinned.Err.contains(": ok, ")) << pinned.Err.toStdString();
        EXPECT_TRUE(Response(0).startsWith("sni=[")) << Response(0).toStdString();
        // For that host and port only.
        WriteSlot(1, Url(host, TTlsServer::Expired));
        // Slot 1 has the same host but another server's port, so the pin does not match and the
        // certificate is judged as usual.
        const TRun other = Run({QStringLiteral("--pin"), pin, QStringLiteral("1")});
        EXPECT_EQ(other.Status, KWynPostFailed);
        EXPECT_TRUE(other.Err.contains("expired")) << other.Err.toStdString();
    }
}

TEST_F(WynPostConnection, TheWindowsPinsApplyUnlessTheSettingsAreLeftOut)
{
    TConnectionOptions stored;
    // The stored pin holds host, port and fingerprint as separate fields, with the fingerprint as
    // the server object returns it; the command line takes the text form instead.
    stored.Pins.push_back({QStringLiteral("127.0.0.1"), Servers->Port(TTlsServer::SelfSigned),
                           Servers->Fingerprint(TTlsServer::SelfSigned)});
    SaveConnectionSettings(stored);
    WriteSlot(0, Url("127.0.0.1", TTlsServer::SelfSigned));
    const TRun run = Run({QStringLiteral("0")});
    EXPECT_EQ(run.Status, KWynPostOk) << run.Err.toStdString();
    // Slot and server are unchanged, so the stored pin is the only thing that can explain the
    // different result.
    const TRun without = Run({QStringLiteral("--no-settings"), QStringLiteral("0")});
    EXPECT_EQ(without.Status, KWynPostFailed);
    EXPECT_TRUE(without.Err.contains("self-signed")) << without.Err.toStdString();
}

TEST_F(WynPostConnection, TlsFailuresAreSummarisedWithTheirTexts)
{
    // A pin is expected where the server's certificate is what fails. It could not help against an
    // old TLS version or a missing client certificate, so the last two rows expect none.
    const struct {
        TTlsServer Server;
        const char* Host;
        QString Text;
        bool Pin;  // the summary offers a --pin
    } cases[] = {
        {TTlsServer::Expired, "localhost",
         QStringLiteral("The certificate of localhost expired on 2020-02-01"), true},
        {TTlsServer::WrongHost, "localhost",
         QStringLiteral("is for wrong.example, other.example, not for localhost"), true},
        {TTlsServer::MissingIntermediate, "localhost",
         QStringLiteral("the server sent no intermediate certificate"), true},
        {TTlsServer::Tls10Only, "127.0.0.1", QStringLiteral("speaks only an old TLS version"), false},
        {TTlsServer::ClientCertificateTls12, "localhost", QStringLiteral("requires a client certificate"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        WriteSlot(0, Url(c.Host, c.Server));
        const TRun run = Run({QStringLiteral("0")});
        EXPECT_EQ(run.Status, KWynPostFailed);
        EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();  // one summary line
        EXPECT_TRUE(run.Err.contains(c.Text.toUtf8())) << run.Err.toStdString();
        EXPECT_EQ(run.Err.contains("--pin "), c.Pin) << run.Err.toStdString();
        // --quiet leaves the text, hint included.
        const TRun quiet = Run({QStringLiteral("--quiet"), QStringLiteral("0")});
        EXPECT_TRUE(quiet.Err.contains(c.Text.toUtf8())) << quiet.Err.toStdString();
        EXPECT_FALSE(quiet.Err.startsWith("slot ")) << quiet.Err.toStdString();
        EXPECT_EQ(quiet.Err.contains("--pin "), c.Pin);
    }
}

TEST_F(WynPostConnection, ACaFileTrustsWhatItsAuthoritySigned)
{
    WriteSlot(0, Url("localhost", TTlsServer::ExtraCa));
    // Shows first that this authority is not among the default ones; otherwise the success with
    // --ca-file would prove nothing.
    EXPECT_EQ(Run({QStringLiteral("0")}).Status, KWynPostFailed);
    const TRun run = Run({QStringLiteral("--ca-file"), File("extra-ca.pem"), QStringLiteral("0")});
    EXPECT_EQ(run.Status, KWynPostOk) << run.Err.toStdString();
    const TRun unreadable =
        Run({QStringLiteral("--ca-file"), Env.Path(QStringLiteral("missing.pem")), QStringLiteral("0")});
    // This slot fails without the option too, so it is the text below that ties the failure to the
    // CA file.
    EXPECT_EQ(unreadable.Status, KWynPostFailed);
    EXPECT_TRUE(unreadable.Err.contains("The trusted CA file")) << unreadable.Err.toStdString();
}

TEST_F(WynPostConnection, AClientCertificatesPassphraseComesFromTheEnvironment)
{
    const QString endpoint = Endpoint("localhost", TTlsServer::ClientCertificate);
    WriteSlot(0, Url("localhost", TTlsServer::ClientCertificate));
    // The value is endpoint=file for a PKCS#12 bundle, which holds certificate and key together;
    // the PEM form further down is endpoint=certificate,key.
    const QString p12 = endpoint + u'=' + File("client.p12");
    qputenv("WYN_KEY_PASS", TTlsServers::KPassphrase);
    const TRun ok = Run({QStringLiteral("--client-cert"), p12,
                         QStringLiteral("--passphrase-env=WYN_KEY_PASS"), QStringLiteral("0")});
    EXPECT_EQ(ok.Status, KWynPostOk) << ok.Err.toStdString();
    EXPECT_TRUE(Response(0).startsWith("client CN=Wyn Test Client")) << Response(0).toStdString();

    // The option carries the variable's name, not the passphrase. It is given here as two
    // arguments and above with '=', so both spellings are covered.
    const TRun pem =
        Run({QStringLiteral("--client-cert"),
             endpoint + u'=' + File("client.pem") + u',' + File("client-protected.key"),
             QStringLiteral("--passphrase-env"), QStringLiteral("WYN_KEY_PASS"), QStringLiteral("0")});
    EXPECT_EQ(pem.Status, KWynPostOk) << pem.Err.toStdString();

    // WYN_KEY_PASS is still set at this point: without --passphrase-env it is not consulted.
    const TRun none = Run({QStringLiteral("--client-cert"), p12, QStringLiteral("0")});
    EXPECT_EQ(none.Status, KWynPostFailed);
    EXPECT_TRUE(none.Err.contains("protected by a passphrase, and none was given")) << none.Err.toStdString();

    qputenv("WYN_KEY_PASS", "wrong");
    const TRun wrong = Run({QStringLiteral("--client-cert"), p12,
                            QStringLiteral("--passphrase-env=WYN_KEY_PASS"), QStringLiteral("0")});
    EXPECT_EQ(wrong.Status, KWynPostFailed);
    EXPECT_TRUE(wrong.Err.contains("The passphrase does not open the client key")) << wrong.Err.toStdString();
    for (const TRun* run : {&ok, &pem, &none, &wrong}) EXPECT_FALSE(run->Err.contains("horse"));

    // One for the host and port in place of the stored one.
    TConnectionOptions stored;
    // Names a certificate file that was never made, so a run using the stored entry has to fail.
    // The later success under the same host and port then shows that the option replaced it.
    stored.ClientCertificates.push_back({QStringLiteral("localhost"),
                                         Servers->Port(TTlsServer::ClientCertificate),
                                         Env.Path(QStringLiteral("gone.pem")), QString()});
    SaveConnectionSettings(stored);
    EXPECT_EQ(Run({QStringLiteral("0")}).Status, KWynPostFailed);
    const TRun replaced =
        Run({QStringLiteral("--client-cert"),
             endpoint + u'=' + File("client.pem") + u',' + File("client.key"), QStringLiteral("0")});
    EXPECT_EQ(replaced.Status, KWynPostOk) << replaced.Err.toStdString();
}

TEST_F(WynPostConnection, AProxyForOneRunTakesTheStoredOnesPlace)
{
    TTinyProxy proxy(Env.Path(QStringLiteral("proxy")), QStringLiteral("alice"), QStringLiteral("s3cret"));
    ASSERT_TRUE(proxy.Started()) << proxy.Error().toStdString();
    TLoopbackServer target;
    WriteSlot(0, Url("localhost", TTlsServer::Good));
    WriteSlot(1, QStringLiteral("http://127.0.0.1:%1/plain").arg(target.Port()));

    // Through the proxy, its password from the environment: https in the tunnel, plain in full.
    qputenv("WYN_PROXY_PASS", "s3cret");
    // The reply has to be queued before Run, which returns only when the slots are done.
    target.Enqueue(TLoopbackReply::Http("200 OK", "<plain/>"));
    // The URL gives the user name alone and the password comes from the variable. Both slots go in
    // one run, so the status covers the tunnelled and the plain request together.
    const TRun through = Run({QStringLiteral("--proxy"), proxy.Url(QStringLiteral("alice@")),
                              QStringLiteral("--proxy-password-env=WYN_PROXY_PASS"), QStringLiteral("0"),
                              QStringLiteral("1")});
    EXPECT_EQ(through.Status, KWynPostOk) << through.Err.toStdString() << proxy.Log().toStdString();
    // Only slot 1 addresses this server, hence one request; the ASSERT also guards the index
    // below.
    ASSERT_EQ(target.RequestCount(), 1);
    // A proxy adds Via to a plain request it forwards. Inside an https tunnel it sees only
    // encrypted bytes, so only the plain slot can show this.
    EXPECT_TRUE(target.Requests()[0].Header("Via").contains("tinyproxy"));
    EXPECT_FALSE(through.Err.contains("s3cret"));

    // Refused credentials are the proxy's refusal.
    qputenv("WYN_PROXY_PASS", "wrong");
    const TRun refused = Run({QStringLiteral("--proxy"), proxy.Url(QStringLiteral("alice@")),
                              QStringLiteral("--proxy-password-env=WYN_PROXY_PASS"), QStringLiteral("0")});
    EXPECT_EQ(refused.Status, KWynPostFailed);
    EXPECT_TRUE(refused.Err.contains(
        QStringLiteral("The proxy 127.0.0.1:%1 did not accept the credentials").arg(proxy.Port()).toUtf8()))
        << refused.Err.toStdString();

    // A stored proxy that cannot be reached, and the options that go around it.
    const TRefusedPort gone;
    TConnectionOptions stored;
    // The address is one that refuses connections, so from here on a run succeeds only if it
    // avoids the stored proxy.
    stored.Proxy.Mode = TProxyOptions::TMode::Custom;
    stored.Proxy.Url = QStringLiteral("http://127.0.0.1:%1").arg(gone.Port());
    SaveConnectionSettings(stored);
    const TRun storedProxy = Run({QStringLiteral("0")});
    EXPECT_EQ(storedProxy.Status, KWynPostFailed);
    EXPECT_TRUE(storedProxy.Err.contains("proxy")) << storedProxy.Err.toStdString();
    // The stored proxy stays saved through these three runs, so each success is due to its own
    // option: no proxy at all, none for this host, or no stored settings.
    EXPECT_EQ(Run({QStringLiteral("--proxy"), QStringLiteral("none"), QStringLiteral("0")}).Status,
              KWynPostOk);
    EXPECT_EQ(Run({QStringLiteral("--no-proxy"), QStringLiteral("localhost"), QStringLiteral("0")}).Status,
              KWynPostOk);
    EXPECT_EQ(Run({QStringLiteral("--no-settings"), QStringLiteral("0")}).Status, KWynPostOk);
    // The environment's proxy, for one run.
    qputenv("https_proxy", proxy.Url(QStringLiteral("alice:s3cret@")).toUtf8());
    // The stored, unreachable proxy is still in place, so success means the environment's proxy
    // was used instead. Its URL includes the password, which must not show up in the error output
    // either.
    const TRun environment = Run({QStringLiteral("--proxy=env"), QStringLiteral("0")});
    EXPECT_EQ(environment.Status, KWynPostOk) << environment.Err.toStdString();
    EXPECT_FALSE(environment.Err.contains("s3cret"));
}

}  // namespace
