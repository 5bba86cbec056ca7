#include "net/HttpClient.h"

#include <QNetworkCookie>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr qsizetype KReadBlock = 256 * 1024;
const QString KLineBreak = QStringLiteral("\r\n");
constexpr qsizetype KLargeBody = 2 * 1024 * 1024;

// A large body is filled once, front to back: huge pages fault it in 512 times less often, which
// is most of the memory cost of holding a large reply whole.
void AdviseHugePages(const QByteArray& body)
{
#ifdef Q_OS_LINUX
    static const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr begin = quintptr(body.constData()) & ~(page - 1);
    const quintptr end = (quintptr(body.constData()) + quintptr(body.capacity()) + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_HUGEPAGE);
#else
    Q_UNUSED(body);
#endif
}

QString SocketErrorText(int number, const QString& description)
{
    return QStringLiteral("Socket Error # ") + QString::number(number) + KLineBreak + description;
}

// Qt hides the system's error number; its socket error kinds map onto the Windows socket numbers
// that the error texts have always shown.
QString SocketErrorText(QAbstractSocket::SocketError error, const QString& qtText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return SocketErrorText(10061, QStringLiteral("Connection refused."));
    case QAbstractSocket::HostNotFoundError:
        return SocketErrorText(11001, QStringLiteral("Host not found."));
    case QAbstractSocket::SocketAccessError:
        return SocketErrorText(10013, QStringLiteral("Permission denied."));
    case QAbstractSocket::SocketResourceError:
        return SocketErrorText(10055, QStringLiteral("No buffer space available."));
    case QAbstractSocket::AddressInUseError:
        return SocketErrorText(10048, QStringLiteral("Address already in use."));
    case QAbstractSocket::SocketAddressNotAvailableError:
        return SocketErrorText(10049, QStringLiteral("Cannot assign requested address."));
    case QAbstractSocket::SocketTimeoutError:
        return SocketErrorText(10060, QStringLiteral("Connection timed out."));
    case QAbstractSocket::NetworkError:
        // One kind for several system errors; Qt's untranslated text tells them apart.
        if (qtText.contains(QLatin1String("unreachable"), Qt::CaseInsensitive) &&
            qtText.contains(QLatin1String("network"), Qt::CaseInsensitive))
            return SocketErrorText(10051, QStringLiteral("Network is unreachable."));
        if (qtText.contains(QLatin1String("unreachable"), Qt::CaseInsensitive))
            return SocketErrorText(10065, QStringLiteral("No route to host."));
        if (qtText.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
            return SocketErrorText(10060, QStringLiteral("Connection timed out."));
        if (qtText.contains(QLatin1String("reset"), Qt::CaseInsensitive))
            return SocketErrorText(10054, QStringLiteral("Connection reset by peer."));
        break;
    default:
        break;
    }
    QString description = qtText;
    if (!description.isEmpty() && !description.endsWith(QLatin1Char('.'))) description += QLatin1Char('.');
    return SocketErrorText(int(error), description);
}

// Wire text as UTF-8 when it is valid UTF-8, else one byte per character.
QString WireText(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) return QString::fromLatin1(bytes);
    return text;
}

bool IsKeepAlive(const QByteArray& value)
{
    return value.trimmed().compare("keep-alive", Qt::CaseInsensitive) == 0;
}

// The cookie jar matches by a QUrl; the wire never sees it.
QUrl CookieUrl(const THttpUrl& url)
{
    QUrl result;
    result.setScheme(QStringLiteral("http"));
    result.setHost(url.ConnectHost());
    result.setPort(url.PortNumber);
    QString path = url.Target;
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    if (query >= 0) path.truncate(query);
    result.setPath(path, QUrl::TolerantMode);
    return result;
}

}  // namespace

THttpClient::THttpClient(QObject* parent) : QObject(parent)
{
    FConnectTimer.setSingleShot(true);
    FBodyWaitTimer.setSingleShot(true);
    FReadTimer.setSingleShot(true);
    connect(&FConnectTimer, &QTimer::timeout, this,
            [this] { Fail(THttpFailure::ConnectTimeout, QStringLiteral("Connect timed out.")); });
    connect(&FBodyWaitTimer, &QTimer::timeout, this, [this] { HandleReplyDone(true); });
    connect(&FReadTimer, &QTimer::timeout, this,
            [this] { Fail(THttpFailure::ReadTimeout, QStringLiteral("Read timed out.")); });
}

THttpClient::~THttpClient()
{
    Abort();
}

void THttpClient::Post(const QString& url, const QByteArray& body)
{
    Abort();
    FBusy = true;
    FRequestBody = body;
    FPostMethod = true;
    FRedirects = 0;
    FReceived = 0;
    FReuseAllowed = false;
    FCookies = std::make_unique<QNetworkCookieJar>();
    FUrlText = url;
    QString error;
    if (!ParseHttpUrl(url, &FUrl, &error)) return Fail(THttpFailure::Url, error);
    FFirstUrl = FUrl;
    StartRequest();
}

