/*
 * Supplies a post with its connection options and puts the questions that come up on the way to
 * the user. Options() joins the stored settings with this window's pins and two callbacks that
 * open a password dialog when called. Exchanged() ends the round by forgetting proxy passwords
 * that may be wrong, and TrustCertificate() pins a certificate in the settings, or in FSessionPins
 * when they cannot be saved. FProxyPasswordsGiven links the calls: the proxy callback fills it,
 * and both Options() and Exchanged() empty it. The dialogs are widgets run modally, so the
 * callbacks must be called on the GUI thread.
 */
#include "app/extras/WindowConnection.h"

#include "app/HTTPXMLPostUnit.h"
#include "app/extras/ConnectionSettingsDialog.h"
#include "net/HttpClient.h"
#include "platform/Application.h"
#include "platform/MessageDialog.h"
#include "platform/core/Exception.h"
#include "slots/ConnectionSettings.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int KMargin = 8;
constexpr int KTextWidth = 460;

// Plain text matters here: subject, issuer and error text come from outside, and markup in them
// must show as characters instead of being rendered. The text can be selected so that a
// fingerprint can be copied and compared.
QLabel* TextLabel(QWidget* parent, const QString& text, const QString& name = QString())
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void DialogLook(QDialog* dialog)
{
    // As the message dialogs: a caption and a close box, no minimise or maximise box.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // A dialog is a window of its own, and without this attribute it would not take over the
    // parent's font and palette.
    dialog->setAttribute(Qt::WA_WindowPropagation);
}

// The quotes in the format keep UTC as literal letters; the time is converted first, so the label
// is true whatever zone the value came in.
QString DateText(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

// Bytes only this side holds are overwritten before they go.
void Wipe(QByteArray& bytes)
{
    // Writing to a shared buffer would first make a private copy and zero only that, so shared
    // bytes are just let go. The volatile pointer keeps the compiler from dropping writes that
    // nothing reads afterwards.
    if (bytes.isDetached()) {
        volatile char* data = bytes.data();
        for (qsizetype i = 0; i < bytes.size(); ++i) data[i] = 0;
    }
    bytes.clear();
}

// The same for a string, over its UTF-16 units.
void Wipe(QString& text)
{
    if (text.isDetached()) {
        volatile char16_t* data = reinterpret_cast<char16_t*>(text.data());
        for (qsizetype i = 0; i < text.size(); ++i) data[i] = 0;
    }
    text.clear();
}

}  // namespace

TTrustDialog::TTrustDialog(QWidget* parent, const QString& endpoint, const QString& why,
                           const TTlsCertificate& certificate)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TrustDialog"));
    setWindowTitle(QStringLiteral("Certificate not trusted"));
    DialogLook(this);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(KMargin, KMargin, KMargin, KMargin);
    QLabel* message = TextLabel(this, why, QStringLiteral("Message"));
    message->setMinimumWidth(KTextWidth);
    top->addWidget(message);

    auto* grid = new QGridLayout;
    const auto row = [&](const QString& caption, const QString& value, const QString& name) {
        const int r = grid->rowCount();
        grid->addWidget(new QLabel(caption, this), r, 0, Qt::AlignTop);
        grid->addWidget(TextLabel(this, value, name), r, 1);
    };
    row(QStringLiteral("Server:"), endpoint, QStringLiteral("Server"));
    row(QStringLiteral("Subject:"), certificate.Subject, QStringLiteral("Subject"));
    row(QStringLiteral("Issuer:"), certificate.Issuer, QStringLiteral("Issuer"));
    row(QStringLiteral("Valid:"),
        QStringLiteral("from %1 to %2").arg(DateText(certificate.NotBefore), DateText(certificate.NotAfter)),
        QStringLiteral("Validity"));
    row(QStringLiteral("SHA-256:"), TlsFingerprintText(certificate.Sha256), QStringLiteral("Fingerprint"));
    // Spare width goes to the values, so long subjects and the fingerprint wrap as late as
    // possible.
    grid->setColumnStretch(1, 1);
    top->addLayout(grid);

    top->addWidget(
        TextLabel(this,
                  QStringLiteral("Trust this certificate for %1 from now on? Its fingerprint is pinned "
                                 "in the connection settings and the post goes again. Compare the "
                                 "fingerprint with the one the server's administrator gives you first.")
                      .arg(endpoint),
                  QStringLiteral("Question")));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    FTrust = new QPushButton(QStringLiteral("&Trust"), this);
    FTrust->setObjectName(QStringLiteral("Trust"));
    // An auto-default button becomes the dialog's default when it gets the focus; switched off,
    // Cancel stays the default even while the focus is on this button.
    FTrust->setAutoDefault(false);
    QPushButton* cancel = MsgDlgButton(this, mbCancel);
    // Enter does not trust by accident: Cancel is the default.
    cancel->setDefault(true);
    connect(FTrust, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(FTrust);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    cancel->setFocus(Qt::OtherFocusReason);
}

