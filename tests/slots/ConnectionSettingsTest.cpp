#include "slots/ConnectionSettings.h"

#include "platform/core/Exception.h"
#include "platform/core/UserStore.h"
#include "tests/support/core/CaseName.h"
#include "tests/support/core/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

const QByteArray KSha1 = QByteArray(32, '\x11');
const QByteArray KSha2 =
    QByteArray::fromHex("00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ab");

[[maybe_unused]] void WriteStore(const QByteArray& text)
{
    QDir().mkpath(QFileInfo(TRegistry::StoreFileName()).absolutePath());
    TestEnv::WriteFile(TRegistry::StoreFileName(), text);
}

// The settings of a hand-written store: the placement key of the window beside the given lines
// of the connection key.
[[maybe_unused]] void WriteConnectionKey(const QByteArray& lines)
{
    WriteStore("[SOFTWARE\\keLdor\\WynHTTPXMLPost\\Form1]\n\"y\"=dword:00000010\n\n"
               "[SOFTWARE\\keLdor\\WynHTTPXMLPost\\Connection]\n" +
               lines);
}

QString Describe(const TConnectionOptions& o)
{
    QStringList parts;
    parts << QStringLiteral("ca=") + o.CaFiles.join(u'|');
    for (const TTlsPin& p : o.Pins)
        parts << QStringLiteral("pin=") + EndpointText(p.Host, p.Port) + u'=' + p.Sha256.toHex();
    for (const TClientCertificate& c : o.ClientCertificates)
        parts << QStringLiteral("client=") + EndpointText(c.Host, c.Port) + u'=' + c.Certificate + u',' +
                     c.Key;
    parts << QStringLiteral("proxy=%1 %2 [%3]").arg(int(o.Proxy.Mode)).arg(o.Proxy.Url, o.Proxy.NoProxy);
    return parts.join(u'\n');
}

class ConnectionSettings : public ::testing::Test {
protected:
    TestEnv Env;
};

TEST_F(ConnectionSettings, NothingStoredIsTheDefaultsWithoutNotes)
{
    const TStoredConnection stored = LoadConnectionSettings();
    EXPECT_EQ(Describe(stored.Options), Describe(TConnectionOptions()));
    EXPECT_TRUE(stored.Notes.isEmpty()) << stored.Notes.join(u'\n').toStdString();
    EXPECT_FALSE(TestEnv::Exists(TRegistry::StoreFileName()));  // reading creates nothing
}

struct TRoundTrip {
    const char* Name;
    TConnectionOptions Options;
};

TConnectionOptions Everything()
{
    TConnectionOptions o;
    o.CaFiles << QStringLiteral("/etc/dev ca/root.pem") << QStringLiteral("/home/u/caf\u00e9 \"q\"\\x.crt");
    o.Pins.push_back({QStringLiteral("localhost"), 8443, KSha1});
    o.Pins.push_back({QStringLiteral("::1"), 443, KSha2});
    o.Pins.push_back({QStringLiteral("dev.example"), 443, KSha1});
    o.ClientCertificates.push_back({QStringLiteral("soap.example"), 443, QStringLiteral("/k/client.pem"),
                                    QStringLiteral("/k/client.key")});
    o.ClientCertificates.push_back(
        {QStringLiteral("127.0.0.1"), 9443, QStringLiteral("/k/client.p12"), QString()});
    o.Proxy.Mode = TProxyOptions::TMode::Custom;
    o.Proxy.Url = QStringLiteral("http://alice@proxy.example:3128");
    o.Proxy.NoProxy = QStringLiteral("localhost, .corp.example 10.0.0.1");
    return o;
}

TConnectionOptions EnvironmentProxy()
{
    TConnectionOptions o;
    o.Proxy.Mode = TProxyOptions::TMode::Environment;
    // What the user typed for their own proxy stays for the day it is switched on again.
    o.Proxy.Url = QStringLiteral("http://proxy:8080");
    return o;
}

class ConnectionRoundTrip : public ConnectionSettings, public ::testing::WithParamInterface<TRoundTrip> {};

