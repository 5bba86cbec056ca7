#include "slots/ConnectionSettings.h"

#include "net/HttpUrl.h"
#include "platform/core/Exception.h"
#include "platform/core/UserStore.h"

#include <QDir>
#include <QHash>
#include <algorithm>
#include <optional>

const QString KConnectionSettingsKey = QStringLiteral("\\SOFTWARE\\keLdor\\WynHTTPXMLPost\\Connection");

namespace {

// The values in the key. Lists are numbered from 1 and end at the first number missing; a save
// replaces the whole key, so a shorter list leaves nothing behind.
const QString KCaFile = QStringLiteral("CaFile%1");
const QString KPinHost = QStringLiteral("Pin%1Host");
const QString KPinPort = QStringLiteral("Pin%1Port");
const QString KPinSha256 = QStringLiteral("Pin%1Sha256");
const QString KClientHost = QStringLiteral("ClientCertificate%1Host");
const QString KClientPort = QStringLiteral("ClientCertificate%1Port");
const QString KClientFile = QStringLiteral("ClientCertificate%1File");
const QString KClientKey = QStringLiteral("ClientCertificate%1Key");
const QString KProxy = QStringLiteral("Proxy");
const QString KProxyUrl = QStringLiteral("ProxyUrl");
const QString KNoProxy = QStringLiteral("NoProxy");

const QString KProxyNone = QStringLiteral("none");
const QString KProxyEnvironment = QStringLiteral("environment");
const QString KProxyCustom = QStringLiteral("custom");

constexpr qsizetype KFingerprintSize = 32;

QString Quoted(const QString& text)
{
    return u'"' + text + u'"';
}

QString BareHost(QString host)
{
    host = host.trimmed();
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    return host;
}

bool HasControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QString ProxyModeText(TProxyOptions::TMode mode)
{
    switch (mode) {
    case TProxyOptions::TMode::None:
        return KProxyNone;
    case TProxyOptions::TMode::Environment:
        return KProxyEnvironment;
    case TProxyOptions::TMode::Custom:
        return KProxyCustom;
    }
    return KProxyNone;
}

// The URL as it is kept: http://[user@]host[:port], the password left out.
QString WithoutPassword(const THttpUrl& url)
{
    QString text = QStringLiteral("http://");
    if (!url.User.isEmpty()) text += url.User + u'@';
    text += url.Host;
    if (!url.Port.isEmpty()) text += u':' + url.Port;
    return text;
}

// A proxy URL as curl takes one: a missing scheme means http.
std::optional<THttpUrl> ParseProxyUrl(const QString& url, QString* why)
{
    QString text = url.trimmed();
    if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("http://"));
    if (!text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        *why = QStringLiteral("a proxy is reached over http://");
        return std::nullopt;
    }
    THttpUrl parsed;
    QString error;
    // The parser's own text may quote a piece of a password, so it is not shown.
    if (!ParseHttpUrl(text, &parsed, &error) || parsed.Host.isEmpty() ||
        parsed.Target != QLatin1String("/") || text.contains(u'?') || text.contains(u'#')) {
        *why = QStringLiteral("it must be http://host:port, or http://user@host:port");
        return std::nullopt;
    }
    return parsed;
}

// Values of the key by their names, letter case aside.
class TStoredValues {
public:
    explicit TStoredValues(const QList<TRegistryValue>& values)
    {
        for (const TRegistryValue& v : values) FValues.insert(v.Name.toCaseFolded(), v.Data);
    }
    bool Has(const QString& name) const { return FValues.contains(name.toCaseFolded()); }
    std::optional<QString> Text(const QString& name) const
    {
        const auto it = FValues.constFind(name.toCaseFolded());
        if (it == FValues.constEnd() || !std::holds_alternative<QString>(*it)) return std::nullopt;
        return std::get<QString>(*it);
    }
    std::optional<qint32> Integer(const QString& name) const
    {
        const auto it = FValues.constFind(name.toCaseFolded());
        if (it == FValues.constEnd() || !std::holds_alternative<qint32>(*it)) return std::nullopt;
        return std::get<qint32>(*it);
    }

private:
    QHash<QString, std::variant<qint32, QString>> FValues;
};

// The port of a stored entry, or why it is none.
std::optional<quint16> StoredPort(const TStoredValues& values, const QString& name, QString* why)
{
    const std::optional<qint32> port = values.Integer(name);
    if (!port) {
        *why = QStringLiteral("its port is not stored as a number");
        return std::nullopt;
    }
    if (*port < 1 || *port > 65535) {
        *why = QStringLiteral("its port %1 is not one from 1 to 65535").arg(*port);
        return std::nullopt;
    }
    return quint16(*port);
}

