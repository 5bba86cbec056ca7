/*
 * Adds an entry to the URL field's context menu and runs the dialog it opens for editing
 * connection settings. The dialog loads the stored settings into FOptions, its private copy, and
 * the Add and Remove buttons change the lists there, after which ShowLists redraws them. The proxy
 * lives in the radio buttons and fields instead, and Options() merges the two halves. Nothing
 * reaches the store before accept() saves that merged result; if saving throws, the message
 * appears in the dialog and the edits stay.
 */
#include "app/extras/ConnectionSettingsDialog.h"

#include "app/HTTPXMLPostUnit.h"
#include "platform/MessageDialog.h"
#include "platform/core/Exception.h"
#include "slots/ConnectionSettings.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int KMargin = 8;
// The height of each list in text rows; List() turns it into pixels, and longer lists scroll.
constexpr int KListRows = 3;
constexpr int KListWidth = 520;

QPushButton* Button(QWidget* parent, const QString& caption, const QString& name)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);  // Enter in a field is the dialog's OK
    return button;
}

QLineEdit* Field(QWidget* parent, const QString& name, const QString& placeholder = QString())
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    return field;
}

QListWidget* List(QWidget* parent, const QString& name)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setMinimumWidth(KListWidth);
    // Three rows of text, the frame above and below, and 6 pixels to spare: with a font height of
    // 16 and a frame width of 1 that is 48 + 2 + 6 = 56.
    list->setFixedHeight(list->fontMetrics().height() * KListRows + 2 * list->frameWidth() + 6);
    return list;
}

QLabel* Hint(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Shows the text literally, so a '<' in a stored note is not taken for markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString FileText(const QString& file)
{
    return QDir::toNativeSeparators(file);
}

// Adds the entry to the URL field's standard menu.
class TConnectionMenu : public QObject {
public:
    // The form becomes the parent and so owns the filter; Edit1 must exist by now.
    explicit TConnectionMenu(TForm1* form) : QObject(form), FForm(form)
    {
        form->Edit1->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Everything but a context menu request on Edit1 goes on to the default handling.
        if (event->type() != QEvent::ContextMenu || watched != FForm->Edit1)
            return QObject::eventFilter(watched, event);
        auto* e = static_cast<QContextMenuEvent*>(event);
        // The standard menu is built anew for each request and belongs to the caller, so the entry
        // can be appended without piling up.
        QMenu* menu = FForm->Edit1->createStandardContextMenu();
        menu->addSeparator();
        QAction* settings = menu->addAction(QStringLiteral("Connection settings..."));
        settings->setObjectName(QStringLiteral("ConnectionSettings"));
        // FForm is the context object, so the connection ends with the form. The lambda holds its
        // own copy of the pointer and does not depend on this filter.
        connect(settings, &QAction::triggered, FForm, [form = FForm] { OpenConnectionSettingsDialog(form); });
        // popup() returns while the menu is still open, so the menu cannot be deleted here and has
        // to delete itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
        // The event is consumed; passed on, it would make the field open its own standard menu as
        // well.
        return true;
    }

private:
    TForm1* FForm;
};

}  // namespace

