// The window's posts with the connection settings, against real servers: nginx with TLS and
// certificates made by the test, tinyproxy asking for a password.
#include "app/extras/WindowConnection.h"
// The window (and its colour names) before the net headers, which on Windows bring the system's.
#include "tests/support/widgets/WindowFixture.h"

#include "net/HttpClient.h"
#include "platform/core/UserStore.h"
#include "slots/ConnectionSettings.h"
#include "tests/support/core/TinyProxy.h"
#include "tests/support/core/TlsServers.h"
#include "tests/support/widgets/ModalAnswer.h"

#include <QSignalSpy>

namespace {

// Gives each test a running set of TLS servers and a root CA that the client trusts through the
// environment. The variables belong to the whole process, so SetUp() saves them and TearDown()
// puts them back for the tests that follow.
class WindowConnectionPost : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        Servers = std::make_unique<TTlsServers>(Env.Path(QStringLiteral("tls")));
        ASSERT_TRUE(Servers->Started()) << Servers->Error().toStdString();
        // The test's root CA stands for the system's trust store.
        FOldCertDir = qgetenv("SSL_CERT_DIR");
        // A null value means that the variable was not set, which TearDown() tells apart from one
        // set to nothing.
        FOldCertFile = qgetenv("SSL_CERT_FILE");
        qputenv("SSL_CERT_DIR", Servers->TrustDir().toLocal8Bit());
        qunsetenv("SSL_CERT_FILE");
    }
    void TearDown() override
    {
        // The window's side goes down first, while the servers it may be talking to and the trust
        // directory are still there.
        WindowFixture::TearDown();
        Servers.reset();
        for (auto [name, value] :
             {std::pair{"SSL_CERT_DIR", FOldCertDir}, std::pair{"SSL_CERT_FILE", FOldCertFile}})
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    // The host is put in as it stands, so an IPv6 address must come with its brackets, as in
    // "[::1]".
    QString Url(const char* host, TTlsServer server) const
    {
        return QStringLiteral("https://%1:%2/svc").arg(QLatin1String(host)).arg(Servers->Port(server));
    }
    // The window on slot 0 with the URL and a request.
    TForm1& WindowOn(const QString& url)
    {
        TestEnv::WriteFile(SlotUrlFileName(0), url.toUtf8() + "\r\n");
        TestEnv::WriteFile(SlotRequestFileName(0), "<q/>");
        // A mark in the response file, by which a test can tell whether a failed post replaced it.
        TestEnv::WriteFile(SlotResponseFileName(0), "<earlier/>");
        return ShowFilledWindow();
    }
    // Returns whether the post ended in time, not whether it succeeded; Errors tells that. A
    // question opened during the post runs its own event loop, so the post may already have ended
    // when click() returns. wait() would miss that signal, hence the look at the count first. The
    // timeout runs only from then on.
    static bool PostAndWait(TForm1& w, int timeoutMs = 20000)
    {
        QSignalSpy ended(&w, &TForm1::PostEnded);
        w.Button1->click();
        return ended.count() > 0 || ended.wait(timeoutMs);
    }
    // Read from the store each time, so that it shows what was saved and not what the window
    // remembers.
    static std::vector<TTlsPin> StoredPins() { return LoadConnectionSettings().Options.Pins; }

    std::unique_ptr<TTlsServers> Servers;

private:
    QByteArray FOldCertDir;
    QByteArray FOldCertFile;
};