TEST_P(ConnectionRoundTrip, WhatIsSavedIsLoadedAgain)
{
    const TConnectionOptions& options = GetParam().Options;
    SaveConnectionSettings(options);
    const TStoredConnection stored = LoadConnectionSettings();
    EXPECT_EQ(Describe(stored.Options), Describe(options));
    EXPECT_TRUE(stored.Notes.isEmpty()) << stored.Notes.join(u'\n').toStdString();
    // Beside the window's placement, in the store both programs read.
    TRegistry reg;
    EXPECT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\keLdor\\WynHTTPXMLPost\\Connection"), false));
}

const TRoundTrip KRoundTrips[] = {
    {"Defaults", TConnectionOptions()},
    {"Everything", Everything()},
    {"EnvironmentProxy", EnvironmentProxy()},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionRoundTrip, ::testing::ValuesIn(KRoundTrips),
                         NameCasesBy(KRoundTrips, [](const TRoundTrip& c) { return c.Name; }));

#ifndef Q_OS_WIN
// Reads or writes the store's INI file by hand, which is the store off Windows; there it is the registry.
TEST_F(ConnectionSettings, ASaveReplacesTheWholeKeyAndLeavesThePlacementAlone)
{
    WriteConnectionKey("\"Pin9Host\"=\"stale\"\n");
    SaveConnectionSettings(Everything());
    TConnectionOptions fewer = Everything();
    fewer.Pins.resize(1);
    fewer.ClientCertificates.clear();
    fewer.CaFiles.clear();
    SaveConnectionSettings(fewer);

    EXPECT_EQ(Describe(LoadConnectionSettings().Options), Describe(fewer));
    const QByteArray file = TestEnv::ReadFile(TRegistry::StoreFileName());
    EXPECT_FALSE(file.contains("Pin2")) << file.constData();
    EXPECT_FALSE(file.contains("Pin9")) << file.constData();
    EXPECT_FALSE(file.contains("ClientCertificate1")) << file.constData();
    EXPECT_FALSE(file.contains("CaFile")) << file.constData();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\keLdor\\WynHTTPXMLPost\\Form1"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("y")), 16);
}
#endif

TEST_F(ConnectionSettings, PinsAndClientCertificatesAreOnePerEndpointWhateverTheSpelling)
{
    TConnectionOptions o;
    EXPECT_TRUE(AddPin(&o, {QStringLiteral("[::1]"), 443, KSha1}));
    EXPECT_FALSE(AddPin(&o, {QStringLiteral("::1"), 443, KSha1}));
    EXPECT_TRUE(AddPin(&o, {QStringLiteral("::1"), 443, KSha2}));  // a second certificate of one server
    EXPECT_TRUE(AddPin(&o, {QStringLiteral("::1"), 444, KSha1}));
    ASSERT_EQ(o.Pins.size(), 3u);
    EXPECT_EQ(o.Pins[0].Host, QStringLiteral("::1"));

    SetClientCertificate(&o, {QStringLiteral("Dev.Example"), 443, QStringLiteral("a.pem"), QString()});
    SetClientCertificate(&o, {QStringLiteral("dev.example"), 443, QStringLiteral("b.p12"), QString()});
    SetClientCertificate(
        &o, {QStringLiteral("dev.example"), 8443, QStringLiteral("c.pem"), QStringLiteral("c.key")});
    ASSERT_EQ(o.ClientCertificates.size(), 2u);
    EXPECT_EQ(o.ClientCertificates[0].Certificate, QStringLiteral("b.p12"));
    EXPECT_EQ(o.ClientCertificates[1].Key, QStringLiteral("c.key"));
}

struct TRefusal {
    const char* Name;
    TConnectionOptions Options;
    QString Expected;  // a part of the text
};

TConnectionOptions With(const std::function<void(TConnectionOptions&)>& change)
{
    TConnectionOptions o;
    change(o);
    return o;
}

TConnectionOptions CustomProxy(const QString& url)
{
    return With([&](TConnectionOptions& o) {
        o.Proxy.Mode = TProxyOptions::TMode::Custom;
        o.Proxy.Url = url;
    });
}

