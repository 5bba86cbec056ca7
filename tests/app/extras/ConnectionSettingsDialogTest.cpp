#include "app/extras/ConnectionSettingsDialog.h"
// The window (and its colour names) before the net headers, which on Windows bring the system's.
#include "tests/support/widgets/WindowFixture.h"

#include "platform/core/UserStore.h"
#include "slots/ConnectionSettings.h"
#include "tests/support/widgets/ModalAnswer.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

const QByteArray KSha =
    QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90");

class ConnectionSettingsDialog : public WindowFixture {
protected:
    static QMenu* OpenMenu(TForm1& w)
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), w.Edit1->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(w.Edit1, &event);
        QMenu* menu = nullptr;
        EXPECT_TRUE(WaitUntil(
            [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
        return menu;
    }
    static TConnectionSettingsDialog* OpenDialog(TForm1& w)
    {
        QMenu* menu = OpenMenu(w);
        if (!menu) return nullptr;
        QAction* entry = menu->findChild<QAction*>(QStringLiteral("ConnectionSettings"));
        EXPECT_TRUE(entry);
        if (!entry) return nullptr;
        entry->trigger();
        menu->close();
        TConnectionSettingsDialog* dialog = nullptr;
        EXPECT_TRUE(WaitUntil([&] {
            return (dialog = w.findChild<TConnectionSettingsDialog*>()) != nullptr && dialog->isVisible();
        }));
        return dialog;
    }
    template <class T> static T* Child(QWidget* dialog, const char* name)
    {
        T* child = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(child) << name;
        return child;
    }
    static void Click(QWidget* dialog, const char* name)
    {
        QPushButton* button = Child<QPushButton>(dialog, name);
        if (button) QTest::mouseClick(button, Qt::LeftButton);
    }
    static void Retype(QWidget* dialog, const char* name, const QString& text)
    {
        QLineEdit* field = Child<QLineEdit>(dialog, name);
        if (!field) return;
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    static QStringList Items(QListWidget* list)
    {
        QStringList items;
        for (int i = 0; list && i < list->count(); ++i) items << list->item(i)->text();
        return items;
    }
    bool Closed(TForm1& w)
    {
        return WaitUntil([&] { return w.findChild<TConnectionSettingsDialog*>() == nullptr; });
    }
    static TConnectionOptions Stored()
    {
        TConnectionOptions o;
        o.CaFiles << QStringLiteral("/dev-ca/root.pem");
        o.Pins.push_back({QStringLiteral("localhost"), 8443, KSha});
        o.Pins.push_back({QStringLiteral("::1"), 9443, KSha});
        o.ClientCertificates.push_back(
            {QStringLiteral("soap.example"), 443, QStringLiteral("/k/c.pem"), QStringLiteral("/k/c.key")});
        o.Proxy.Mode = TProxyOptions::TMode::Environment;
        return o;
    }
};

#ifndef Q_OS_WIN
// Reads or writes the store's INI file by hand, which is the store off Windows; there it is the registry.
TEST_F(ConnectionSettingsDialog, TheUrlFieldsMenuOpensTheStoredSettings)
{
    SaveConnectionSettings(Stored());
    TForm1& w = ShowWindow();
    QMenu* menu = OpenMenu(w);
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* a : menu->actions()) items << a->text();
    EXPECT_EQ(items.last(), QStringLiteral("Connection settings..."));
    EXPECT_GT(items.size(), 2);  // the field's own entries stay
    menu->close();

    TConnectionSettingsDialog* dialog = OpenDialog(w);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Connection settings"));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &w);
    EXPECT_EQ(Items(dialog->CaFiles()), QStringList{QStringLiteral("/dev-ca/root.pem")});
    const QString fingerprint = TlsFingerprintText(KSha);
    EXPECT_EQ(Items(dialog->Pins()), (QStringList{QStringLiteral("localhost:8443  SHA-256 ") + fingerprint,
                                                  QStringLiteral("[::1]:9443  SHA-256 ") + fingerprint}));
    EXPECT_EQ(Items(dialog->ClientCertificates()),
              QStringList{QStringLiteral("soap.example:443  /k/c.pem, key /k/c.key")});
    EXPECT_TRUE(Child<QRadioButton>(dialog, "ProxyEnvironment")->isChecked());
    EXPECT_FALSE(Child<QLineEdit>(dialog, "ProxyUrl")->isEnabled());
    EXPECT_FALSE(dialog->Notes()->isVisible());
    EXPECT_FALSE(dialog->Error()->isVisible());

    // Cancel keeps nothing of what was changed.
    dialog->Pins()->setCurrentRow(0);
    Click(dialog, "RemovePin");
    EXPECT_EQ(dialog->Pins()->count(), 1);
    Click(dialog, "Cancel");
    ASSERT_TRUE(Closed(w));
    EXPECT_EQ(LoadConnectionSettings().Options.Pins.size(), 2u);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
}
#endif

#ifndef Q_OS_WIN
// Reads or writes the store's INI file by hand, which is the store off Windows; there it is the registry.
TEST_F(ConnectionSettingsDialog, OkKeepsWhatTheDialogHolds)
{
    SaveConnectionSettings(Stored());
    const QString caFile = Env.Path(QStringLiteral("company-ca.pem"));
    TestEnv::WriteFile(caFile, "-----BEGIN CERTIFICATE-----\n");
    TForm1& w = ShowWindow();
    TConnectionSettingsDialog* dialog = OpenDialog(w);
    ASSERT_TRUE(dialog);

    // A CA file from the file dialog; the stored one removed.
    {
        ModalAnswer answer({ModalAction::Type(caFile), ModalAction::PressKey(Qt::Key_Return)});
        Click(dialog, "AddCaFile");
        ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
        EXPECT_TRUE(answer.Seen().ClassName.contains(QStringLiteral("QFileDialog")))
            << answer.Seen().ClassName.toStdString();
    }
    dialog->CaFiles()->setCurrentRow(0);
    Click(dialog, "RemoveCaFile");
    EXPECT_EQ(Items(dialog->CaFiles()), QStringList{caFile});

    // A pin removed.
    dialog->Pins()->setCurrentRow(1);
    Click(dialog, "RemovePin");

    // A client certificate added for another endpoint, and one that takes the stored one's place.
    Retype(dialog, "ClientHost", QStringLiteral("127.0.0.1"));
    Retype(dialog, "ClientPort", QStringLiteral("9443"));
    Retype(dialog, "ClientCertificateFile", QStringLiteral("/k/client.p12"));
    Click(dialog, "AddClientCertificate");
    EXPECT_FALSE(dialog->Error()->isVisible()) << dialog->Error()->text().toStdString();
    EXPECT_TRUE(Child<QLineEdit>(dialog, "ClientHost")->text().isEmpty());
    Retype(dialog, "ClientHost", QStringLiteral("SOAP.example"));
    Retype(dialog, "ClientPort", QStringLiteral("443"));
    Retype(dialog, "ClientCertificateFile", QStringLiteral("/k/new.pem"));
    Click(dialog, "AddClientCertificate");
    EXPECT_EQ(Items(dialog->ClientCertificates()),
              (QStringList{QStringLiteral("SOAP.example:443  /k/new.pem"),
                           QStringLiteral("127.0.0.1:9443  /k/client.p12")}));

    // A proxy of one's own.
    QTest::mouseClick(Child<QRadioButton>(dialog, "ProxyCustom"), Qt::LeftButton);
    EXPECT_TRUE(Child<QLineEdit>(dialog, "ProxyUrl")->isEnabled());
    Retype(dialog, "ProxyUrl", QStringLiteral("http://alice@proxy.corp:3128"));
    Retype(dialog, "NoProxy", QStringLiteral("localhost, .corp"));

    Click(dialog, "OK");
    ASSERT_TRUE(Closed(w));
    const TStoredConnection stored = LoadConnectionSettings();
    EXPECT_TRUE(stored.Notes.isEmpty());
    const TConnectionOptions& o = stored.Options;
    EXPECT_EQ(o.CaFiles, QStringList{caFile});
    ASSERT_EQ(o.Pins.size(), 1u);
    EXPECT_EQ(o.Pins[0].Host, QStringLiteral("localhost"));
    EXPECT_EQ(o.Pins[0].Port, 8443);
    EXPECT_EQ(o.Pins[0].Sha256, KSha);
    ASSERT_EQ(o.ClientCertificates.size(), 2u);
    EXPECT_EQ(o.ClientCertificates[0].Certificate, QStringLiteral("/k/new.pem"));
    EXPECT_EQ(o.ClientCertificates[0].Key, QString());
    EXPECT_EQ(o.ClientCertificates[1].Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(o.ClientCertificates[1].Port, 9443);
    EXPECT_EQ(o.Proxy.Mode, TProxyOptions::TMode::Custom);
    EXPECT_EQ(o.Proxy.Url, QStringLiteral("http://alice@proxy.corp:3128"));
    EXPECT_EQ(o.Proxy.NoProxy, QStringLiteral("localhost, .corp"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
}
#endif

TEST_F(ConnectionSettingsDialog, WhatCannotBeKeptIsSaidInTheDialogWhichStaysOpen)
{
    TForm1& w = ShowWindow();
    TConnectionSettingsDialog* dialog = OpenDialog(w);
    ASSERT_TRUE(dialog);
    const QByteArray before = TestEnv::Exists(TRegistry::StoreFileName())
                                  ? TestEnv::ReadFile(TRegistry::StoreFileName())
                                  : QByteArray();

    // A client certificate needs its host, a port and its file.
    const struct {
        const char* Host;
        const char* Port;
        const char* File;
        QString Error;
    } clients[] = {
        {"", "443", "/c.pem", QStringLiteral("No host is given: enter the host as the URL names it.")},
        {"a b", "443", "/c.pem",
         QStringLiteral("\"a b\" is not a host name or address: enter the host as the URL names it.")},
        {"h", "", "/c.pem", QStringLiteral("The port must be a number from 1 to 65535.")},
        {"h", "0", "/c.pem", QStringLiteral("The port must be a number from 1 to 65535.")},
        {"h", "443", "", QStringLiteral("Choose the client certificate's file.")},
    };
    for (const auto& c : clients) {
        SCOPED_TRACE(c.Error.toStdString());
        Retype(dialog, "ClientHost", QString::fromUtf8(c.Host));
        Retype(dialog, "ClientPort", QString::fromUtf8(c.Port));
        Retype(dialog, "ClientCertificateFile", QString::fromUtf8(c.File));
        Click(dialog, "AddClientCertificate");
        EXPECT_TRUE(dialog->Error()->isVisible());
        EXPECT_EQ(dialog->Error()->text(), c.Error);
        EXPECT_EQ(dialog->ClientCertificates()->count(), 0);
    }

    // A password in the proxy URL is refused, not kept.
    QTest::mouseClick(Child<QRadioButton>(dialog, "ProxyCustom"), Qt::LeftButton);
    Retype(dialog, "ProxyUrl", QStringLiteral("http://alice:s3cret@proxy:3128"));
    Child<QLineEdit>(dialog, "NoProxy")->setFocus();
    Click(dialog, "OK");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(
        dialog->Error()->text(),
        QStringLiteral("The proxy URL \"http://alice:***@proxy:3128\" holds a password, which is not kept. "
                       "Leave the password out (http://alice@proxy:3128): it is asked for when the proxy "
                       "wants one."));
    EXPECT_EQ(dialog->focusWidget(), Child<QLineEdit>(dialog, "ProxyUrl"));  // on the URL to mend
    const QByteArray now = TestEnv::Exists(TRegistry::StoreFileName())
                               ? TestEnv::ReadFile(TRegistry::StoreFileName())
                               : QByteArray();
    EXPECT_EQ(now, before);
    EXPECT_FALSE(now.contains("s3cret"));

    // Mended, it goes.
    Retype(dialog, "ProxyUrl", QStringLiteral("http://alice@proxy:3128"));
    Click(dialog, "OK");
    ASSERT_TRUE(Closed(w));
    EXPECT_EQ(LoadConnectionSettings().Options.Proxy.Url, QStringLiteral("http://alice@proxy:3128"));
    EXPECT_FALSE(TestEnv::ReadFile(TRegistry::StoreFileName()).contains("s3cret"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
}

#ifndef Q_OS_WIN
// Reads or writes the store's INI file by hand, which is the store off Windows; there it is the registry.
TEST_F(ConnectionSettingsDialog, WhatTheStoreLeftOutIsNotedAndOkKeepsTheRest)
{
    QDir().mkpath(QFileInfo(TRegistry::StoreFileName()).absolutePath());
    TestEnv::WriteFile(TRegistry::StoreFileName(), "[SOFTWARE\\keLdor\\WynHTTPXMLPost\\Connection]\n"
                                                   "\"Pin1Host\"=\"h\"\n\"Pin1Port\"=dword:00000001\n"
                                                   "\"Pin1Sha256\"=\"not a fingerprint\"\n"
                                                   "\"CaFile1\"=\"/ca.pem\"\n");
    TForm1& w = ShowWindow();
    TConnectionSettingsDialog* dialog = OpenDialog(w);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->Notes()->isVisible());
    EXPECT_EQ(dialog->Notes()->text(),
              QStringLiteral("Left out of the connection settings: pinned certificate 1 for "
                             "h:1: \"not a fingerprint\" is no SHA-256 fingerprint."));
    EXPECT_EQ(dialog->Pins()->count(), 0);
    Click(dialog, "OK");
    ASSERT_TRUE(Closed(w));
    const TStoredConnection stored = LoadConnectionSettings();
    EXPECT_TRUE(stored.Notes.isEmpty());
    EXPECT_EQ(stored.Options.CaFiles, QStringList{QStringLiteral("/ca.pem")});
}
#endif

#ifndef Q_OS_WIN
// Reads or writes the store's INI file by hand, which is the store off Windows; there it is the registry.
TEST_F(ConnectionSettingsDialog, AStoreThatCannotBeWrittenIsSaidAndTheDialogStaysOpen)
{
    TForm1& w = ShowWindow();
    TConnectionSettingsDialog* dialog = OpenDialog(w);
    ASSERT_TRUE(dialog);
    QDir().mkpath(TRegistry::StoreFileName());  // a folder where the store's file belongs
    QTest::mouseClick(Child<QRadioButton>(dialog, "ProxyEnvironment"), Qt::LeftButton);
    Click(dialog, "OK");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->Error()->text().startsWith(QStringLiteral("Cannot keep the connection settings in ")))
        << dialog->Error()->text().toStdString();
    Click(dialog, "Cancel");
    ASSERT_TRUE(Closed(w));
}
#endif

}  // namespace