// Both rounds use the same server and certificate, yet the second asks again: a pin belongs to a
// host and port, and "::1" is not "localhost". In each round the first post fails, is trusted,
// pinned and sent again with the pin, all before PostAndWait() returns.
TEST_F(WindowConnectionPost, TrustingASelfSignedCertificatePinsItAndPostsAgainOnce)
{
    // The URL needs the brackets, while the pin holds the bare address.
    const std::pair<const char*, QString> hosts[] = {{"localhost", QStringLiteral("localhost")},
                                                     {"[::1]", QStringLiteral("::1")}};
    for (const auto& [host, pinned] : hosts) {
        SCOPED_TRACE(host);
        Errors.clear();
        TForm1& w = WindowOn(Url(host, TTlsServer::SelfSigned));
        const quint16 port = Servers->Port(TTlsServer::SelfSigned);
        const QString endpoint = EndpointText(pinned, port);
        {
            // Must stand ready before the post: the dialog blocks the test's own code until
            // something answers it.
            ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("Trust")));
            ASSERT_TRUE(PostAndWait(w));
            ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
            const ModalSeen& seen = answer.Seen();
            EXPECT_EQ(seen.ClassName, QStringLiteral("TTrustDialog"));
            EXPECT_EQ(seen.Title, QStringLiteral("Certificate not trusted"));
            EXPECT_TRUE(seen.Text.contains(QStringLiteral("is self-signed"))) << seen.Text.toStdString();
            EXPECT_EQ(seen.Labels.value(QStringLiteral("Server")), endpoint);
            EXPECT_EQ(seen.Labels.value(QStringLiteral("Subject")), QStringLiteral("CN=localhost"));
            EXPECT_EQ(seen.Labels.value(QStringLiteral("Issuer")), QStringLiteral("CN=localhost"));
            EXPECT_TRUE(seen.Labels.value(QStringLiteral("Validity")).startsWith(QStringLiteral("from 20")))
                << seen.Labels.value(QStringLiteral("Validity")).toStdString();
            EXPECT_EQ(seen.Labels.value(QStringLiteral("Fingerprint")),
                      TlsFingerprintText(Servers->Fingerprint(TTlsServer::SelfSigned)));
        }
        // The post went again with the pin: its reply is shown and in the file.
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
        // The memo can still be filling when PostEnded comes, so its text is read only once
        // loading is over.
        EXPECT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
        // Only the start is compared, as the name in the brackets depends on the host: TLS sends
        // no server name for an IP address such as ::1.
        EXPECT_TRUE(w.Memo1->Text().startsWith(QStringLiteral("sni=[")) &&
                    w.Memo1->Text().contains("TLSv1.3"))
            << w.Memo1->Text().toStdString();
        EXPECT_TRUE(TestEnv::ReadFile(SlotResponseFileName(0)).contains("TLSv1.3"));
        const std::vector<TTlsPin> pins = StoredPins();
        ASSERT_FALSE(pins.empty());
        // A new pin goes to the end, so in the second round back() is the one for ::1, after that
        // for localhost.
        EXPECT_EQ(pins.back().Host, pinned);
        EXPECT_EQ(pins.back().Port, port);
        EXPECT_EQ(pins.back().Sha256, Servers->Fingerprint(TTlsServer::SelfSigned));

        // Pinned, the next post asks nothing (a question now would be cancelled and fail the post).
        {
            ModalAnswer cancel(ModalAction::ClickButton(QStringLiteral("Cancel")));
            ASSERT_TRUE(PostAndWait(w));
        }
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
        CloseWindow();
    }
    EXPECT_EQ(StoredPins().size(), 2u);
}

// The cancelled post still ends, with one error, no pin in the store and the old response on disk.
// The second half shows that the question is tied to failures a pin can cure.
TEST_F(WindowConnectionPost, CancelLeavesTheErrorShownAndPinsNothing)
{
    TForm1& w = WindowOn(Url("localhost", TTlsServer::SelfSigned));
    {
        ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("Cancel")));
        ASSERT_TRUE(PostAndWait(w));
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    }
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith(QStringLiteral("The certificate of localhost is self-signed")))
        << Errors[0].toStdString();
    EXPECT_TRUE(StoredPins().empty());
    // The response file holds what the save before the post wrote.
    EXPECT_TRUE(TestEnv::ReadFile(SlotResponseFileName(0)).startsWith("<earlier/>"));
    // A failure that no pin overcomes asks nothing: an old TLS version.
    Errors.clear();
    w.Edit1->SetText(Url("127.0.0.1", TTlsServer::Tls10Only));
    w.UpdatePostTarget();
    {
        // Trust would be clicked if a question came, so Done() staying false shows that none was
        // asked.
        ModalAnswer none(ModalAction::ClickButton(QStringLiteral("Trust")), 1000);
        ASSERT_TRUE(PostAndWait(w));
        EXPECT_FALSE(none.Done());
    }
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QStringLiteral("old TLS version"))) << Errors[0].toStdString();
    EXPECT_TRUE(StoredPins().empty());
}