void THttpClient::Abort()
{
    ++FGeneration;
    FBusy = false;
    FReportPending = false;
    FConnectTimer.stop();
    FBodyWaitTimer.stop();
    FReadTimer.stop();
    DropSocket();
    FReader.Reset();
    FRequestBody.clear();
}

void THttpClient::DropSocket()
{
    if (!FSocket) return;
    QTcpSocket* socket = std::exchange(FSocket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();  // this may run inside one of the socket's own signals
}

bool THttpClient::SameEndpoint(const THttpUrl& a, const THttpUrl& b) const
{
    return a.PortNumber == b.PortNumber && a.ConnectHost().compare(b.ConnectHost(), Qt::CaseInsensitive) == 0;
}

void THttpClient::StartRequest()
{
    if (FSocket && FReuseAllowed && FSocket->state() == QAbstractSocket::ConnectedState &&
        SameEndpoint(FConnectedTo, FUrl))
        return SendRequest();
    DropSocket();
    FSocket = new QTcpSocket(this);
    FConnectedTo = FUrl;
    connect(FSocket, &QTcpSocket::connected, this, [this] {
        FConnectTimer.stop();
        SendRequest();
    });
    connect(FSocket, &QTcpSocket::readyRead, this, &THttpClient::ReadAvailable);
    connect(FSocket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { OnSocketError(int(error)); });
    connect(FSocket, &QTcpSocket::disconnected, this, &THttpClient::OnClosed);
    FConnectTimer.start(FConnectTimeoutMs);
    // The socket's own buffer stays one read block: the reply passes through it in pieces that
    // stay in the cache, instead of in ever new blocks as large as whatever has arrived.
    FSocket->setReadBufferSize(KReadBlock);
    // May report a refused connection before it returns; the handlers above cope with that.
    FSocket->connectToHost(FUrl.ConnectHost(), FUrl.PortNumber);
}

void THttpClient::SendRequest()
{
    // Credentials from the URL belong to the host and port they were written for.
    const bool ownCredentials = SameEndpoint(FUrl, FFirstUrl);
    THttpRequestHead head;
    head.Method = FPostMethod ? QByteArray("POST") : QByteArray("GET");
    head.Target = FUrl.Target.toUtf8();
    head.Host = FUrl.HostHeader().toUtf8();
    if (ownCredentials) {
        head.User = FFirstUrl.User.toUtf8();
        head.Password = FFirstUrl.Password.toUtf8();
    }
    FCredentialsSent = ownCredentials && !FFirstUrl.User.isEmpty() && !FFirstUrl.Password.trimmed().isEmpty();
    if (FPostMethod) head.ContentLength = FRequestBody.size();
    if (FRedirects > 0) head.Cookie = CookieHeader();

    FReader.Reset();
    FHeadHandled = false;
    FStrayBytes = false;
    FAction = TAction::Keep;
    FLocation.clear();
    if (FReadTimeoutMs > 0) FReadTimer.start(FReadTimeoutMs);
    FSocket->write(BuildRequestHead(head));
    if (FPostMethod && !FRequestBody.isEmpty()) FSocket->write(FRequestBody);
}

void THttpClient::ReadAvailable()
{
    if (!FSocket || !FBusy) return;
    if (FScratch.size() != KReadBlock) FScratch.resize(KReadBlock);
    const quint64 generation = FGeneration;
    const qint64 before = FReceived;
    while (FSocket && FSocket->bytesAvailable() > 0) {
        const qint64 n = FSocket->read(FScratch.data(), FScratch.size());
        if (n <= 0) break;
        FReceived += n;
        ProcessBytes(FScratch.constData(), qsizetype(n));
        if (generation != FGeneration || !FBusy) break;
        const QByteArray& body = FReader.Body();
        if (body.capacity() >= KLargeBody && body.constData() != FAdvisedBody) {
            FAdvisedBody = body.constData();
            AdviseHugePages(body);
        }
    }
    if (FReceived == before) return;
    if (FReadTimeoutMs > 0 && FBusy && generation == FGeneration) FReadTimer.start(FReadTimeoutMs);
    emit Progress(FReceived);
}

void THttpClient::ProcessBytes(const char* data, qsizetype size)
{
    const quint64 generation = FGeneration;
    qsizetype pos = 0;
    while (pos < size) {
        pos += FReader.Feed(data + pos, size - pos);
        if (FReader.HeadComplete() && !FHeadHandled) {
            FHeadHandled = true;
            HandleHead();
            if (generation != FGeneration || !FBusy) return;
        }
        if (FBodyWaitTimer.isActive() && FReader.BytesAfterHead() > 0) FBodyWaitTimer.stop();
        if (FReader.Failed()) return FailReply();
        if (FReader.Done()) {
            // Bytes beyond the reply make the connection's state unknown.
            FStrayBytes = pos < size;
            return HandleReplyDone(false);
        }
    }
}

void THttpClient::HandleHead()
{
    const int code = FReader.StatusCode();
    FLocation = WireText(FReader.Header("Location")).trimmed();
    StoreCookies();
    const bool redirect = (code >= 300 && code <= 399 && code != 304) || !FLocation.isEmpty();
    const bool waitLimited = (code >= 100 && code <= 199) || code == 304;
    if (redirect && !FLocation.isEmpty()) {
        if (++FRedirects >= KRedirectLimit) return Succeed(QByteArray());
        FAction = TAction::Redirect;
        FReader.DropBody();
        if (!FReader.Done()) FBodyWaitTimer.start(FBodyWaitMs);
    } else if (!redirect && code >= 200 && code <= 299) {
        FAction = TAction::Keep;
    } else if (code == 401 && FCredentialsSent) {
        FAction = TAction::Keep;
    } else {
        // A redirect status without a Location has nowhere to go: it fails with its status line.
        FAction = TAction::Fail;
        FReader.DropBody();
        if (waitLimited && !FReader.Done()) FBodyWaitTimer.start(FBodyWaitMs);
    }
}

void THttpClient::HandleReplyDone(bool cut)
{
    FBodyWaitTimer.stop();
    FReadTimer.stop();
    if (!FBusy) return;
    switch (FAction) {
    case TAction::Keep:
        return Succeed(FReader.TakeBody());
    case TAction::Fail:
        return Fail(THttpFailure::Status, WireText(FReader.StatusLine()));
    case TAction::Redirect:
        break;
    }
    FReuseAllowed =
        !cut && !FStrayBytes && FReader.EndedByFraming() &&
        (IsKeepAlive(FReader.Header("Connection")) || IsKeepAlive(FReader.Header("Proxy-Connection")));
    const int code = FReader.StatusCode();
    if (code == 302 || code == 303) FPostMethod = false;
    const QString next = ResolveHttpLocation(FUrlText, FLocation);
    THttpUrl url;
    QString error;
    if (!ParseHttpUrl(next, &url, &error)) return Fail(THttpFailure::Url, error);
    FUrlText = next;
    FUrl = url;
    StartRequest();
}

void THttpClient::OnSocketError(int error)
{
    if (!FBusy || !FSocket) return;
    const auto kind = QAbstractSocket::SocketError(error);
    if (kind == QAbstractSocket::RemoteHostClosedError) return OnClosed();
    Fail(THttpFailure::Socket, SocketErrorText(kind, FSocket->errorString()));
}

void THttpClient::OnClosed()
{
    if (!FBusy || !FSocket) return;
    const quint64 generation = FGeneration;
    ReadAvailable();
    if (generation != FGeneration || !FBusy) return;
    FReader.FeedEnd();
    if (FReader.HeadComplete() && !FHeadHandled) {
        FHeadHandled = true;
        HandleHead();
        if (generation != FGeneration || !FBusy) return;
    }
    if (FReader.Failed()) return FailReply();
    HandleReplyDone(false);
}

void THttpClient::StoreCookies()
{
    const QList<QByteArray> values = FReader.HeaderValues("Set-Cookie");
    if (values.isEmpty()) return;
    QList<QNetworkCookie> cookies;
    for (const QByteArray& value : values)
        cookies += QNetworkCookie::parseCookies(value);
    FCookies->setCookiesFromUrl(cookies, CookieUrl(FUrl));
}

QByteArray THttpClient::CookieHeader() const
{
    QByteArray header;
    for (const QNetworkCookie& cookie : FCookies->cookiesForUrl(CookieUrl(FUrl))) {
        if (!header.isEmpty()) header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return header;
}

void THttpClient::Succeed(const QByteArray& body)
{
    THttpOutcome outcome;
    outcome.Success = true;
    outcome.Body = body;
    Finish(std::move(outcome));
}

void THttpClient::Fail(THttpFailure failure, const QString& error)
{
    THttpOutcome outcome;
    outcome.Failure = failure;
    outcome.ErrorText = error;
    Finish(std::move(outcome));
}

void THttpClient::FailReply()
{
    Fail(FReader.ClosedEarly() ? THttpFailure::Closed : THttpFailure::Reply, FReader.Error());
}

void THttpClient::Finish(THttpOutcome outcome)
{
    if (!FBusy) return;
    if (FReader.HeadComplete() || !FReader.StatusLine().isEmpty()) {
        outcome.StatusCode = FReader.StatusCode();
        outcome.StatusLine = WireText(FReader.StatusLine());
    }
    outcome.Redirects = FRedirects;
    FBusy = false;
    FReportPending = true;
    FConnectTimer.stop();
    FBodyWaitTimer.stop();
    FReadTimer.stop();
    DropSocket();
    FReader.Reset();
    FRequestBody.clear();
    // Reported from the event loop, so a caller never sees Finished inside its own Post call; a
    // later Abort or Post still cancels it.
    const quint64 generation = FGeneration;
    QMetaObject::invokeMethod(
        this,
        [this, generation, outcome = std::move(outcome)] {
            if (generation != FGeneration) return;
            FReportPending = false;
            emit Finished(outcome);
        },
        Qt::QueuedConnection);
}