TPasswordDialog::TPasswordDialog(QWidget* parent, const QString& title, const QString& message)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(title);
    DialogLook(this);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(KMargin, KMargin, KMargin, KMargin);
    QLabel* text = TextLabel(this, message, QStringLiteral("Message"));
    text->setMinimumWidth(KTextWidth);
    top->addWidget(text);
    FField = new QLineEdit(this);
    FField->setObjectName(QStringLiteral("Password"));
    FField->setEchoMode(QLineEdit::Password);
    // Nothing of it goes to the clipboard, an input method's memory or a drag.
    FField->setContextMenuPolicy(Qt::NoContextMenu);
    FField->setDragEnabled(false);
    // Must follow setEchoMode(), which sets this attribute itself.
    FField->setAttribute(Qt::WA_InputMethodEnabled, false);
    top->addWidget(FField);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* ok = MsgDlgButton(this, mbOK);
    QPushButton* cancel = MsgDlgButton(this, mbCancel);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    FField->setFocus(Qt::OtherFocusReason);
}

// Runs the dialog modally and takes the text out whether it was accepted or not, so a password
// typed before Cancel is cleared as well.
QByteArray TPasswordDialog::Ask(QWidget* parent, const QString& title, const QString& message)
{
    TPasswordDialog dialog(parent, title, message);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    QString text = dialog.FField->text();
    // Once the field holds nothing, this copy is the text's only one and can be overwritten.
    dialog.FField->clear();
    QByteArray password;
    // An accepted empty field gives an empty array that is not null, because callers read null as
    // "cancelled".
    if (accepted) password = text.isEmpty() ? QByteArray("") : text.toUtf8();
    Wipe(text);
    return password;
}

// The form is the QObject parent, so this object goes with the form, and its destructor then wipes
// the passwords still held.
TWindowConnection::TWindowConnection(TForm1* form) : QObject(form), FForm(form)
{
    setObjectName(QStringLiteral("WindowConnection"));
}

TWindowConnection::~TWindowConnection()
{
    for (QByteArray& password : FProxyPasswords) Wipe(password);
}

// The callbacks capture this object, so the options must not be used after it is gone.
TConnectionOptions TWindowConnection::Options()
{
    // Read afresh for every exchange: a change in the dialog, or by wynpost, applies at once.
    TConnectionOptions options = LoadConnectionSettings().Options;
    // Pins the store could not take are added on top of the stored ones; otherwise the same
    // certificate would be asked about again at the next post.
    for (const TTlsPin& pin : FSessionPins) AddPin(&options, pin);
    options.Passphrase = [this](const QString& host, quint16 port, const QString& file) {
        return Passphrase(host, port, file);
    };
    options.ProxyPassword = [this](const QString& proxy, const QString& user) {
        return ProxyPassword(proxy, user);
    };
    // A new round starts with no password handed out, so Exchanged() judges only those of the
    // exchange to come.
    FProxyPasswordsGiven.clear();
    return options;
}

