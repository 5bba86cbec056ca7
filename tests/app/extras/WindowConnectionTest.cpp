/*
 * Drives the two dialogs and the window's TWindowConnection directly, with a made-up certificate
 * and made-up outcomes in place of a server. Options() gives the stored settings with callbacks
 * that ask for secrets, Exchanged() reports how an exchange ended and so decides whether a proxy
 * password is kept, and TrustCertificate() asks about a refused certificate and pins it. What
 * these calls leave in the store or in the window shows up in the next Options(). A dialog blocks
 * its caller, so a ModalAnswer is made before the call that opens one.
 */
#include "app/extras/WindowConnection.h"
// The window (and its colour names) before the net headers, which on Windows bring the system's.
#include "tests/support/widgets/WindowFixture.h"

#include "net/HttpClient.h"
#include "platform/core/UserStore.h"
#include "slots/ConnectionSettings.h"
#include "tests/support/widgets/ModalAnswer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Any value would do as long as it has the length of a SHA-256, 32 bytes from 64 hex digits; it
// comes back in the pins and in the fingerprint text.
const QByteArray KSha =
    QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");

TTlsCertificate Certificate()
{
    TTlsCertificate c;
    c.Subject = QStringLiteral("CN=localhost");
    c.Issuer = QStringLiteral("CN=localhost");
    c.Names = QStringList{QStringLiteral("localhost")};
    // In UTC, so that the validity text does not change with the machine's time zone.
    c.NotBefore = QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC);
    c.NotAfter = QDateTime(QDate(2034, 1, 2), QTime(3, 4), Qt::UTC);
    c.Sha256 = KSha;
    return c;
}

// A post that failed on a certificate a pin would let through, as the client reports it.
THttpOutcome Untrusted(const QString& host = QStringLiteral("localhost"), quint16 port = 8443)
{
    THttpOutcome o;
    o.Failure = THttpFailure::Tls;
    // The text names localhost whatever host is passed in; the endpoint to be pinned comes from
    // TlsHost and TlsPort.
    o.ErrorText = QStringLiteral("The certificate of localhost is self-signed, so nothing vouches for it.");
    o.PeerCertificate = Certificate();
    o.CertificateCanBePinned = true;
    o.TlsHost = host;
    o.TlsPort = port;
    return o;
}

class WindowConnection : public WindowFixture {
protected:
    // Null when the window has no such child, so callers assert on it first.
    TWindowConnection* Connection(TForm1& w) { return w.findChild<TWindowConnection*>(); }
};

TEST_F(WindowConnection, TheTrustQuestionShowsTheCertificateAndCancelIsItsDefault)
{
    TForm1& w = ShowWindow();
    TTrustDialog dialog(&w, QStringLiteral("[::1]:8443"), Untrusted().ErrorText, Certificate());
    // A missing label gives "(none)", so a renamed one fails the comparison instead of crashing
    // the test.
    const auto label = [&](const char* name) {
        QLabel* l = dialog.findChild<QLabel*>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("(none)");
    };
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Certificate not trusted"));
    EXPECT_EQ(label("Message"), Untrusted().ErrorText);
    EXPECT_EQ(label("Server"), QStringLiteral("[::1]:8443"));
    EXPECT_EQ(label("Subject"), QStringLiteral("CN=localhost"));
    EXPECT_EQ(label("Issuer"), QStringLiteral("CN=localhost"));
    EXPECT_EQ(label("Validity"), QStringLiteral("from 2024-01-02 03:04 UTC to 2034-01-02 03:04 UTC"));
    EXPECT_EQ(label("Fingerprint"), TlsFingerprintText(KSha));
    EXPECT_TRUE(
        label("Question").startsWith(QStringLiteral("Trust this certificate for [::1]:8443 from now on?")));

    // The same dialog is run once for each row, so one answer must not linger into the next. Of
    // the four ways to close it only the last accepts.
    const struct {
        ModalAction Action;
        int Result;
    } answers[] = {
        {ModalAction::PressKey(Qt::Key_Return), QDialog::Rejected},  // Enter never trusts by accident
        {ModalAction::PressKey(Qt::Key_Escape), QDialog::Rejected},
        {ModalAction::CloseBox(), QDialog::Rejected},
        {ModalAction::ClickButton(QStringLiteral("Trust")), QDialog::Accepted},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.Action.Describe().toStdString());
        ModalAnswer answer(a.Action);
        EXPECT_EQ(dialog.exec(), a.Result);
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_EQ(answer.Seen().Buttons, (QStringList{QStringLiteral("&Trust"), QStringLiteral("Cancel")}));
    }
}