void LoadInto(const TStoredValues& values, TStoredConnection* stored)
{
    TConnectionOptions& options = stored->Options;
    const auto leftOut = [&](const QString& what) {
        stored->Notes << QStringLiteral("Left out of the connection settings: %1.").arg(what);
    };

    for (int i = 1; values.Has(KCaFile.arg(i)); ++i) {
        const std::optional<QString> file = values.Text(KCaFile.arg(i));
        if (!file || file->trimmed().isEmpty() || HasControl(*file))
            leftOut(QStringLiteral("trusted CA file %1, which names no file").arg(i));
        else if (!options.CaFiles.contains(*file))
            options.CaFiles << *file;
    }

    for (int i = 1; values.Has(KPinHost.arg(i)); ++i) {
        const QString what = QStringLiteral("pinned certificate %1").arg(i);
        const std::optional<QString> host = values.Text(KPinHost.arg(i));
        const QString hostRefusal = host ? HostRefusal(*host) : QStringLiteral("its host is not text");
        if (!hostRefusal.isEmpty()) {
            leftOut(what + QStringLiteral(": ") + hostRefusal);
            continue;
        }
        QString why;
        const std::optional<quint16> port = StoredPort(values, KPinPort.arg(i), &why);
        if (!port) {
            leftOut(what + QStringLiteral(" for ") + BareHost(*host) + QStringLiteral(": ") + why);
            continue;
        }
        const std::optional<QString> text = values.Text(KPinSha256.arg(i));
        const QByteArray sha256 = text ? TlsFingerprintFromText(*text) : QByteArray();
        if (sha256.size() != KFingerprintSize) {
            leftOut(what + QStringLiteral(" for ") + EndpointText(BareHost(*host), *port) +
                    QStringLiteral(": %1 is no SHA-256 fingerprint").arg(Quoted(text.value_or(QString()))));
            continue;
        }
        AddPin(&options, TTlsPin{BareHost(*host), *port, sha256});
    }

    for (int i = 1; values.Has(KClientHost.arg(i)); ++i) {
        const QString what = QStringLiteral("client certificate %1").arg(i);
        const std::optional<QString> host = values.Text(KClientHost.arg(i));
        const QString hostRefusal = host ? HostRefusal(*host) : QStringLiteral("its host is not text");
        if (!hostRefusal.isEmpty()) {
            leftOut(what + QStringLiteral(": ") + hostRefusal);
            continue;
        }
        QString why;
        const std::optional<quint16> port = StoredPort(values, KClientPort.arg(i), &why);
        if (!port) {
            leftOut(what + QStringLiteral(" for ") + BareHost(*host) + QStringLiteral(": ") + why);
            continue;
        }
        const QString endpoint = EndpointText(BareHost(*host), *port);
        const std::optional<QString> file = values.Text(KClientFile.arg(i));
        const std::optional<QString> key =
            values.Has(KClientKey.arg(i)) ? values.Text(KClientKey.arg(i)) : QString();
        if (!file || file->trimmed().isEmpty() || HasControl(*file) || !key || HasControl(*key)) {
            leftOut(what + QStringLiteral(" for ") + endpoint +
                    QStringLiteral(", which names no usable file"));
            continue;
        }
        const bool taken = std::any_of(
            options.ClientCertificates.begin(), options.ClientCertificates.end(),
            [&](const TClientCertificate& c) { return c.Port == *port && SameHost(c.Host, *host); });
        if (taken) {
            leftOut(what + QStringLiteral(", a second one for ") + endpoint);
            continue;
        }
        options.ClientCertificates.push_back(TClientCertificate{BareHost(*host), *port, *file, *key});
    }

    // The URL and the no-proxy list are kept whatever the mode, so that a proxy switched off and
    // on again keeps them; only Custom uses them.
    TProxyOptions& proxy = options.Proxy;
    const std::optional<QString> mode = values.Has(KProxy) ? values.Text(KProxy) : KProxyNone;
    const bool custom = mode && mode->compare(KProxyCustom, Qt::CaseInsensitive) == 0;
    if (custom)
        proxy.Mode = TProxyOptions::TMode::Custom;
    else if (mode && mode->compare(KProxyEnvironment, Qt::CaseInsensitive) == 0)
        proxy.Mode = TProxyOptions::TMode::Environment;
    else if (!mode || mode->compare(KProxyNone, Qt::CaseInsensitive) != 0)
        leftOut(
            QStringLiteral("the proxy %1, which is none of none, environment and custom; no proxy is used")
                .arg(Quoted(mode.value_or(QString()))));
    const QString noUse = custom ? QStringLiteral("; no proxy is used") : QString();
    const std::optional<QString> url = values.Text(KProxyUrl);
    if (!url || url->trimmed().isEmpty()) {
        if (custom) {
            leftOut(QStringLiteral("the proxy, which has no URL") + noUse);
            proxy.Mode = TProxyOptions::TMode::None;
        }
    } else {
        QString why;
        const std::optional<THttpUrl> parsed = ParseProxyUrl(*url, &why);
        if (!parsed) {
            leftOut(QStringLiteral("the proxy URL %1: %2").arg(Quoted(MaskUrlPassword(*url)), why) + noUse);
            if (custom) proxy.Mode = TProxyOptions::TMode::None;
        } else {
            proxy.Url = WithoutPassword(*parsed);
            if (!parsed->Password.isEmpty())
                leftOut(
                    QStringLiteral("the password in the proxy URL, since passwords are not kept; it is asked "
                                   "for when the proxy wants one"));
        }
    }
    const QString noProxy = values.Text(KNoProxy).value_or(QString());
    if (HasControl(noProxy))
        leftOut(QStringLiteral("the no-proxy list, which holds a control character"));
    else
        proxy.NoProxy = noProxy.trimmed();
}

}  // namespace