QByteArray TWindowConnection::Passphrase(const QString& host, quint16 port, const QString& file)
{
    return TPasswordDialog::Ask(
        FForm, QStringLiteral("Client key passphrase"),
        QStringLiteral("The client key in %1, for %2, is protected by a passphrase. Enter it "
                       "to connect; it is not kept.")
            .arg(QDir::toNativeSeparators(file), EndpointText(host, port)));
}

// Asks once for a proxy and user, then answers from memory without a dialog until Exchanged()
// drops the entry.
QByteArray TWindowConnection::ProxyPassword(const QString& proxy, const QString& user)
{
    // The line feed keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise
    // share one key.
    const QString key = proxy + u'\n' + user;
    auto it = FProxyPasswords.find(key);
    if (it == FProxyPasswords.end()) {
        QByteArray password = TPasswordDialog::Ask(
            FForm, QStringLiteral("Proxy password"),
            QStringLiteral(
                "The proxy %1 asks for the password of %2. It is kept until the window closes, never "
                "stored.")
                .arg(proxy, user));
        // A cancelled dialog is not remembered, so the next request asks again; an empty password
        // is a valid answer and is kept.
        if (password.isNull()) return QByteArray();
        it = FProxyPasswords.insert(key, password);
    }
    // Remembered passwords are noted as well as new ones, since a password that worked earlier may
    // be refused now.
    FProxyPasswordsGiven.insert(key);
    return *it;
}

void TWindowConnection::Exchanged(const THttpOutcome& outcome)
{
    // A proxy that fails the post after it was given a password may have refused it: it is asked
    // for again at the next post.
    if (!outcome.Success && outcome.Failure == THttpFailure::Proxy)
        for (const QString& key : std::as_const(FProxyPasswordsGiven)) {
            auto it = FProxyPasswords.find(key);
            if (it != FProxyPasswords.end()) {
                // Wiped before the entry is erased, as erasing alone would free the bytes with the
                // password still in them.
                Wipe(*it);
                FProxyPasswords.erase(it);
            }
        }
    // After a success or another kind of failure only the notes go; the passwords stay for the
    // next post.
    FProxyPasswordsGiven.clear();
}

// Returns true once the user accepts, even if the pin holds only for this window; on false nothing
// has changed.
bool TWindowConnection::TrustCertificate(const THttpOutcome& outcome)
{
    const TTlsCertificate& certificate = outcome.PeerCertificate;
    const QString endpoint = EndpointText(outcome.TlsHost, outcome.TlsPort);
    TTrustDialog dialog(FForm, endpoint, outcome.ErrorText, certificate);
    if (dialog.exec() != QDialog::Accepted) return false;

    // The pin names host, port and fingerprint together, so the same host on another port is a
    // separate question.
    const TTlsPin pin{outcome.TlsHost, outcome.TlsPort, certificate.Sha256};
    try {
        // Loaded anew instead of reusing the exchange's options, which also carry session pins and
        // callbacks; what is saved is the stored state plus this one pin. The throw below sends
        // unreadable settings down the same path as a failed save.
        TStoredConnection stored = LoadConnectionSettings();
        // Settings that could not be read are not written over with the pin alone.
        if (stored.Unreadable) throw Exception(stored.Notes.join(u' '));
        if (AddPin(&stored.Options, pin)) SaveConnectionSettings(stored.Options);
    } catch (const Exception& e) {
        // Trusted all the same while the window is open, and said so.
        FSessionPins.push_back(pin);
        Application->ShowException(
            QStringLiteral("The certificate is trusted for %1 until the window closes, but the connection "
                           "settings cannot keep it: %2")
                .arg(endpoint, e.Message()));
    }
    return true;
}

void InstallConnectionSettings(TForm1* form)
{
    InstallConnectionSettingsMenu(form);
    // The connection is created as a child of the form, which therefore deletes it.
    form->SetPostConnection(new TWindowConnection(form));
}