// A connection that says "trust" but pins nothing: the post goes once more and not again.
class TTrustWithoutPin final : public TPostConnection {
public:
    // No pins are given, so the second attempt meets the same failure as the first.
    TConnectionOptions Options() override { return {}; }
    bool TrustCertificate(const THttpOutcome&) override
    {
        ++Questions;
        return true;
    }
    void Exchanged(const THttpOutcome&) override { ++Exchanges; }
    int Questions = 0;
    int Exchanges = 0;
};

// The first exchange fails and the question is answered with yes; the second fails on the same
// certificate, and its error is shown without another question. That makes 1 question, 2 exchanges
// and 1 error. Asking after every failure would go on for ever here, as this connection always
// says yes.
TEST_F(WindowConnectionPost, ATrustedCertificateIsPostedOnceMoreAndNeverInALoop)
{
    TForm1& w = WindowOn(Url("localhost", TTlsServer::SelfSigned));
    TTrustWithoutPin connection;
    w.SetPostConnection(&connection);
    ASSERT_TRUE(PostAndWait(w));
    EXPECT_EQ(connection.Questions, 1);
    EXPECT_EQ(connection.Exchanges, 2);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QStringLiteral("self-signed"))) << Errors[0].toStdString();
    // The window holds a pointer to the local connection, so it has to close before that goes out
    // of scope.
    CloseWindow();
}

TEST_F(WindowConnectionPost, AClientKeysPassphraseIsAskedWithTheEchoOffAndNeverKept)
{
    TConnectionOptions options;
    const QString p12 = Servers->Path(QStringLiteral("client.p12"));
    options.ClientCertificates.push_back(
        {QStringLiteral("localhost"), Servers->Port(TTlsServer::ClientCertificate), p12, QString()});
    SaveConnectionSettings(options);
    TForm1& w = WindowOn(Url("localhost", TTlsServer::ClientCertificate));
    {
        ModalAnswer answer({ModalAction::Type(QString::fromLatin1(TTlsServers::KPassphrase)),
                            ModalAction::ClickButton(QStringLiteral("OK"))});
        ASSERT_TRUE(PostAndWait(w));
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_EQ(answer.Seen().ClassName, QStringLiteral("TPasswordDialog"));
        EXPECT_EQ(answer.Seen().Title, QStringLiteral("Client key passphrase"));
        EXPECT_EQ(answer.Seen().FocusName, QStringLiteral("Password"));
        EXPECT_TRUE(answer.Seen().Text.contains(QDir::toNativeSeparators(p12)))
            << answer.Seen().Text.toStdString();
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
    // The server answers with the subject of the certificate it was shown, which proves that the
    // key was unlocked and used.
    EXPECT_TRUE(w.Memo1->Text().startsWith(QStringLiteral("client CN=Wyn Test Client")))
        << w.Memo1->Text().toStdString();
    // The word searched for has to be part of KPassphrase for this check, and the one on the error
    // text below, to mean anything.
    EXPECT_FALSE(TestEnv::ReadFile(TRegistry::StoreFileName()).contains("horse"));

    // Asked again at the next post, since it is not kept; Cancel gives none.
    {
        ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("Cancel")));
        ASSERT_TRUE(PostAndWait(w));
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    }
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QStringLiteral("protected by a passphrase"))) << Errors[0].toStdString();
    EXPECT_FALSE(Errors[0].contains(QStringLiteral("horse")));
}