TEST_F(ConnectionSettings, AProxyWithoutSchemeIsHttpAsCurlTakesIt)
{
    TConnectionOptions o = CustomProxy(QStringLiteral(" bob@proxy.corp:3128 "));
    SaveConnectionSettings(o);
    EXPECT_EQ(LoadConnectionSettings().Options.Proxy.Url, QStringLiteral("http://bob@proxy.corp:3128"));
    o.Proxy.Url = QStringLiteral("[::1]:8080");
    SaveConnectionSettings(o);
    EXPECT_EQ(LoadConnectionSettings().Options.Proxy.Url, QStringLiteral("http://[::1]:8080"));
}

const TRefusal KRefusals[] = {
    {"ProxyPassword", CustomProxy(QStringLiteral("http://alice:s3cret@proxy:3128")),
     QStringLiteral(
         "The proxy URL \"http://alice:***@proxy:3128\" holds a password, which is not kept. Leave the "
         "password out (http://alice@proxy:3128): it is asked for when the proxy wants one.")},
    {"PasswordOfAProxySwitchedOff",
     With([](TConnectionOptions& o) { o.Proxy.Url = QStringLiteral("http://bob:s3cret@proxy:3128"); }),
     QStringLiteral("holds a password, which is not kept")},
    {"HttpsProxy", CustomProxy(QStringLiteral("https://proxy:3128")),
     QStringLiteral("The proxy URL \"https://proxy:3128\" cannot be used: a proxy is reached over http://.")},
    {"SocksProxy", CustomProxy(QStringLiteral("socks5://proxy:1080")),
     QStringLiteral("a proxy is reached over http://")},
    {"ProxyWithPath", CustomProxy(QStringLiteral("http://proxy:3128/x")),
     QStringLiteral("it must be http://host:port, or http://user@host:port")},
    {"ProxyWithBadPort", CustomProxy(QStringLiteral("http://proxy:99999")),
     QStringLiteral("it must be http://host:port")},
    // The parser's own words would quote a piece of this password; the text shows none of it.
    {"PasswordWithSlash", CustomProxy(QStringLiteral("http://u:s3c/ret@proxy:1")),
     QStringLiteral("The proxy URL \"http://u:***@proxy:1\" cannot be used")},
    {"CustomWithoutUrl", CustomProxy(QString()), QStringLiteral("The proxy needs its URL")},
    {"NoProxyControl", With([](TConnectionOptions& o) { o.Proxy.NoProxy = QStringLiteral("a\nb"); }),
     QStringLiteral("control character")},
    {"ShortFingerprint", With([](TConnectionOptions& o) {
         o.Pins.push_back({QStringLiteral("h"), 1, QByteArray(31, 'x')});
     }),
     QStringLiteral("The pinned certificate for h:1 has no SHA-256 fingerprint.")},
    {"PinPortZero", With([](TConnectionOptions& o) {
         o.Pins.push_back({QStringLiteral("h"), 0, KSha1});
     }),
     QStringLiteral("needs a port from 1 to 65535")},
    {"PinHostWithBlank", With([](TConnectionOptions& o) {
         o.Pins.push_back({QStringLiteral("a b"), 1, KSha1});
     }),
     QStringLiteral("\"a b\" is not a host name or address")},
    {"ClientWithoutFile", With([](TConnectionOptions& o) {
         o.ClientCertificates.push_back({QStringLiteral("h"), 1, QString(), {}});
     }),
     QStringLiteral("The client certificate for h:1 needs its certificate file.")},
    {"TwoClientsForOneEndpoint", With([](TConnectionOptions& o) {
         o.ClientCertificates.push_back({QStringLiteral("H"), 1, QStringLiteral("a"), {}});
         o.ClientCertificates.push_back({QStringLiteral("h"), 1, QStringLiteral("b"), {}});
     }),
     QStringLiteral("There are two client certificates for h:1; keep one.")},
    {"EmptyCaFile", With([](TConnectionOptions& o) { o.CaFiles << QStringLiteral(" "); }),
     QStringLiteral("A trusted CA file needs a file name.")},
};

