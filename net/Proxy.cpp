#include "net/Proxy.h"

#include "net/HostLookup.h"

#include <QRegularExpression>

namespace {

QString Quoted(const QString& text)
{
    return u'\u201c' + text + u'\u201d';
}

bool IsDecimal(QStringView text)
{
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// 1 to 65535 written in decimal; 0 when not.
quint16 PortOf(QStringView text)
{
    if (!IsDecimal(text) || text.size() > 5) return 0;
    const uint number = text.toUInt();
    return number <= 65535 ? quint16(number) : 0;
}

QString PercentDecoded(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// A host as no-proxy entries and targets are compared: without brackets, a root dot or letter case.
QString HostForm(QString host)
{
    if (host.size() >= 2 && host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    if (host.endsWith(u'.')) host.chop(1);
    return host.toLower();
}

bool SameAddress(const QString& a, const QString& b)
{
    TSocketAddress x;
    TSocketAddress y;
    return ParseAddressLiteral(a, &x) && ParseAddressLiteral(b, &y) && x == y;
}

// One entry of a no-proxy list against a target in HostForm.
bool EntryMatches(QString entry, const QString& host, quint16 port)
{
    if (entry == u'*') return true;
    QString entryHost = entry;
    QString entryPort;
    if (entry.startsWith(u'[')) {
        const qsizetype close = entry.indexOf(u']');
        if (close < 0) return false;
        entryHost = entry.mid(1, close - 1);
        const QString rest = entry.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) return false;
            entryPort = rest.mid(1);
        }
    } else if (entry.count(u':') == 1) {  // more than one: an IPv6 literal without brackets
        const qsizetype colon = entry.indexOf(u':');
        entryHost = entry.left(colon);
        entryPort = entry.mid(colon + 1);
    }
    if (!entryPort.isEmpty() && PortOf(entryPort) != port) return false;
    TSocketAddress address;
    if (ParseAddressLiteral(entryHost, &address)) return SameAddress(entryHost, host);
    entryHost = HostForm(entryHost);
    if (entryHost.startsWith(u'.')) entryHost.remove(0, 1);
    if (entryHost.isEmpty()) return false;
    if (host == entryHost) return true;
    return host.size() > entryHost.size() && host.endsWith(entryHost) &&
           host.at(host.size() - entryHost.size() - 1) == u'.';
}

QByteArray ProcessEnvironment(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray();
}

// The first of the variables that is set and not empty, and its name.
QString FirstSet(const TEnvironment& environment, std::initializer_list<const char*> names,
                 const char** which)
{
    for (const char* name : names) {
        const QByteArray value = environment(name).trimmed();
        if (!value.isEmpty()) {
            if (which) *which = name;
            return QString::fromLocal8Bit(value);
        }
    }
    return QString();
}

}  // namespace

QString TProxy::Endpoint() const
{
    return (Host.contains(u':') ? u'[' + Host + u']' : Host) + u':' + QString::number(Port);
}

bool ParseProxyUrl(const QString& url, TProxy* proxy, QString* error)
{
    *proxy = TProxy();
    TProxy result;
    const QString shown = Quoted(MaskUrlPassword(url.trimmed()));
    QString rest = url.trimmed();
    const qsizetype sep = rest.indexOf(QStringLiteral("://"));
    if (sep >= 0) {
        if (rest.left(sep).compare(QStringLiteral("http"), Qt::CaseInsensitive) != 0) {
            *error = QStringLiteral("The proxy URL %1 cannot be used: only http:// proxies are supported.")
                         .arg(shown);
            return false;
        }
        rest = rest.mid(sep + 3);
    }
    // The authority ends at the first "/"; a path after it means nothing to a proxy.
    const qsizetype slash = rest.indexOf(u'/');
    if (slash >= 0) rest.truncate(slash);
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = rest.left(at);
        const qsizetype colon = userInfo.indexOf(u':');
        result.User = PercentDecoded(colon < 0 ? userInfo : userInfo.left(colon));
        result.HasPassword = colon >= 0;
        if (colon >= 0) result.Password = PercentDecoded(userInfo.mid(colon + 1));
        rest = rest.mid(at + 1);
    }
    QString port;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0) {
            *error =
                QStringLiteral("The proxy URL %1 cannot be used: its IPv6 address lacks the closing \"]\".")
                    .arg(shown);
            return false;
        }
        result.Host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':')) {
            *error = QStringLiteral("The proxy URL %1 cannot be used: only a port may follow its address.")
                         .arg(shown);
            return false;
        }
        port = after.mid(1);
    } else {
        const qsizetype colon = rest.indexOf(u':');
        result.Host = colon < 0 ? rest : rest.left(colon);
        if (colon >= 0) port = rest.mid(colon + 1);
    }
    if (result.Host.isEmpty()) {
        *error = QStringLiteral("The proxy URL %1 names no host.").arg(shown);
        return false;
    }
    if (!port.isEmpty()) {
        result.Port = PortOf(port);
        if (result.Port == 0) {
            *error = QStringLiteral("The proxy URL %1 has no valid port: give a number from 1 to 65535.")
                         .arg(shown);
            return false;
        }
    }
    *proxy = result;
    return true;
}

bool NoProxyMatches(const QString& list, const QString& host, quint16 port)
{
    const QString target = HostForm(host);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& entry : list.split(separators, Qt::SkipEmptyParts))
        if (EntryMatches(entry, target, port)) return true;
    return false;
}

bool ChooseProxy(const TProxyOptions& options, const THttpUrl& target, TProxy* proxy, QString* error,
                 const TEnvironment& environment)
{
    *proxy = TProxy();
    error->clear();
    const TEnvironment read = environment ? environment : TEnvironment(ProcessEnvironment);
    QString url;
    QString noProxy;
    QString origin;
    switch (options.Mode) {
    case TProxyOptions::TMode::None:
        return true;
    case TProxyOptions::TMode::Custom:
        url = options.Url.trimmed();
        noProxy = options.NoProxy;
        origin = QStringLiteral("the proxy settings");
        break;
    case TProxyOptions::TMode::Environment: {
        const char* which = nullptr;
        url = target.Tls ? FirstSet(read, {"https_proxy", "HTTPS_PROXY"}, &which)
                         : FirstSet(read, {"http_proxy"}, &which);
        noProxy = FirstSet(read, {"no_proxy", "NO_PROXY"}, nullptr);
        if (which) origin = QString::fromLatin1(which);
        break;
    }
    }
    if (url.isEmpty()) {
        if (options.Mode == TProxyOptions::TMode::Custom) {
            *error = QStringLiteral("No proxy URL is set in the proxy settings. Enter the proxy's URL, or "
                                    "choose no proxy.");
            return false;
        }
        return true;
    }
    if (NoProxyMatches(noProxy, target.ConnectHost(), target.PortNumber)) return true;
    if (ParseProxyUrl(url, proxy, error)) return true;
    // Where the URL came from, for the user to find it: "... (from https_proxy)".
    error->chop(1);
    *error += QStringLiteral(" (from %1).").arg(origin);
    return false;
}