// Builds the groups from top to bottom, then fills them. The order matters at two points:
// ProxyModeChanged() needs the proxy fields, and ShowLists() needs all three list widgets and
// FOptions.
TConnectionSettingsDialog::TConnectionSettingsDialog(TForm1* form) : QDialog(form)
{
    setObjectName(QStringLiteral("ConnectionSettingsDialog"));
    setWindowTitle(QStringLiteral("Connection settings"));
    // As the message dialogs: a caption and a close box, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // A window does not take over its parent's font and palette by default; this attribute makes
    // the dialog follow the form's.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowModality(Qt::WindowModal);

    const TStoredConnection stored = LoadConnectionSettings();
    // A copy to edit: the Add and Remove buttons change this one, and closing without OK discards
    // it.
    FOptions = std::make_unique<TConnectionOptions>(stored.Options);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(KMargin, KMargin, KMargin, KMargin);
    FNotes = Hint(this, stored.Notes.join(u'\n'));
    FNotes->setObjectName(QStringLiteral("Notes"));
    // Without notes the label is hidden and takes no room in the layout.
    FNotes->setVisible(!stored.Notes.isEmpty());
    top->addWidget(FNotes);

    // Trusted CA files.
    auto* caBox = new QGroupBox(QStringLiteral("Trusted CA files, besides the system's"), this);
    auto* caLayout = new QGridLayout(caBox);
    FCaFiles = List(caBox, QStringLiteral("CaFiles"));
    caLayout->addWidget(FCaFiles, 0, 0, 3, 1);
    QPushButton* addCa = Button(caBox, QStringLiteral("Add..."), QStringLiteral("AddCaFile"));
    QPushButton* removeCa = Button(caBox, QStringLiteral("Remove"), QStringLiteral("RemoveCaFile"));
    caLayout->addWidget(addCa, 0, 1);
    caLayout->addWidget(removeCa, 1, 1);
    connect(addCa, &QPushButton::clicked, this, &TConnectionSettingsDialog::AddCaFile);
    connect(removeCa, &QPushButton::clicked, this, &TConnectionSettingsDialog::RemoveCaFile);
    top->addWidget(caBox);

    // Pinned server certificates: they come from the question a post asks.
    auto* pinBox = new QGroupBox(QStringLiteral("Pinned server certificates"), this);
    auto* pinLayout = new QGridLayout(pinBox);
    FPins = List(pinBox, QStringLiteral("Pins"));
    pinLayout->addWidget(FPins, 0, 0, 2, 1);
    QPushButton* removePin = Button(pinBox, QStringLiteral("Remove"), QStringLiteral("RemovePin"));
    pinLayout->addWidget(removePin, 0, 1);
    pinLayout->addWidget(
        Hint(pinBox, QStringLiteral("A certificate is pinned when you trust it at a post that "
                                    "fails because the server's certificate is not trusted.")),
        2, 0, 1, 2);
    connect(removePin, &QPushButton::clicked, this, &TConnectionSettingsDialog::RemovePin);
    top->addWidget(pinBox);

    // Client certificates per host and port.
    auto* clientBox = new QGroupBox(QStringLiteral("Client certificates"), this);
    auto* clientLayout = new QGridLayout(clientBox);
    FClients = List(clientBox, QStringLiteral("ClientCertificates"));
    clientLayout->addWidget(FClients, 0, 0, 1, 4);
    QPushButton* removeClient =
        Button(clientBox, QStringLiteral("Remove"), QStringLiteral("RemoveClientCertificate"));
    clientLayout->addWidget(removeClient, 0, 4, Qt::AlignTop);
    FClientHost = Field(clientBox, QStringLiteral("ClientHost"), QStringLiteral("soap.example.com"));
    FClientPort = Field(clientBox, QStringLiteral("ClientPort"));
    // The validator limits typing but lets the field be left empty, so AddClientCertificate()
    // checks the number again.
    FClientPort->setValidator(new QIntValidator(1, 65535, FClientPort));
    FClientPort->setText(QStringLiteral("443"));
    FClientCertificate = Field(clientBox, QStringLiteral("ClientCertificateFile"),
                               QStringLiteral("PEM certificate, or PKCS#12 bundle (.p12, .pfx)"));
    FClientKey = Field(clientBox, QStringLiteral("ClientKeyFile"),
                       QStringLiteral("PEM key, when it is not in the certificate's file"));
    QPushButton* browseCertificate =
        Button(clientBox, QStringLiteral("..."), QStringLiteral("BrowseCertificate"));
    QPushButton* browseKey = Button(clientBox, QStringLiteral("..."), QStringLiteral("BrowseKey"));
    QPushButton* addClient = Button(clientBox, QStringLiteral("Add"), QStringLiteral("AddClientCertificate"));
    clientLayout->addWidget(new QLabel(QStringLiteral("Host:"), clientBox), 1, 0);
    clientLayout->addWidget(FClientHost, 1, 1);
    clientLayout->addWidget(new QLabel(QStringLiteral("Port:"), clientBox), 1, 2);
    clientLayout->addWidget(FClientPort, 1, 3);
    clientLayout->addWidget(addClient, 1, 4);
    clientLayout->addWidget(new QLabel(QStringLiteral("Certificate:"), clientBox), 2, 0);
    clientLayout->addWidget(FClientCertificate, 2, 1, 1, 3);
    clientLayout->addWidget(browseCertificate, 2, 4);
    clientLayout->addWidget(new QLabel(QStringLiteral("Key:"), clientBox), 3, 0);
    clientLayout->addWidget(FClientKey, 3, 1, 1, 3);
    clientLayout->addWidget(browseKey, 3, 4);
    clientLayout->addWidget(
        Hint(clientBox, QStringLiteral("A passphrase that protects the key is asked for at "
                                       "each post that needs it, and never kept.")),
        4, 0, 1, 5);
    connect(addClient, &QPushButton::clicked, this, &TConnectionSettingsDialog::AddClientCertificate);
    connect(removeClient, &QPushButton::clicked, this, &TConnectionSettingsDialog::RemoveClientCertificate);
    // Both browse buttons share Browse(); the lambdas tell it which field to fill and what title
    // to show.
    connect(browseCertificate, &QPushButton::clicked, this,
            [this] { Browse(FClientCertificate, QStringLiteral("Client certificate")); });
    connect(browseKey, &QPushButton::clicked, this,
            [this] { Browse(FClientKey, QStringLiteral("Client key")); });
    top->addWidget(clientBox);

    // The proxy.
    auto* proxyBox = new QGroupBox(QStringLiteral("Proxy"), this);
    auto* proxyLayout = new QGridLayout(proxyBox);
    // The three radio buttons share proxyBox as parent, which makes them exclusive: checking one
    // unchecks the others.
    FProxyNone = new QRadioButton(QStringLiteral("No proxy: connect to each server directly"), proxyBox);
    FProxyNone->setObjectName(QStringLiteral("ProxyNone"));
    FProxyEnvironment = new QRadioButton(
        QStringLiteral("The environment's proxy (http_proxy, https_proxy, no_proxy)"), proxyBox);
    FProxyEnvironment->setObjectName(QStringLiteral("ProxyEnvironment"));
    FProxyCustom = new QRadioButton(QStringLiteral("This proxy:"), proxyBox);
    FProxyCustom->setObjectName(QStringLiteral("ProxyCustom"));
    FProxyUrl = Field(proxyBox, QStringLiteral("ProxyUrl"), QStringLiteral("http://proxy.example:3128"));
    FNoProxy =
        Field(proxyBox, QStringLiteral("NoProxy"), QStringLiteral("localhost, .example.com, 10.0.0.1"));
    proxyLayout->addWidget(FProxyNone, 0, 0, 1, 2);
    proxyLayout->addWidget(FProxyEnvironment, 1, 0, 1, 2);
    proxyLayout->addWidget(FProxyCustom, 2, 0);
    proxyLayout->addWidget(FProxyUrl, 2, 1);
    proxyLayout->addWidget(new QLabel(QStringLiteral("No proxy for:"), proxyBox), 3, 0, Qt::AlignRight);
    proxyLayout->addWidget(FNoProxy, 3, 1);
    proxyLayout->addWidget(
        Hint(proxyBox, QStringLiteral("Leave the password out of the URL (http://user@host:port): "
                                      "it is asked for when the proxy wants it and kept only "
                                      "until the window closes.")),
        4, 0, 1, 2);
    // Read only to fill the fields. From then on the fields hold the proxy, and FOptions->Proxy is
    // not updated as they change.
    const TProxyOptions& proxy = FOptions->Proxy;
    // Filled in whatever the mode, so a stored URL is there again when the user switches to
    // FProxyCustom.
    FProxyUrl->setText(proxy.Url);
    FNoProxy->setText(proxy.NoProxy);
    (proxy.Mode == TProxyOptions::TMode::Custom        ? FProxyCustom
     : proxy.Mode == TProxyOptions::TMode::Environment ? FProxyEnvironment
                                                       : FProxyNone)
        ->setChecked(true);
    // Connected after the initial setChecked(), hence the explicit call below. A later switch
    // signals twice, from the button going off and the one going on; the slot reads the current
    // state, so running twice does no harm.
    for (QRadioButton* mode : {FProxyNone, FProxyEnvironment, FProxyCustom})
        connect(mode, &QRadioButton::toggled, this, &TConnectionSettingsDialog::ProxyModeChanged);
    ProxyModeChanged();
    top->addWidget(proxyBox);

    FError = new QLabel(this);
    FError->setObjectName(QStringLiteral("Error"));
    // Messages can carry text from outside, such as that of a caught exception, and are shown as
    // they are.
    FError->setTextFormat(Qt::PlainText);
    FError->setWordWrap(true);
    QPalette red = FError->palette();
    red.setColor(QPalette::WindowText, QColor(176, 0, 0));
    FError->setPalette(red);
    // Hidden until ShowError() gets a text that is not empty.
    FError->hide();
    top->addWidget(FError);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* ok = MsgDlgButton(this, mbOK);
    QPushButton* cancel = MsgDlgButton(this, mbCancel);
    // Enter in a field presses this button, since those made by Button() have autoDefault switched
    // off.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TConnectionSettingsDialog::accept);
    // Cancel needs no undo: the edits exist only in FOptions and the fields, which go with the
    // dialog.
    connect(cancel, &QPushButton::clicked, this, &TConnectionSettingsDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    top->addLayout(row);

    ShowLists();
}

// Defined here, where TConnectionOptions is a complete type; the header only declares it, and the
// unique_ptr's destructor needs the full definition.
TConnectionSettingsDialog::~TConnectionSettingsDialog() = default;

// Starts from a copy of FOptions for the lists and overwrites the proxy's mode, URL and exceptions
// from the widgets. FOptions itself stays unchanged, so this can be called at any time.
TConnectionOptions TConnectionSettingsDialog::Options() const
{
    TConnectionOptions options = *FOptions;
    TProxyOptions& proxy = options.Proxy;
    // Exactly one button is checked, so None is what remains when neither of the other two is.
    proxy.Mode = FProxyCustom->isChecked()        ? TProxyOptions::TMode::Custom
                 : FProxyEnvironment->isChecked() ? TProxyOptions::TMode::Environment
                                                  : TProxyOptions::TMode::None;
    // In Custom mode a refused URL is passed on as typed, so that accept() can find it and lead
    // the user back to the field.
    proxy.Url = FProxyUrl->text().trimmed();
    proxy.NoProxy = FNoProxy->text().trimmed();
    // A URL that is not in use is kept only when it could be used; it cannot be mended while the
    // field is off, so it never holds OK up.
    if (proxy.Mode != TProxyOptions::TMode::Custom && !ProxyUrlRefusal(proxy.Url).isEmpty())
        proxy.Url.clear();
    return options;
}

// Closes the dialog only after the save has succeeded. SaveConnectionSettings() reports a failure
// by throwing an Exception; the dialog then shows its message and stays open with every edit in
// place.
void TConnectionSettingsDialog::accept()
{
    const TConnectionOptions options = Options();
    try {
        SaveConnectionSettings(options);
    } catch (const Exception& e) {
        ShowError(e.Message());
        // The URL field gets the focus only when its own text is refused and Custom is chosen; in
        // the other modes it is disabled and could not take the focus.
        if (options.Proxy.Mode == TProxyOptions::TMode::Custom &&
            !ProxyUrlRefusal(options.Proxy.Url).isEmpty()) {
            FProxyUrl->setFocus(Qt::OtherFocusReason);
            FProxyUrl->selectAll();
        }
        return;
    }
    // The base class's version does the closing; calling accept() here would recurse.
    QDialog::accept();
}

// An empty text hides the label, which is how the Add methods clear an earlier message once they
// succeed.
void TConnectionSettingsDialog::ShowError(const QString& text)
{
    FError->setText(text);
    FError->setVisible(!text.isEmpty());
}

// Disabling keeps the text, so switching the mode back and forth loses nothing that was typed.
void TConnectionSettingsDialog::ProxyModeChanged()
{
    const bool custom = FProxyCustom->isChecked();
    FProxyUrl->setEnabled(custom);
    FNoProxy->setEnabled(custom);
}

// Rebuilds all three lists from FOptions in container order, so row n shows element n. The Remove
// methods use the current row as an index and rely on this; sorting or filtering the widgets would
// make them remove the wrong entry. Call it after every change to the lists.
void TConnectionSettingsDialog::ShowLists()
{
    FCaFiles->clear();
    for (const QString& file : FOptions->CaFiles) FCaFiles->addItem(FileText(file));
    FPins->clear();
    for (const TTlsPin& pin : FOptions->Pins)
        FPins->addItem(EndpointText(pin.Host, pin.Port) + QStringLiteral("  SHA-256 ") +
                       TlsFingerprintText(pin.Sha256));
    FClients->clear();
    for (const TClientCertificate& c : FOptions->ClientCertificates) {
        QString text = EndpointText(c.Host, c.Port) + QStringLiteral("  ") + FileText(c.Certificate);
        // An entry without a key is one whose key is expected in the certificate's own file, so no
        // key is shown.
        if (!c.Key.isEmpty()) text += QStringLiteral(", key ") + FileText(c.Key);
        FClients->addItem(text);
    }
}

void TConnectionSettingsDialog::AddCaFile()
{
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("Trusted CA file"), QString(),
                                     QStringLiteral("Certificates (*.pem *.crt *.cer);;All files (*)"));
    // Empty when the file dialog was cancelled; the list and any message stay as they were.
    if (file.isEmpty()) return;
    // A file already listed is not added twice, only selected: picking the second of two files
    // again leaves two entries and makes row 1 current. Paths are compared as exact strings.
    if (!FOptions->CaFiles.contains(file)) FOptions->CaFiles << file;
    ShowLists();
    // Has to follow ShowLists(), which clears the widget and with it the current row. The file is
    // in the list by now, so indexOf() finds it.
    FCaFiles->setCurrentRow(int(FOptions->CaFiles.indexOf(file)));
    ShowError(QString());
}