QString EndpointText(const QString& host, quint16 port)
{
    const QString bare = BareHost(host);
    return (bare.contains(u':') ? u'[' + bare + u']' : bare) + u':' + QString::number(port);
}

bool ParseEndpoint(const QString& text, QString* host, quint16* port, QString* error)
{
    const QString t = text.trimmed();
    qsizetype colon = -1;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close > 0 && close + 1 < t.size() && t.at(close + 1) == u':') colon = close + 1;
    } else {
        colon = t.lastIndexOf(u':');
        if (colon >= 0 && t.left(colon).contains(u':')) {
            *error = QStringLiteral("%1: write an IPv6 address in brackets, as in [::1]:443").arg(Quoted(t));
            return false;
        }
    }
    if (colon <= 0) {
        *error = QStringLiteral("%1 is not HOST:PORT").arg(Quoted(t));
        return false;
    }
    const QString h = BareHost(t.left(colon));
    const QString refusal = HostRefusal(h);
    if (!refusal.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(Quoted(t), refusal);
        return false;
    }
    const QString p = t.mid(colon + 1);
    bool ok = false;
    const uint number = p.toUInt(&ok);
    if (!ok || p.size() > 5 || !std::all_of(p.begin(), p.end(), [](QChar c) { return c.isDigit(); }) ||
        number < 1 || number > 65535) {
        *error = QStringLiteral("%1: the port must be a number from 1 to 65535").arg(Quoted(t));
        return false;
    }
    *host = h;
    *port = quint16(number);
    return true;
}

bool SameHost(const QString& a, const QString& b)
{
    return BareHost(a).compare(BareHost(b), Qt::CaseInsensitive) == 0;
}

QString HostRefusal(const QString& host)
{
    const QString bare = BareHost(host);
    if (bare.isEmpty()) return QStringLiteral("no host is given");
    for (const QChar c : bare)
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f ||
            QStringLiteral("/\\?#@=,[]").contains(c))
            return QStringLiteral("%1 is not a host name or address").arg(Quoted(bare));
    return QString();
}

QString ProxyUrlRefusal(const QString& url, bool passwordAllowed)
{
    QString why;
    const std::optional<THttpUrl> parsed = ParseProxyUrl(url, &why);
    if (!parsed)
        return QStringLiteral("The proxy URL %1 cannot be used: %2.").arg(Quoted(MaskUrlPassword(url)), why);
    if (!passwordAllowed && !parsed->Password.isEmpty())
        return QStringLiteral(
                   "The proxy URL %1 holds a password, which is not kept. Leave the password out (%2): it is "
                   "asked for when the proxy wants one.")
            .arg(Quoted(MaskUrlPassword(url)), WithoutPassword(*parsed));
    return QString();
}

bool AddPin(TConnectionOptions* options, const TTlsPin& pin)
{
    const bool there = std::any_of(options->Pins.begin(), options->Pins.end(), [&](const TTlsPin& p) {
        return p.Port == pin.Port && p.Sha256 == pin.Sha256 && SameHost(p.Host, pin.Host);
    });
    if (!there) options->Pins.push_back(TTlsPin{BareHost(pin.Host), pin.Port, pin.Sha256});
    return !there;
}

void SetClientCertificate(TConnectionOptions* options, const TClientCertificate& certificate)
{
    auto& list = options->ClientCertificates;
    TClientCertificate entry = certificate;
    entry.Host = BareHost(entry.Host);
    for (TClientCertificate& c : list)
        if (c.Port == entry.Port && SameHost(c.Host, entry.Host)) {
            c = entry;
            return;
        }
    list.push_back(entry);
}