class ConnectionRefusal : public ConnectionSettings, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(ConnectionRefusal, IsSaidAndNothingIsWritten)
{
    SaveConnectionSettings(Everything());
    const QByteArray before = TestEnv::ReadFile(TRegistry::StoreFileName());
    const TRefusal& c = GetParam();
    const QString refusal = ConnectionSettingsRefusal(c.Options);
    EXPECT_TRUE(refusal.contains(c.Expected)) << refusal.toStdString();
    EXPECT_FALSE(refusal.contains(QStringLiteral("s3c"))) << refusal.toStdString();
    try {
        SaveConnectionSettings(c.Options);
        ADD_FAILURE() << "saved";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), refusal);
    }
    EXPECT_EQ(TestEnv::ReadFile(TRegistry::StoreFileName()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionRefusal, ::testing::ValuesIn(KRefusals),
                         NameCasesBy(KRefusals, [](const TRefusal& c) { return c.Name; }));

struct TBadValue {
    const char* Name;
    QByteArray Lines;  // of the connection key
    QString Loaded;    // Describe of what is used
    QString Note;      // a part of the one note
};

const QString KGoodPin = QStringLiteral("pin=good:1=") + QString::fromLatin1(KSha1.toHex());
const QByteArray KGoodPinLines = "\"Pin1Host\"=\"good\"\n\"Pin1Port\"=dword:00000001\n"
                                 "\"Pin1Sha256\"=\"" +
                                 KSha1.toHex(':') + "\"\n";

// Describe of the defaults with the entry, or the whole of it.
QString Loaded(const QString& entry, const QString& whole = QString())
{
    if (!whole.isEmpty()) return whole;
    QString text = Describe(TConnectionOptions());
    if (!entry.isEmpty()) text.replace(QStringLiteral("ca=\n"), QStringLiteral("ca=\n") + entry + u'\n');
    return text;
}

const TBadValue KBadValues[] = {
    {"NoFingerprint",
     KGoodPinLines + "\"Pin2Host\"=\"h\"\n\"Pin2Port\"=dword:00000002\n\"Pin2Sha256\"=\"not one\"\n",
     Loaded(KGoodPin), QStringLiteral("pinned certificate 2 for h:2: \"not one\" is no SHA-256 fingerprint")},
    {"ShortFingerprint",
     KGoodPinLines + "\"Pin2Host\"=\"h\"\n\"Pin2Port\"=dword:00000002\n\"Pin2Sha256\"=\"AB:CD\"\n",
     Loaded(KGoodPin), QStringLiteral("\"AB:CD\" is no SHA-256 fingerprint")},
    {"FingerprintAsNumber",
     KGoodPinLines + "\"Pin2Host\"=\"h\"\n\"Pin2Port\"=dword:00000002\n\"Pin2Sha256\"=dword:1\n",
     Loaded(KGoodPin), QStringLiteral("\"\" is no SHA-256 fingerprint")},
    {"PortZero",
     KGoodPinLines + "\"Pin2Host\"=\"h\"\n\"Pin2Port\"=dword:00000000\n\"Pin2Sha256\"=\"" + KSha1.toHex() +
         "\"\n",
     Loaded(KGoodPin), QStringLiteral("pinned certificate 2 for h: its port 0 is not one from 1 to 65535")},
    {"PortTooLarge",
     KGoodPinLines + "\"Pin2Host\"=\"h\"\n\"Pin2Port\"=dword:00011170\n\"Pin2Sha256\"=\"" + KSha1.toHex() +
         "\"\n",
     Loaded(KGoodPin), QStringLiteral("its port 70000 is not one from 1 to 65535")},
    {"PortAsText",
     KGoodPinLines + "\"Pin2Host\"=\"h\"\n\"Pin2Port\"=\"443\"\n\"Pin2Sha256\"=\"" + KSha1.toHex() + "\"\n",
     Loaded(KGoodPin), QStringLiteral("its port is not stored as a number")},
    {"NoHost",
     KGoodPinLines + "\"Pin2Host\"=\"\"\n\"Pin2Port\"=dword:00000002\n\"Pin2Sha256\"=\"" + KSha1.toHex() +
         "\"\n",
     Loaded(KGoodPin), QStringLiteral("pinned certificate 2: no host is given")},
    {"ClientWithoutFile", "\"ClientCertificate1Host\"=\"h\"\n\"ClientCertificate1Port\"=dword:00000001\n",
     Loaded(QString()), QStringLiteral("client certificate 1 for h:1, which names no usable file")},
    {"SecondClientForAnEndpoint",
     "\"ClientCertificate1Host\"=\"h\"\n\"ClientCertificate1Port\"=dword:"
     "00000001\n\"ClientCertificate1File\"=\"a\"\n"
     "\"ClientCertificate2Host\"=\"H\"\n\"ClientCertificate2Port\"=dword:"
     "00000001\n\"ClientCertificate2File\"=\"b\"\n",
     Loaded(QStringLiteral("client=h:1=a,")), QStringLiteral("client certificate 2, a second one for H:1")},
    {"EmptyCaFile", "\"CaFile1\"=\"\"\n\"CaFile2\"=\"/ok.pem\"\n",
     Loaded(QString(), QStringLiteral("ca=/ok.pem\nproxy=0  []")),
     QStringLiteral("trusted CA file 1, which names no file")},
    {"UnknownProxyMode", "\"Proxy\"=\"socks\"\n", Loaded(QString()),
     QStringLiteral("the proxy \"socks\", which is none of none, environment and custom; no proxy is used")},
    {"CustomWithoutUrl", "\"Proxy\"=\"custom\"\n", Loaded(QString()),
     QStringLiteral("the proxy, which has no URL; no proxy is used")},
    {"HttpsProxyUrl", "\"Proxy\"=\"custom\"\n\"ProxyUrl\"=\"https://p:1\"\n", Loaded(QString()),
     QStringLiteral("the proxy URL \"https://p:1\": a proxy is reached over http://; no proxy is used")},
    // A password written in by hand is not used from the store: the proxy goes without it and
    // asks for it when it is wanted.
    {"PasswordInProxyUrl",
     "\"Proxy\"=\"CUSTOM\"\n\"ProxyUrl\"=\"http://alice:s3cret@p:3128\"\n\"NoProxy\"=\" localhost \"\n",
     Loaded(QString(), QStringLiteral("ca=\nproxy=2 http://alice@p:3128 [localhost]")),
     QStringLiteral(
         "the password in the proxy URL, since passwords are not kept; it is asked for when the proxy "
         "wants one")},
};

class ConnectionBadValue : public ConnectionSettings, public ::testing::WithParamInterface<TBadValue> {};

#ifndef Q_OS_WIN
// Reads or writes the store's INI file by hand, which is the store off Windows; there it is the registry.
TEST_P(ConnectionBadValue, IsLeftOutWithANoteAndTheRestIsUsed)
{
    const TBadValue& c = GetParam();
    WriteConnectionKey(c.Lines);
    const TStoredConnection stored = LoadConnectionSettings();
    EXPECT_EQ(Describe(stored.Options), c.Loaded);
    ASSERT_EQ(stored.Notes.size(), 1) << stored.Notes.join(u'\n').toStdString();
    EXPECT_TRUE(stored.Notes[0].startsWith(QStringLiteral("Left out of the connection settings: ")))
        << stored.Notes[0].toStdString();
    EXPECT_TRUE(stored.Notes[0].contains(c.Note)) << stored.Notes[0].toStdString();
    EXPECT_FALSE(stored.Notes[0].contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(Describe(stored.Options).contains(QStringLiteral("s3cret")));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionBadValue, ::testing::ValuesIn(KBadValues),
                         NameCasesBy(KBadValues, [](const TBadValue& c) { return c.Name; }));
#endif

#ifndef Q_OS_WIN
// Reads or writes the store's INI file by hand, which is the store off Windows; there it is the registry.
TEST_F(ConnectionSettings, AStoreThatCannotBeReadGivesTheDefaultsAndIsLeftAsItIs)
{
    const QByteArray damaged =
        "[SOFTWARE\\keLdor\\WynHTTPXMLPost\\Connection]\n\"Proxy\"=\"custom\"\ngarbage\n";
    WriteStore(damaged);
    TStoredConnection stored = LoadConnectionSettings();
    EXPECT_EQ(Describe(stored.Options), Describe(TConnectionOptions()));
    EXPECT_EQ(TestEnv::ReadFile(TRegistry::StoreFileName()), damaged);
    // Nor is it written over: the store's own text says why.
    try {
        SaveConnectionSettings(Everything());
        ADD_FAILURE() << "saved";
    } catch (const ERegistryException& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("connection settings"))) << e.Message().toStdString();
    }
    EXPECT_EQ(TestEnv::ReadFile(TRegistry::StoreFileName()), damaged);

    // A folder where the store's file belongs is no store.
    ASSERT_TRUE(QFile::remove(TRegistry::StoreFileName()));
    ASSERT_TRUE(QDir().mkpath(TRegistry::StoreFileName()));
    stored = LoadConnectionSettings();
    EXPECT_EQ(Describe(stored.Options), Describe(TConnectionOptions()));
    EXPECT_THROW(SaveConnectionSettings(Everything()), ERegistryException);
    EXPECT_TRUE(QFileInfo(TRegistry::StoreFileName()).isDir());
}
#endif