void TConnectionSettingsDialog::RemoveCaFile()
{
    const int row = FCaFiles->currentRow();
    // currentRow() is -1 when no row is current, and Remove then does nothing.
    if (row < 0 || row >= FOptions->CaFiles.size()) return;
    FOptions->CaFiles.removeAt(row);
    ShowLists();
}

void TConnectionSettingsDialog::RemovePin()
{
    const int row = FPins->currentRow();
    // The negative case is ruled out first, so the cast to size_t keeps the value, and erase()
    // below gets an iterator inside the container.
    if (row < 0 || size_t(row) >= FOptions->Pins.size()) return;
    FOptions->Pins.erase(FOptions->Pins.begin() + row);
    ShowLists();
}

// Checks host, port and certificate in that order and stops at the first problem, with a message
// and the focus on that field. Until all three pass, the fields keep their text and FOptions is
// untouched. The new entry is not stored before OK.
void TConnectionSettingsDialog::AddClientCertificate()
{
    const QString host = FClientHost->text().trimmed();
    // An empty result means the host is accepted; otherwise it is the reason, worded to continue a
    // sentence.
    QString hostRefusal = HostRefusal(host);
    if (!hostRefusal.isEmpty()) {
        // The reason opens the message here, so it gets a capital. Index 0 exists because the text
        // is not empty.
        hostRefusal[0] = hostRefusal[0].toUpper();
        ShowError(hostRefusal + QStringLiteral(": enter the host as the URL names it."));
        FClientHost->setFocus(Qt::OtherFocusReason);
        return;
    }
    bool ok = false;
    const uint port = FClientPort->text().toUInt(&ok);
    // ok is false for an empty field or text that is not a number.
    if (!ok || port < 1 || port > 65535) {
        ShowError(QStringLiteral("The port must be a number from 1 to 65535."));
        FClientPort->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QString certificate = FClientCertificate->text().trimmed();
    // Only a missing name is caught here; the file itself is not opened.
    if (certificate.isEmpty()) {
        ShowError(QStringLiteral("Choose the client certificate's file."));
        FClientCertificate->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The port was checked to be at most 65535, so the cast to quint16 loses nothing. The key may
    // be empty, when it is in the certificate's file.
    SetClientCertificate(FOptions.get(), {host, quint16(port), certificate, FClientKey->text().trimmed()});
    FClientHost->clear();
    FClientCertificate->clear();
    FClientKey->clear();
    // Back to the initial value rather than empty, ready for the next entry.
    FClientPort->setText(QStringLiteral("443"));
    ShowError(QString());
    ShowLists();
}

void TConnectionSettingsDialog::RemoveClientCertificate()
{
    const int row = FClients->currentRow();
    if (row < 0 || size_t(row) >= FOptions->ClientCertificates.size()) return;
    FOptions->ClientCertificates.erase(FOptions->ClientCertificates.begin() + row);
    ShowLists();
}

// Opens the file dialog in the folder of the file the field names: with /etc/ssl/client.pem in it,
// that is /etc/ssl.
void TConnectionSettingsDialog::Browse(QLineEdit* field, const QString& title)
{
    const QString file = QFileDialog::getOpenFileName(
        this, title, QFileInfo(field->text()).path(),
        QStringLiteral("Certificates and keys (*.pem *.crt *.cer *.key *.p12 *.pfx);;All files (*)"));
    // Cancelling returns an empty name and leaves the field's text alone.
    if (!file.isEmpty()) field->setText(file);
}

void InstallConnectionSettingsMenu(TForm1* form)
{
    // The pointer need not be kept: the form owns the object and deletes it.
    new TConnectionMenu(form);
}

// Every call makes a new dialog that reads the store afresh. It returns while the dialog is still
// open, so a caller must not use the pointer after the dialog has closed.
TConnectionSettingsDialog* OpenConnectionSettingsDialog(TForm1* form)
{
    auto* dialog = new TConnectionSettingsDialog(form);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}