TStoredConnection LoadConnectionSettings()
{
    TStoredConnection stored;
    try {
        TRegistry reg;
        if (!reg.OpenKey(KConnectionSettingsKey, false)) return stored;
        LoadInto(TStoredValues(reg.ReadValues()), &stored);
    } catch (const Exception& e) {
        stored = TStoredConnection();
        stored.Unreadable = true;
        stored.Notes
            << QStringLiteral("The connection settings cannot be read (%1); none are used.").arg(e.Message());
    }
    return stored;
}

QString ConnectionSettingsRefusal(const TConnectionOptions& options)
{
    for (const QString& file : options.CaFiles)
        if (file.trimmed().isEmpty() || HasControl(file))
            return QStringLiteral("A trusted CA file needs a file name.");
    for (const TTlsPin& pin : options.Pins) {
        const QString host = HostRefusal(pin.Host);
        if (!host.isEmpty()) return QStringLiteral("A pinned certificate cannot be kept: %1.").arg(host);
        if (pin.Port == 0)
            return QStringLiteral("The pinned certificate for %1 needs a port from 1 to 65535.")
                .arg(BareHost(pin.Host));
        if (pin.Sha256.size() != KFingerprintSize)
            return QStringLiteral("The pinned certificate for %1 has no SHA-256 fingerprint.")
                .arg(EndpointText(pin.Host, pin.Port));
    }
    for (size_t i = 0; i < options.ClientCertificates.size(); ++i) {
        const TClientCertificate& c = options.ClientCertificates[i];
        const QString host = HostRefusal(c.Host);
        if (!host.isEmpty()) return QStringLiteral("A client certificate cannot be kept: %1.").arg(host);
        if (c.Port == 0)
            return QStringLiteral("The client certificate for %1 needs a port from 1 to 65535.")
                .arg(BareHost(c.Host));
        const QString endpoint = EndpointText(c.Host, c.Port);
        if (c.Certificate.trimmed().isEmpty() || HasControl(c.Certificate) || HasControl(c.Key))
            return QStringLiteral("The client certificate for %1 needs its certificate file.").arg(endpoint);
        for (size_t j = 0; j < i; ++j)
            if (options.ClientCertificates[j].Port == c.Port &&
                SameHost(options.ClientCertificates[j].Host, c.Host))
                return QStringLiteral("There are two client certificates for %1; keep one.").arg(endpoint);
    }
    const TProxyOptions& proxy = options.Proxy;
    if (proxy.Mode == TProxyOptions::TMode::Custom && proxy.Url.trimmed().isEmpty())
        return QStringLiteral("The proxy needs its URL, such as http://proxy.example:3128.");
    if (!proxy.Url.trimmed().isEmpty()) {
        const QString refusal = ProxyUrlRefusal(proxy.Url);
        if (!refusal.isEmpty()) return refusal;
    }
    if (HasControl(proxy.NoProxy)) return QStringLiteral("The no-proxy list holds a control character.");
    return QString();
}

void SaveConnectionSettings(const TConnectionOptions& options)
{
    const QString refusal = ConnectionSettingsRefusal(options);
    if (!refusal.isEmpty()) throw Exception(refusal);

    QList<TRegistryValue> values;
    int n = 0;
    for (const QString& file : options.CaFiles) values.append({KCaFile.arg(++n), file});
    n = 0;
    for (const TTlsPin& pin : options.Pins) {
        ++n;
        values.append({KPinHost.arg(n), BareHost(pin.Host)});
        values.append({KPinPort.arg(n), qint32(pin.Port)});
        values.append({KPinSha256.arg(n), TlsFingerprintText(pin.Sha256)});
    }
    n = 0;
    for (const TClientCertificate& c : options.ClientCertificates) {
        ++n;
        values.append({KClientHost.arg(n), BareHost(c.Host)});
        values.append({KClientPort.arg(n), qint32(c.Port)});
        values.append({KClientFile.arg(n), c.Certificate});
        values.append({KClientKey.arg(n), c.Key});
    }
    values.append({KProxy, ProxyModeText(options.Proxy.Mode)});
    QString why;
    if (!options.Proxy.Url.trimmed().isEmpty())
        values.append({KProxyUrl, WithoutPassword(*ParseProxyUrl(options.Proxy.Url, &why))});
    if (!options.Proxy.NoProxy.trimmed().isEmpty())
        values.append({KNoProxy, options.Proxy.NoProxy.trimmed()});

    TRegistry reg;
    if (!reg.OpenKey(KConnectionSettingsKey, true)) {
#ifdef Q_OS_WIN
        const QString where = QStringLiteral("HKEY_CURRENT_USER") + KConnectionSettingsKey;
#else
        const QString where = QDir::toNativeSeparators(TRegistry::StoreFileName());
#endif
        throw ERegistryException(QStringLiteral("Cannot keep the connection settings in %1").arg(where));
    }
    reg.ReplaceValues(values);
}