TEST_F(WindowConnection, ThePasswordDialogHidesWhatIsTypedAndGivesItOnlyOnOk)
{
    TForm1& w = ShowWindow();
    {
        TPasswordDialog dialog(&w, QStringLiteral("Proxy password"), QStringLiteral("Enter it."));
        QLineEdit* field = dialog.findChild<QLineEdit*>(QStringLiteral("Password"));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->contextMenuPolicy(), Qt::NoContextMenu);
    }
    const struct {
        QList<ModalAction> Actions;
        QByteArray Expected;
        // Needed besides Expected because QByteArray compares a null and an empty value as equal:
        // OK on an empty field and Cancel would otherwise look the same.
        bool Null;
    } cases[] = {
        {{ModalAction::Type(QStringLiteral("p\u00e4ss word")),
          ModalAction::ClickButton(QStringLiteral("OK"))},
         QByteArray("p\xc3\xa4ss word"),
         false},
        {{ModalAction::Type(QStringLiteral("typed")), ModalAction::PressKey(Qt::Key_Return)}, "typed", false},
        {{ModalAction::ClickButton(QStringLiteral("OK"))}, "", false},  // an empty one is a password too
        {{ModalAction::Type(QStringLiteral("typed")), ModalAction::ClickButton(QStringLiteral("Cancel"))},
         {},
         true},
        {{ModalAction::Type(QStringLiteral("typed")), ModalAction::PressKey(Qt::Key_Escape)}, {}, true},
    };
    for (const auto& c : cases) {
        ModalAnswer answer(c.Actions);
        const QByteArray password = TPasswordDialog::Ask(&w, QStringLiteral("Client key passphrase"),
                                                         QStringLiteral("The client key is protected."));
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_EQ(answer.Seen().Title, QStringLiteral("Client key passphrase"));
        EXPECT_EQ(answer.Seen().Text, QStringLiteral("The client key is protected."));
        EXPECT_EQ(answer.Seen().FocusName, QStringLiteral("Password"));
        EXPECT_EQ(password.isNull(), c.Null);
        EXPECT_EQ(password, c.Expected);
    }
}

TEST_F(WindowConnection, TrustPinsTheCertificateInTheStoreAndCancelDoesNot)
{
    // A setting that has nothing to do with pins, to see that saving a pin keeps the rest.
    TConnectionOptions before;
    before.CaFiles << QStringLiteral("/ca.pem");
    SaveConnectionSettings(before);
    TForm1& w = ShowWindow();
    TWindowConnection* connection = Connection(w);
    ASSERT_TRUE(connection);
    {
        ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("Cancel")));
        EXPECT_FALSE(connection->TrustCertificate(Untrusted()));
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_EQ(answer.Seen().ClassName, QStringLiteral("TTrustDialog"));
    }
    EXPECT_TRUE(LoadConnectionSettings().Options.Pins.empty());
    {
        ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("Trust")));
        // A host other than the default one, so the stored pin can be seen to take it from the
        // outcome.
        EXPECT_TRUE(connection->TrustCertificate(Untrusted(QStringLiteral("::1"))));
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    }
    const TConnectionOptions after = LoadConnectionSettings().Options;
    EXPECT_EQ(after.CaFiles, before.CaFiles);
    ASSERT_EQ(after.Pins.size(), 1u);
    EXPECT_EQ(after.Pins[0].Host, QStringLiteral("::1"));
    EXPECT_EQ(after.Pins[0].Port, 8443);
    EXPECT_EQ(after.Pins[0].Sha256, KSha);
    // The next post's options hold it, with the window's questions for secrets.
    const TConnectionOptions options = connection->Options();
    EXPECT_EQ(options.Pins.size(), 1u);
    EXPECT_TRUE(bool(options.Passphrase));
    EXPECT_TRUE(bool(options.ProxyPassword));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
}