struct TEndpointCase {
    const char* Text;
    QString Host;  // empty: refused
    quint16 Port;
    QString Error;
};

TEST(ConnectionEndpoint, IsHostColonPortWithIpv6InBrackets)
{
    const TEndpointCase cases[] = {
        {"localhost:8443", QStringLiteral("localhost"), 8443, {}},
        {" Dev.Example:1 ", QStringLiteral("Dev.Example"), 1, {}},
        {"127.0.0.1:65535", QStringLiteral("127.0.0.1"), 65535, {}},
        {"[::1]:443", QStringLiteral("::1"), 443, {}},
        {"::1:443", {}, 0, QStringLiteral("\"::1:443\": write an IPv6 address in brackets, as in [::1]:443")},
        {"localhost", {}, 0, QStringLiteral("\"localhost\" is not HOST:PORT")},
        {":443", {}, 0, QStringLiteral("\":443\" is not HOST:PORT")},
        {"h:0", {}, 0, QStringLiteral("\"h:0\": the port must be a number from 1 to 65535")},
        {"h:65536", {}, 0, QStringLiteral("the port must be a number from 1 to 65535")},
        {"h:+1", {}, 0, QStringLiteral("the port must be a number from 1 to 65535")},
        {"h:", {}, 0, QStringLiteral("the port must be a number from 1 to 65535")},
        {"a b:1", {}, 0, QStringLiteral("\"a b:1\": \"a b\" is not a host name or address")},
        {"[]:1", {}, 0, QStringLiteral("no host is given")},
    };
    for (const TEndpointCase& c : cases) {
        QString host, error;
        quint16 port = 0;
        const bool ok = ParseEndpoint(QString::fromUtf8(c.Text), &host, &port, &error);
        EXPECT_EQ(ok, !c.Host.isEmpty()) << c.Text;
        if (ok) {
            EXPECT_EQ(host, c.Host) << c.Text;
            EXPECT_EQ(port, c.Port) << c.Text;
            // Written out again, it reads back the same.
            QString again;
            quint16 againPort = 0;
            EXPECT_TRUE(ParseEndpoint(EndpointText(host, port), &again, &againPort, &error)) << c.Text;
            EXPECT_EQ(again, host);
            EXPECT_EQ(againPort, port);
        } else {
            EXPECT_TRUE(error.endsWith(c.Error)) << c.Text << ": " << error.toStdString();
        }
    }
    EXPECT_EQ(EndpointText(QStringLiteral("::1"), 443), QStringLiteral("[::1]:443"));
    EXPECT_EQ(EndpointText(QStringLiteral("[::1]"), 443), QStringLiteral("[::1]:443"));
    EXPECT_EQ(EndpointText(QStringLiteral("h"), 1), QStringLiteral("h:1"));
}

}  // namespace
