#pragma once
// The connection settings, edited from the URL field's context menu: "Connection settings..."
// opens a dialog with the trusted CA files, the pinned server certificates, the client
// certificates per host and port, and the proxy. OK checks and keeps them in the per-user store
// (slots/ConnectionSettings), where every post of the window and wynpost read them; what cannot
// be kept is said in the dialog, which stays open.
#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class TForm1;
// Not included: on Windows the net headers bring the system's, whose colour macros would clash
// with the platform layer's names.
struct TConnectionOptions;

class TConnectionSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Opened over the form with the stored settings.
    explicit TConnectionSettingsDialog(TForm1* form);
    ~TConnectionSettingsDialog() override;

    QListWidget* CaFiles() const { return FCaFiles; }
    QListWidget* Pins() const { return FPins; }
    QListWidget* ClientCertificates() const { return FClients; }
    QLabel* Notes() const { return FNotes; }
    QLabel* Error() const { return FError; }

    // What OK would keep: the lists and the proxy as the dialog holds them.
    TConnectionOptions Options() const;

    // OK: the settings go to the store when they can be kept, else the dialog shows why not.
    void accept() override;

private:
    void AddCaFile();
    void RemoveCaFile();
    void RemovePin();
    void AddClientCertificate();
    void RemoveClientCertificate();
    void Browse(QLineEdit* field, const QString& title);
    void ShowLists();
    void ShowError(const QString& text);
    void ProxyModeChanged();

    std::unique_ptr<TConnectionOptions> FOptions;  // the lists; the proxy is the fields'
    QLabel* FNotes;
    QListWidget* FCaFiles;
    QListWidget* FPins;
    QListWidget* FClients;
    QLineEdit* FClientHost;
    QLineEdit* FClientPort;
    QLineEdit* FClientCertificate;
    QLineEdit* FClientKey;
    QRadioButton* FProxyNone;
    QRadioButton* FProxyEnvironment;
    QRadioButton* FProxyCustom;
    QLineEdit* FProxyUrl;
    QLineEdit* FNoProxy;
    QLabel* FError;
};

// Adds "Connection settings..." to the URL field's context menu.
void InstallConnectionSettingsMenu(TForm1* form);
// Opens the dialog, modal for the window but without a loop of its own; it deletes itself when
// closed.
TConnectionSettingsDialog* OpenConnectionSettingsDialog(TForm1* form);