#ifndef Q_OS_WIN
// Reads or writes the store's INI file by hand, which is the store off Windows; there it is the registry.
TEST_F(WindowConnection, ATrustTheStoreCannotKeepHoldsWhileTheWindowIsOpenAndIsSaid)
{
    // Nothing has been saved yet in this test, so the store's folder may still be missing.
    QDir().mkpath(QFileInfo(TRegistry::StoreFileName()).absolutePath());
    // The second line is neither a section nor a key with a value, which makes the file damaged as
    // an INI, so the save has to fail.
    const QByteArray damaged = "[SOFTWARE\\keLdor\\WynHTTPXMLPost\\Connection]\ngarbage\n";
    TestEnv::WriteFile(TRegistry::StoreFileName(), damaged);
    TForm1& w = ShowWindow();
    TWindowConnection* connection = Connection(w);
    ASSERT_TRUE(connection);
    ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("Trust")));
    EXPECT_TRUE(connection->TrustCertificate(Untrusted()));
    ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    // TrustCertificate() still says yes, so the post can go again; the one message tells that the
    // trust ends with the window.
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith(QStringLiteral(
        "The certificate is trusted for localhost:8443 until the window closes, but the connection settings "
        "cannot keep it: ")))
        << Errors[0].toStdString();
    // The failed save must leave the file as it was, byte for byte, however broken it is.
    EXPECT_EQ(TestEnv::ReadFile(TRegistry::StoreFileName()), damaged);
    // With nothing in the store, this pin can only come from what the window remembers.
    const TConnectionOptions options = connection->Options();
    ASSERT_EQ(options.Pins.size(), 1u);
    EXPECT_EQ(options.Pins[0].Sha256, KSha);
}
#endif

// In steps: pw1 is asked for and kept after a success; a 407 from the proxy drops it, so pw2 is
// asked for; another proxy and user then get their own question although pw2 was just given.
TEST_F(WindowConnection, AProxyPasswordIsAskedOnceAWindowAndAskedAgainWhenRefused)
{
    TForm1& w = ShowWindow();
    TWindowConnection* connection = Connection(w);
    ASSERT_TRUE(connection);
    // ProxyPassword takes the proxy's URL and the user name, and is called here directly, with no
    // exchange going on. The options are fetched anew after each Exchanged(), as a new post would
    // do.
    TConnectionOptions options = connection->Options();
    {
        ModalAnswer answer(
            {ModalAction::Type(QStringLiteral("pw1")), ModalAction::ClickButton(QStringLiteral("OK"))});
        EXPECT_EQ(options.ProxyPassword(QStringLiteral("http://alice@proxy:3128"), QStringLiteral("alice")),
                  QByteArray("pw1"));
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_EQ(answer.Seen().Title, QStringLiteral("Proxy password"));
    }
    THttpOutcome ok;
    ok.Success = true;
    connection->Exchanged(ok);
    // Kept: the next exchange asks nothing (a question now would be cancelled and give none).
    options = connection->Options();
    {
        ModalAnswer cancel(ModalAction::ClickButton(QStringLiteral("Cancel")));
        EXPECT_EQ(options.ProxyPassword(QStringLiteral("http://alice@proxy:3128"), QStringLiteral("alice")),
                  QByteArray("pw1"));
    }
    THttpOutcome refused;
    refused.Failure = THttpFailure::Proxy;
    refused.StatusCode = 407;
    refused.ErrorText = QStringLiteral("The proxy refused");
    connection->Exchanged(refused);
    options = connection->Options();
    {
        ModalAnswer answer({ModalAction::Type(QStringLiteral("pw2")), ModalAction::PressKey(Qt::Key_Return)});
        EXPECT_EQ(options.ProxyPassword(QStringLiteral("http://alice@proxy:3128"), QStringLiteral("alice")),
                  QByteArray("pw2"));
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    }
    // Cancel gives none and keeps none.
    {
        ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("Cancel")));
        EXPECT_TRUE(
            options.ProxyPassword(QStringLiteral("http://bob@other:1"), QStringLiteral("bob")).isNull());
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    }
}

}  // namespace