// Takes the password through three states: refused and forgotten, accepted and kept for this
// window, gone with the window. Whether a question comes, and which error follows, shows the
// state, since the password itself is not looked at.
TEST_F(WindowConnectionPost, AProxysPasswordIsAskedOnceAWindowAndAgainWhenRefused)
{
    TTinyProxy proxy(Env.Path(QStringLiteral("proxy")), QStringLiteral("alice"), QStringLiteral("s3cret"));
    ASSERT_TRUE(proxy.Started()) << proxy.Error().toStdString();
    TConnectionOptions options;
    options.Proxy.Mode = TProxyOptions::TMode::Custom;
    // Only the user name is in the URL, so the password has to be asked for.
    options.Proxy.Url = proxy.Url(QStringLiteral("alice@"));
    SaveConnectionSettings(options);
    // This server's certificate passes without a question, so none gets in among those for the
    // password.
    TForm1& w = WindowOn(Url("localhost", TTlsServer::Good));

    // A wrong password: the proxy's refusal, and it is forgotten.
    {
        ModalAnswer answer(
            {ModalAction::Type(QStringLiteral("wrong")), ModalAction::PressKey(Qt::Key_Return)});
        ASSERT_TRUE(PostAndWait(w));
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_EQ(answer.Seen().Title, QStringLiteral("Proxy password"));
        EXPECT_TRUE(answer.Seen().Text.contains(QStringLiteral("alice"))) << answer.Seen().Text.toStdString();
    }
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QStringLiteral("did not accept the credentials")))
        << Errors[0].toStdString();
    Errors.clear();
    // Asked again; the right one goes through the tunnel to the server.
    {
        ModalAnswer answer(
            {ModalAction::Type(QStringLiteral("s3cret")), ModalAction::ClickButton(QStringLiteral("OK"))});
        ASSERT_TRUE(PostAndWait(w));
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString() << proxy.Log().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
    // The name in the brackets is the target's and not the proxy's: TLS runs through the tunnel to
    // the server itself.
    EXPECT_TRUE(w.Memo1->Text().startsWith(QStringLiteral("sni=[localhost]")))
        << w.Memo1->Text().toStdString();
    // Kept for the window: the next post asks nothing.
    {
        ModalAnswer cancel(ModalAction::ClickButton(QStringLiteral("Cancel")));
        ASSERT_TRUE(PostAndWait(w));
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    EXPECT_FALSE(TestEnv::ReadFile(TRegistry::StoreFileName()).contains("s3cret"));
    // A window opened anew asks again.
    CloseWindow();
    TForm1& again = WindowOn(Url("localhost", TTlsServer::Good));
    {
        ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("Cancel")));
        ASSERT_TRUE(PostAndWait(again));
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    }
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QStringLiteral("requires a user name and password")))
        << Errors[0].toStdString();
}

// Without the CA the server's certificate is questioned and refused; with the CA's file in the
// settings the same post from the same window passes.
TEST_F(WindowConnectionPost, ATrustedCaFileInTheSettingsLetsItsServersThrough)
{
    TForm1& w = WindowOn(Url("localhost", TTlsServer::ExtraCa));
    {
        ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("Cancel")));
        ASSERT_TRUE(PostAndWait(w));
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    }
    ASSERT_EQ(Errors.size(), 1);
    Errors.clear();
    TConnectionOptions options;
    options.CaFiles << Servers->Path(QStringLiteral("extra-ca.pem"));
    SaveConnectionSettings(options);
    // Read at the next post, without reopening the window.
    ASSERT_TRUE(PostAndWait(w));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    EXPECT_TRUE(TestEnv::ReadFile(SlotResponseFileName(0)).startsWith("sni=[localhost]"));
}

}  // namespace
