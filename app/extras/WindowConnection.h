#pragma once
// The window's side of the connection settings at a post: the stored settings for each exchange,
// the question whether to trust a server certificate that is not trusted (for its host and port,
// pinned in the settings), and the password dialogs for a client key's passphrase and a proxy's
// password. A passphrase is asked for each time and never kept; a proxy password is kept in
// memory until the window closes. Neither is ever stored, logged or shown.
// No net header here: on Windows they bring the system's headers, whose colour macros would clash
// with the platform layer's names in the units that include both.
#include "app/PostRun.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QObject>
#include <QSet>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class TForm1;
struct TTlsCertificate;
struct TTlsPin;

// Asks whether to trust a server's certificate: why it is not trusted, the certificate's subject,
// issuer, validity and SHA-256 fingerprint, and "Trust" or "Cancel" (the default).
class TTrustDialog : public QDialog {
    Q_OBJECT
public:
    TTrustDialog(QWidget* parent, const QString& endpoint, const QString& why,
                 const TTlsCertificate& certificate);
    QPushButton* TrustButton() const { return FTrust; }

private:
    QPushButton* FTrust;
};

// Asks for a password with the echo off. The text is wiped from the field as soon as it is taken.
class TPasswordDialog : public QDialog {
    Q_OBJECT
public:
    TPasswordDialog(QWidget* parent, const QString& title, const QString& message);
    // The password as UTF-8; null when the dialog was cancelled.
    static QByteArray Ask(QWidget* parent, const QString& title, const QString& message);

private:
    QLineEdit* FField;
};

class TWindowConnection : public QObject, public TPostConnection {
    Q_OBJECT
public:
    explicit TWindowConnection(TForm1* form);
    ~TWindowConnection() override;

    TConnectionOptions Options() override;
    bool TrustCertificate(const THttpOutcome& outcome) override;
    void Exchanged(const THttpOutcome& outcome) override;

private:
    QByteArray Passphrase(const QString& host, quint16 port, const QString& file);
    QByteArray ProxyPassword(const QString& proxy, const QString& user);

    TForm1* FForm;
    // Pins trusted while the store could not keep them, for as long as the window is open.
    std::vector<TTlsPin> FSessionPins;
    // Proxy passwords by proxy and user, for as long as the window is open.
    QHash<QString, QByteArray> FProxyPasswords;
    QSet<QString> FProxyPasswordsGiven;  // in the running exchange
};

// Installs the URL field's "Connection settings..." and the post's connection.
void InstallConnectionSettings(TForm1* form);
