#include "net/HttpClient.h"

#include "net/Socket.h"
#include "platform/core/CodePage.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QStringDecoder>
#include <new>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr qsizetype KReadBlock = 256 * 1024;
// Receives per socket notification; the notifier fires again while bytes wait, so the event loop
// gets a turn between every few blocks of a fast reply.
constexpr int KReadsPerTurn = 8;
const QString KOutOfMemory = QStringLiteral("Not enough memory for the reply.");
constexpr qsizetype KLargeBody = 2 * 1024 * 1024;
// The body goes to its sink in blocks of about this size: few writes, little memory.
constexpr qsizetype KSinkBlock = 1024 * 1024;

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

// Wire text as UTF-8 when it is valid UTF-8, else one byte per character (*latin1 then true).
QString WireText(const QByteArray& bytes, bool* latin1 = nullptr)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (latin1) *latin1 = decoder.hasError();
    if (decoder.hasError()) return EightBitText(bytes);
    return text;
}

bool IsKeepAlive(const QByteArray& value)
{
    return value.trimmed().compare("keep-alive", Qt::CaseInsensitive) == 0;
}

// The path cookies are matched by: the request target as sent, without its query.
QByteArray CookiePath(const THttpUrl& url, bool latin1)
{
    QByteArray path = HttpUrlBytes(url.Target, latin1);
    const qsizetype query = path.indexOf('?');
    if (query >= 0) path.truncate(query);
    return path;
}

// The timers a phase runs.
enum : unsigned {
    KConnectTimer = 1,   // name resolution plus TCP connect
    KBodyWaitTimer = 2,  // for a body that may never come to begin
    KReadTimer = 4,      // the longest silence while a reply is awaited
    KExchangeTimer = 8,  // the whole post, every redirect included
};

// The status line without its protocol: "407 Proxy Authentication Required".
QString StatusText(const QString& statusLine)
{
    const qsizetype space = statusLine.indexOf(u' ');
    return (space < 0 ? statusLine : statusLine.mid(space + 1)).trimmed();
}

// A sentence's end for a text that may already have one.
QString Sentence(const QString& text)
{
    return text.endsWith(u'.') ? text : text + u'.';
}

QString SecondsText(int ms)
{
    return QString::number(double(ms) / 1000.0, 'g', 12) + QStringLiteral(" s");
}

// Compared the way a client certificate's host is given: letter case and brackets aside.
QString HostForm(QString host)
{
    if (host.size() >= 2 && host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    return host.toLower();
}

// Stops a timer its phase does not run and starts one the phase starts.
void Arm(QTimer& timer, bool runs, bool starts, int ms)
{
    if (!runs)
        timer.stop();
    else if (starts)
        timer.start(ms);
}

}  // namespace

THttpClient::THttpClient(QObject* parent) : QObject(parent)
{
    FConnectTimer.setSingleShot(true);
    FBodyWaitTimer.setSingleShot(true);
    FReadTimer.setSingleShot(true);
    FExchangeTimer.setSingleShot(true);
    FExchangeTimer.setTimerType(Qt::PreciseTimer);  // a coarse timer may end a post before its bound
    connect(&FConnectTimer, &QTimer::timeout, this, &THttpClient::FailConnectTimedOut);
    connect(&FBodyWaitTimer, &QTimer::timeout, this, [this] { HandleReplyDone(true); });
    connect(&FReadTimer, &QTimer::timeout, this,
            [this] { Fail(THttpFailure::ReadTimeout, QStringLiteral("Read timed out.")); });
    connect(&FExchangeTimer, &QTimer::timeout, this, &THttpClient::FailTimedOut);
}

THttpClient::~THttpClient()
{
    Abort();
}

unsigned THttpClient::TimersOf(TPhase phase)
{
    switch (phase) {
    case TPhase::Idle:
    case TPhase::Reporting:
        return 0;
    case TPhase::Preparing:
        return KExchangeTimer;
    case TPhase::Connecting:
    case TPhase::Tunnelling:
    case TPhase::Handshaking:
        return KExchangeTimer | KConnectTimer;
    case TPhase::ReadingHead:
    case TPhase::ReadingBody:
    case TPhase::ReadingFailureBody:
    case TPhase::Redirecting:
        return KExchangeTimer | KReadTimer;
    case TPhase::AwaitingFailureBody:
    case TPhase::AwaitingRedirectBody:
        return KExchangeTimer | KReadTimer | KBodyWaitTimer;
    }
    return 0;
}

void THttpClient::EnterPhase(TPhase next)
{
    const unsigned before = TimersOf(FPhase);
    const unsigned after = TimersOf(next);
    FPhase = next;
    // A timer starts with the first phase that runs it, so the exchange bound spans every
    // redirect; the silence starts anew with each request sent.
    unsigned starts = after & ~before;
    if (next == TPhase::ReadingHead) starts |= KReadTimer;
    Arm(FConnectTimer, (after & KConnectTimer) != 0, (starts & KConnectTimer) != 0, FConnectTimeoutMs);
    Arm(FBodyWaitTimer, (after & KBodyWaitTimer) != 0, (starts & KBodyWaitTimer) != 0, FBodyWaitMs);
    Arm(FReadTimer, (after & KReadTimer) != 0 && FReadTimeoutMs > 0, (starts & KReadTimer) != 0,
        FReadTimeoutMs);
    Arm(FExchangeTimer, (after & KExchangeTimer) != 0 && FExchangeTimeoutMs > 0,
        (starts & KExchangeTimer) != 0, FExchangeTimeoutMs);
    if (Exchanging()) return;
    DropSocket();
    FReader.Reset();
    FHeld = QByteArray();
    FRequestBody.clear();
    FTlsContexts.clear();
    FProxyAuthorizationFor.clear();
    FProxyAuthorization.clear();
}

void THttpClient::Heard()
{
    if ((TimersOf(FPhase) & KReadTimer) != 0 && FReadTimeoutMs > 0) FReadTimer.start(FReadTimeoutMs);
}

void THttpClient::Post(const QString& url, const QByteArray& body, bool urlLatin1)
{
    Abort();
    FRequestBody = body;
    FPostMethod = true;
    FRedirects = 0;
    FReceived = 0;
    FSinkFailed = false;
    FCookies = TCookieJar();
    FProxyAskedFor.clear();
    FRoute = TRoute();
    FUrlText = url;
    FUrlLatin1 = urlLatin1;
    QString error;
    if (!ParseHttpUrl(url, &FUrl, &error)) {
        THttpOutcome outcome;
        outcome.Failure = THttpFailure::Url;
        outcome.ErrorText = error;
        return Report(std::move(outcome));
    }
    FFirstUrl = FUrl;
    FFirstUrlLatin1 = urlLatin1;
    StartRequest();
}

void THttpClient::Abort()
{
    ++FGeneration;
    EnterPhase(TPhase::Idle);
}

void THttpClient::DropSocket()
{
    if (!FStream) return;
    TStream* stream = std::exchange(FStream, nullptr);
    stream->disconnect(this);
    stream->Abort();
    stream->deleteLater();  // this may run inside one of the stream's own signals
}

// The same host and port, and both plain or both TLS: what one connection serves, and what the
// URL's credentials are sent to (never from https to plain http on the same port).
bool THttpClient::SameEndpoint(const THttpUrl& a, const THttpUrl& b) const
{
    return a.Tls == b.Tls && a.PortNumber == b.PortNumber &&
           a.ConnectHost().compare(b.ConnectHost(), Qt::CaseInsensitive) == 0;
}

namespace {

bool SameProxy(const TProxy& a, const TProxy& b)
{
    return a.Port == b.Port && a.Host.compare(b.Host, Qt::CaseInsensitive) == 0;
}

}  // namespace

void THttpClient::StartRequest()
{
    EnterPhase(TPhase::Preparing);
    TProxy proxy;
    QString error;
    if (!ChooseProxy(FOptions.Proxy, FUrl, &proxy, &error)) return Fail(THttpFailure::Proxy, error);
    FRoute = TRoute{proxy, FUrl.Tls && !proxy.IsNull()};
    if (FStream && FStream->State() == TStream::TState::Connected && SameEndpoint(FConnectedTo, FUrl) &&
        SameProxy(FConnectedRoute.Proxy, FRoute.Proxy) && FConnectedRoute.Tunnel == FRoute.Tunnel)
        return SendRequest();
    DropSocket();
    if (FUrl.Tls && !PrepareTls()) return;
    OpenConnection();
}

const TClientCertificate* THttpClient::ClientCertificateFor(const THttpUrl& url) const
{
    const QString host = HostForm(url.ConnectHost());
    for (const TClientCertificate& certificate : FOptions.ClientCertificates)
        if (certificate.Port == url.PortNumber && HostForm(certificate.Host) == host &&
            !certificate.Certificate.isEmpty())
            return &certificate;
    return nullptr;
}

std::shared_ptr<TTlsContext> THttpClient::TlsContextFor(const THttpUrl& url)
{
    const TClientCertificate* certificate = ClientCertificateFor(url);
    const int key = certificate ? int(certificate - FOptions.ClientCertificates.data()) : -1;
    std::shared_ptr<TTlsContext>& context = FTlsContexts[key];
    if (context) return context;
    TTlsOptions options;
    options.CaFiles = FOptions.CaFiles;
    options.Pins = FOptions.Pins;
    if (certificate) {
        options.ClientCertificate = certificate->Certificate;
        options.ClientKey = certificate->Key;
        if (FOptions.Passphrase)
            options.Passphrase = [ask = FOptions.Passphrase, host = url.ConnectHost(), port = url.PortNumber,
                                  file = certificate->Key.isEmpty()
                                             ? certificate->Certificate
                                             : certificate->Key] { return ask(host, port, file); };
    }
    context = std::make_shared<TTlsContext>(std::move(options));
    return context;
}

// Loads the TLS context of FUrl before its connection, so that a passphrase asked for is asked
// with no connection waiting and no connect timer running. False when that ended the post.
bool THttpClient::PrepareTls()
{
    // Held here: the passphrase's question may run an event loop in which the post is abandoned.
    const std::shared_ptr<TTlsContext> context = TlsContextFor(FUrl);
    const QPointer<THttpClient> alive(this);
    const quint64 generation = FGeneration;
    const bool loaded = context->Load();
    if (!alive || generation != FGeneration || FPhase != TPhase::Preparing) return false;
    if (loaded) return true;
    THttpOutcome outcome;
    outcome.Failure = THttpFailure::Tls;
    outcome.ErrorText = context->FailureText();
    outcome.TlsHost = FUrl.ConnectHost();
    outcome.TlsPort = FUrl.PortNumber;
    Finish(std::move(outcome));
    return false;
}

void THttpClient::OpenConnection()
{
    DropSocket();
    auto* socket = new TSocket(this);
    // A TLS record goes out at once (see TTlsStream); so does the CONNECT before it.
    if (FUrl.Tls) socket->SetNoDelay(true);
    FStream = socket;
    FConnectedTo = FUrl;
    FConnectedRoute = FRoute;
    connect(socket, &TSocket::Connected, this, &THttpClient::OnConnected);
    connect(socket, &TSocket::ReadyRead, this, &THttpClient::ReadAvailable);
    connect(socket, &TSocket::Failed, this, &THttpClient::OnStreamEnd);
    EnterPhase(TPhase::Connecting);
    if (FRoute.Proxy.IsNull())
        socket->ConnectToHost(FUrl.ConnectHost(), FUrl.PortNumber);
    else
        socket->ConnectToHost(FRoute.Proxy.Host, FRoute.Proxy.Port);
}

void THttpClient::OnConnected()
{
    if (FPhase != TPhase::Connecting) return;
    if (FRoute.Tunnel) return SendConnect();
    if (FUrl.Tls) return StartHandshake();
    SendRequest();
}

// "host:port" of the target as a proxy's tunnel and the texts name it.
QString THttpClient::TargetText() const
{
    const QString host = FUrl.ConnectHost();
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(FUrl.PortNumber);
}

QString THttpClient::ProxyStatusText() const
{
    return StatusText(WireText(FReader.StatusLine()));
}

void THttpClient::SendConnect()
{
    FReader.Reset();
    EnterPhase(TPhase::Tunnelling);
    // The proxy resolves the name: a name beyond ASCII goes in its IDNA form.
    const QString host = FUrl.ConnectHost();
    QByteArray authority = host.contains(u':') ? '[' + host.toLatin1() + ']' : QUrl::toAce(host);
    if (authority.isEmpty()) authority = host.toUtf8();  // no IDNA form: as written, for the proxy to refuse
    authority += ':' + QByteArray::number(FUrl.PortNumber);
    const QByteArray authorization = ProxyAuthorizationFor(FRoute.Proxy);
    FProxyAuthorizationSent = !authorization.isEmpty();
    FStream->Send(BuildConnectRequest(authority, authorization));
}

// One receive of the proxy's answer to CONNECT: only its head is read, since a tunnel's bytes
// follow it. False when nothing more is to be read now or the answer is complete.
bool THttpClient::ReceiveTunnelReply()
{
    if (FScratch.size() != KReadBlock) FScratch.resize(KReadBlock);
    // Bytes are taken one head at a time: what follows a 2xx head belongs to the tunnel.
    const qint64 n = FStream->Receive(FScratch.data(), FScratch.size());
    if (n <= 0) return false;
    FReceived += n;
    const qsizetype used = FReader.Feed(FScratch.constData(), qsizetype(n));
    if (FReader.HeadComplete()) {
        TunnelAnswered(used < n);
        return false;
    }
    if (FReader.Failed()) {
        Fail(THttpFailure::Proxy,
             QStringLiteral("The proxy %1 did not answer the tunnel request to %2 in HTTP: %3")
                 .arg(FRoute.Proxy.Endpoint(), TargetText(), Sentence(FReader.Error())));
        return false;
    }
    return true;
}

void THttpClient::TunnelAnswered(bool stray)
{
    const int code = FReader.StatusCode();
    const QString proxy = FRoute.Proxy.Endpoint();
    if (code >= 200 && code <= 299) {
        if (stray)
            return Fail(
                THttpFailure::Proxy,
                QStringLiteral("The proxy %1 sent more than its answer to the tunnel request to %2, so "
                               "the tunnel cannot be used.")
                    .arg(proxy, TargetText()));
        return StartHandshake();
    }
    if (code == 407 && !FProxyAuthorizationSent) return RetryWithProxyCredentials();
    if (FProxyAuthorizationSent && (code == 407 || (code == 401 && IsTinyproxyRefusal())))
        return Fail(THttpFailure::Proxy,
                    QStringLiteral("The proxy %1 did not accept the credentials (%2). Check "
                                   "the proxy's user name and password.")
                        .arg(proxy, ProxyStatusText()));
    Fail(THttpFailure::Proxy, QStringLiteral("The proxy %1 refused the tunnel to %2: %3")
                                  .arg(proxy, TargetText(), Sentence(WireText(FReader.StatusLine()))));
}

void THttpClient::StartHandshake()
{
    auto* socket = qobject_cast<TSocket*>(FStream);
    if (!socket) return;
    socket->disconnect(this);
    auto* tls = new TTlsStream(TlsContextFor(FUrl), this);
    FStream = tls;
    connect(tls, &TStream::Connected, this, &THttpClient::SendRequest);
    connect(tls, &TStream::ReadyRead, this, &THttpClient::ReadAvailable);
    connect(tls, &TStream::Failed, this, &THttpClient::OnStreamEnd);
    FReader.Reset();
    EnterPhase(TPhase::Handshaking);
    tls->ConnectOver(socket, FUrl.ConnectHost(), FUrl.PortNumber);
}

// The credentials for a proxy that asked for them: from its URL, or its password from the
// ProxyPassword question when the URL names a user without one. Asked once per post.
bool THttpClient::TakeProxyCredentials()
{
    const TProxy& proxy = FRoute.Proxy;
    if (FProxyAskedFor == proxy.Endpoint()) return !ProxyAuthorizationFor(proxy).isEmpty();
    FProxyAskedFor = proxy.Endpoint();
    if (proxy.User.isEmpty()) return false;
    QByteArray password;
    if (proxy.HasPassword) {
        password = proxy.Password.toUtf8();
    } else {
        if (!FOptions.ProxyPassword) return false;
        const QPointer<THttpClient> alive(this);
        const quint64 generation = FGeneration;
        password = FOptions.ProxyPassword(proxy.Endpoint(), proxy.User);
        if (!alive || generation != FGeneration) return false;
        if (password.isNull()) return false;
    }
    FProxyAuthorizationFor = proxy.Endpoint();
    FProxyAuthorization = BasicAuthorization(proxy.User.toUtf8(), password);
    if (password.isDetached()) password.fill('\0');
    return true;
}

QByteArray THttpClient::ProxyAuthorizationFor(const TProxy& proxy) const
{
    return !proxy.IsNull() && proxy.Endpoint() == FProxyAuthorizationFor ? FProxyAuthorization : QByteArray();
}

// A 407 from the proxy: the request goes again with the credentials, on a new connection, from
// the event loop (the password's question may run one of its own, which must not run inside a
// stream's signal).
void THttpClient::RetryWithProxyCredentials()
{
    DropSocket();
    EnterPhase(TPhase::Preparing);
    QMetaObject::invokeMethod(
        this,
        [this, generation = FGeneration] {
            if (generation != FGeneration || FPhase != TPhase::Preparing) return;
            const bool taken = TakeProxyCredentials();
            if (generation != FGeneration || FPhase != TPhase::Preparing) return;
            if (!taken)
                return Fail(THttpFailure::Proxy,
                            QStringLiteral("The proxy %1 requires a user name and password (%2). Name the "
                                           "user in the proxy's URL, as http://user@%1: the window "
                                           "then asks for the password, and wynpost takes it with "
                                           "--proxy-password-env.")
                                .arg(FRoute.Proxy.Endpoint(), ProxyStatusText()));
            StartRequest();
        },
        Qt::QueuedConnection);
}

// tinyproxy answers credentials it does not accept with its own 401 instead of a 407: its
// Server header, its realm, and no Via (which it adds to every reply it passes on).
bool THttpClient::IsTinyproxyRefusal() const
{
    return FReader.Header("Server").startsWith("tinyproxy/") && FReader.Header("Via").isNull() &&
           FReader.Header("WWW-Authenticate").contains("realm=\"Tinyproxy\"");
}

// The head of a reply to a request sent to the proxy in absolute form: the proxy's own answers
// end the post with the proxy's texts. False when that ended the post or a retry follows.
bool THttpClient::HandleProxyHead()
{
    const int code = FReader.StatusCode();
    const QString proxy = FRoute.Proxy.Endpoint();
    // Not waiting for the body: a proxy may close at once, with a reset when the request's body
    // is still unread, and the retry takes a new connection anyway.
    if (code == 407 && !FProxyAuthorizationSent) {
        RetryWithProxyCredentials();
        return false;
    }
    if (code == 407 || (code == 401 && FProxyAuthorizationSent && IsTinyproxyRefusal())) {
        Fail(THttpFailure::Proxy,
             QStringLiteral("The proxy %1 did not accept the credentials (%2). Check the "
                            "proxy's user name and password.")
                 .arg(proxy, ProxyStatusText()));
        return false;
    }
    // A proxy adds Via to every reply it passes on: a gateway failure without it is the proxy's own,
    // as is tinyproxy's 500 for a server it cannot connect to.
    const bool own = FReader.Header("Via").isNull();
    const bool tinyproxy500 = code == 500 && FReader.Header("Server").startsWith("tinyproxy/");
    if (own && (code == 502 || code == 503 || code == 504 || tinyproxy500)) {
        Fail(THttpFailure::Proxy,
             QStringLiteral(
                 "The proxy %1 could not get an answer from %2: %3 Check the URL's host and port; the "
                 "server may be down or out of the proxy's reach.")
                 .arg(proxy, TargetText(), Sentence(WireText(FReader.StatusLine()))));
        return false;
    }
    return true;
}

void THttpClient::SendRequest()
{
    // Credentials from the URL belong to the host and port they were written for.
    const bool ownCredentials = SameEndpoint(FUrl, FFirstUrl);
    THttpRequestHead head;
    head.Method = FPostMethod ? QByteArray("POST") : QByteArray("GET");
    head.Target = HttpUrlBytes(FUrl.Target, FUrlLatin1);
    head.Host = HttpUrlBytes(FUrl.HostHeader(), FUrlLatin1);
    FProxyAuthorizationSent = false;
    if (ProxiedPlain()) {
        // The proxy is told the whole URL, its user information left out.
        head.Target = "http://" + head.Host + head.Target;
        head.ProxyAuthorization = ProxyAuthorizationFor(FRoute.Proxy);
        FProxyAuthorizationSent = !head.ProxyAuthorization.isEmpty();
    }
    if (ownCredentials) {
        head.User = HttpUrlBytes(FFirstUrl.User, FFirstUrlLatin1);
        head.Password = HttpUrlBytes(FFirstUrl.Password, FFirstUrlLatin1);
    }
    FCredentialsSent = ownCredentials && !FFirstUrl.User.isEmpty() && !FFirstUrl.Password.trimmed().isEmpty();
    head.Extra = ownCredentials ? FExtraHeaders : HeadersForAnotherHost(FExtraHeaders);
    if (FPostMethod) head.ContentLength = FRequestBody.size();
    if (FRedirects > 0) head.Cookie = CookieHeader();

    FReader.Reset();
    FLocation.clear();
    FSunk = 0;
    FHeld = QByteArray();
    FHeldFull = false;
    FCertificatePage = false;
    EnterPhase(TPhase::ReadingHead);
    FStream->Send(BuildRequestHead(head));
    // A send that fails at once has ended the post.
    if (Exchanging() && FPostMethod && !FRequestBody.isEmpty()) FStream->Send(FRequestBody);
}

void THttpClient::ReadAvailable()
{
    if (!Exchanging()) return;
    const quint64 generation = FGeneration;
    const qint64 before = FReceived;
    try {
        for (int i = 0; i < KReadsPerTurn; ++i)
            if (!ReceiveSome() || generation != FGeneration || !Exchanging()) break;
    } catch (const std::bad_alloc&) {
        // The reply is dropped whole; what it held is freed by the failure's reset.
        if (generation == FGeneration && Exchanging()) Fail(THttpFailure::Memory, KOutOfMemory);
        return;
    }
    if (generation != FGeneration) return;
    if (FReceived != before) {
        Heard();
        emit Progress(FReceived);
        if (generation != FGeneration) return;  // a receiver may abandon the post
    }
    if (Exchanging() && FStream &&
        (FStream->State() == TStream::TState::Closed || FStream->State() == TStream::TState::Failed))
        OnStreamEnd();
}

// One receive: body bytes straight into the body, anything else through the reader. False when
// nothing more is to be read now or the stream has ended.
bool THttpClient::ReceiveSome()
{
    if (FPhase == TPhase::Tunnelling) return ReceiveTunnelReply();
    if (FPhase == TPhase::Connecting || FPhase == TPhase::Handshaking || FPhase == TPhase::Preparing)
        return false;
    qsizetype room = 0;
    if (char* into = FReader.BodyRoom(KReadBlock, &room)) {
        const qint64 n = FStream->Receive(into, room);
        FReader.BodyReceived(qsizetype(std::max<qint64>(n, 0)));
        if (n <= 0) return false;
        FReceived += n;
        AdviseLargeBody();
        AfterBodyBytes(false);
        return true;
    }
    if (FScratch.size() != KReadBlock) FScratch.resize(KReadBlock);
    const qint64 n = FStream->Receive(FScratch.data(), FScratch.size());
    if (n <= 0) return false;
    FReceived += n;
    ProcessBytes(FScratch.constData(), qsizetype(n));
    AdviseLargeBody();
    return true;
}

void THttpClient::AdviseLargeBody()
{
    const QByteArray& body = FReader.Body();
    if (body.capacity() >= KLargeBody && body.constData() != FAdvisedBody) {
        FAdvisedBody = body.constData();
        AdviseHugePages(body);
    }
}

// Hands the kept reply's new body bytes to the sink once a block has gathered (all: whatever
// there is); a body not held then starts again empty in the same buffer. False when that ended
// the post.
bool THttpClient::FeedSink(bool all)
{
    if (FPhase != TPhase::ReadingBody) return true;
    const QByteArray& body = FReader.Body();
    const qsizetype fresh = body.size() - FSunk;
    if (fresh == 0 || (!all && fresh < KSinkBlock)) return true;
    if (FSink && !FSinkFailed && !FSink->Write(QByteArrayView(body).sliced(FSunk))) FSinkFailed = true;
    FSunk = body.size();
    if (FHoldBody && !FHeldFull && FHoldLimit >= 0 && body.size() > FHoldLimit) {
        // The held part is set aside; the rest only passes on to the sink.
        FHeld = FReader.TakeBody();
        FHeld.truncate(qsizetype(FHoldLimit));
        FHeld.squeeze();
        FHeldFull = true;
    }
    const bool passing = !FHoldBody || FHeldFull;
    if (FSinkFailed && passing) {
        Fail(THttpFailure::Store, FSink->ErrorText());
        return false;
    }
    if (passing) {
        FReader.ClearBody();
        FSunk = 0;
    }
    return true;
}

void THttpClient::ProcessBytes(const char* data, qsizetype size)
{
    qsizetype pos = 0;
    while (pos < size) {
        pos += FReader.Feed(data + pos, size - pos);
        if (FReader.HeadComplete() && FPhase == TPhase::ReadingHead) {
            HandleHead();
            // Preparing: a retry through the proxy follows, and this reply is done with.
            if (!Exchanging() || FPhase == TPhase::Preparing) return;
        }
        if (FReader.Failed() || FReader.Done()) return AfterBodyBytes(pos < size);
    }
    AfterBodyBytes(false);
}

// After bytes went to the reader: ends the reply when it is done or has failed.
void THttpClient::AfterBodyBytes(bool stray)
{
    if (FReader.BytesAfterHead() > 0) {
        if (FPhase == TPhase::AwaitingRedirectBody) EnterPhase(TPhase::Redirecting);
        if (FPhase == TPhase::AwaitingFailureBody) EnterPhase(TPhase::ReadingFailureBody);
    }
    if (FReader.Failed()) return FailReply();
    if (!FeedSink(false)) return;
    // Bytes beyond the reply make the connection's state unknown.
    if (FReader.Done()) return HandleReplyDone(stray);
}

void THttpClient::HandleHead()
{
    if (ProxiedPlain() && !HandleProxyHead()) return;
    const int code = FReader.StatusCode();
    FLocation = WireText(LocationTarget(FReader.Header("Location")), &FLocationLatin1).trimmed();
    StoreCookies();
    const bool redirect = (code >= 300 && code <= 399 && code != 304) || !FLocation.isEmpty();
    const bool waitLimited = (code >= 100 && code <= 199) || code == 304;
    if (redirect && !FLocation.isEmpty()) {
        if (++FRedirects >= KRedirectLimit) return Succeed(QByteArray(), 0);
        FReader.DropBody();
        return EnterPhase(FReader.Done() ? TPhase::Redirecting : TPhase::AwaitingRedirectBody);
    }
    if ((!redirect && code >= 200 && code <= 299) || (code == 401 && FCredentialsSent))
        return EnterPhase(TPhase::ReadingBody);
    // A redirect status without a Location has nowhere to go: it fails with its status line.
    FCertificatePage = IsClientCertificatePage();
    if ((!FKeepFailureBody && !FCertificatePage) || waitLimited) FReader.DropBody();
    EnterPhase(waitLimited && !FReader.Done() ? TPhase::AwaitingFailureBody : TPhase::ReadingFailureBody);
}

void THttpClient::HandleReplyDone(bool connectionUnknown)
{
    switch (FPhase) {
    case TPhase::ReadingBody:
        if (!FeedSink(true)) return;
        if (!FHoldBody) return Succeed(QByteArray(), FReader.BodyBytes());
        return Succeed(FHeldFull ? std::exchange(FHeld, QByteArray()) : FReader.TakeBody(),
                       FReader.BodyBytes());
    case TPhase::AwaitingFailureBody:
    case TPhase::ReadingFailureBody: {
        THttpOutcome outcome;
        outcome.Failure = THttpFailure::Status;
        outcome.ErrorText = WireText(FReader.StatusLine());
        if (FCertificatePage &&
            FReader.Body().contains("<title>400 No required SSL certificate was sent</title>")) {
            outcome.Failure = THttpFailure::Tls;
            outcome.ErrorText = TlsClientCertificateRequiredText(FUrl.ConnectHost(), FUrl.PortNumber);
            outcome.TlsHost = FUrl.ConnectHost();
            outcome.TlsPort = FUrl.PortNumber;
        }
        if (FKeepFailureBody) outcome.Body = FReader.TakeBody();
        return Finish(std::move(outcome));
    }
    case TPhase::AwaitingRedirectBody:
    case TPhase::Redirecting:
        return FollowRedirect(connectionUnknown);
    case TPhase::Idle:
    case TPhase::Preparing:
    case TPhase::Connecting:
    case TPhase::Tunnelling:
    case TPhase::Handshaking:
    case TPhase::ReadingHead:
    case TPhase::Reporting:
        return;  // no reply of this post is done there
    }
}

void THttpClient::FollowRedirect(bool connectionUnknown)
{
    const bool reusable =
        !connectionUnknown && FReader.EndedByFraming() &&
        (IsKeepAlive(FReader.Header("Connection")) || IsKeepAlive(FReader.Header("Proxy-Connection")));
    if (!reusable) DropSocket();
    const int code = FReader.StatusCode();
    if (code == 302 || code == 303) FPostMethod = false;
    const QString next = ResolveHttpLocation(FUrlText, FLocation);
    THttpUrl url;
    QString error;
    if (!ParseHttpUrl(next, &url, &error)) return Fail(THttpFailure::Url, error);
    FUrlText = next;
    FUrlLatin1 = FLocationLatin1;
    FUrl = url;
    StartRequest();
}

// The stream ended: an orderly close goes to the reader, any error ends the post with its text.
void THttpClient::OnStreamEnd()
{
    if (!Exchanging() || !FStream) return;
    if (FStream->State() == TStream::TState::Failed) return FailStream();
    if (FPhase == TPhase::Tunnelling)
        return Fail(
            THttpFailure::Proxy,
            QStringLiteral("The proxy %1 closed the connection without answering the tunnel request to %2.")
                .arg(FRoute.Proxy.Endpoint(), TargetText()));
    if (FPhase == TPhase::Connecting || FPhase == TPhase::Handshaking || FPhase == TPhase::Preparing) return;
    OnClosed();
}

void THttpClient::FailStream()
{
    const TSocketError error = FStream->Error();
    if (FPhase == TPhase::Connecting && !FRoute.Proxy.IsNull())
        return Fail(
            THttpFailure::Proxy,
            QStringLiteral("Cannot reach the proxy %1: %2").arg(FRoute.Proxy.Endpoint(), error.Text()));
    if (FPhase == TPhase::Tunnelling)
        return Fail(THttpFailure::Proxy,
                    QStringLiteral("The connection to the proxy %1 failed before it answered "
                                   "the tunnel request to %2: %3")
                        .arg(FRoute.Proxy.Endpoint(), TargetText(), error.Text()));
    const auto* tls = qobject_cast<const TTlsStream*>(FStream);
    if (!tls || !error.Tls) return Fail(THttpFailure::Socket, error.Text());
    THttpOutcome outcome;
    outcome.Failure = THttpFailure::Tls;
    outcome.ErrorText = error.Text();
    outcome.PeerCertificate = tls->PeerCertificate();
    outcome.CertificateCanBePinned = tls->CertificateCanBePinned();
    outcome.TlsHost = FConnectedTo.ConnectHost();
    outcome.TlsPort = FConnectedTo.PortNumber;
    Finish(std::move(outcome));
}

// nginx, asking for a client certificate without making the handshake require one, answers a
// request without it by a small 400 page of its own; its body tells (see HandleReplyDone).
bool THttpClient::IsClientCertificatePage() const
{
    if (!FConnectedTo.Tls || FReader.StatusCode() != 400 || ClientCertificateFor(FConnectedTo)) return false;
    bool known = false;
    const qint64 length = FReader.Header("Content-Length").toLongLong(&known);
    return known && length <= 4096 && FReader.Header("Server").startsWith("nginx");
}

void THttpClient::OnClosed()
{
    FReader.FeedEnd();
    if (FReader.HeadComplete() && FPhase == TPhase::ReadingHead) {
        HandleHead();
        if (!Exchanging()) return;
    }
    if (FReader.Failed()) return FailReply();
    HandleReplyDone(false);
}

void THttpClient::StoreCookies()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString host = FUrl.ConnectHost();
    const QByteArray path = CookiePath(FUrl, FUrlLatin1);
    for (const QByteArray& value : FReader.HeaderValues("Set-Cookie")) FCookies.Store(value, host, path, now);
}

QByteArray THttpClient::CookieHeader() const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return FCookies.Header(FUrl.ConnectHost(), CookiePath(FUrl, FUrlLatin1), now);
}

void THttpClient::Succeed(const QByteArray& body, qint64 size)
{
    THttpOutcome outcome;
    outcome.Success = true;
    outcome.Body = body;
    outcome.BodySize = size;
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

void THttpClient::FailTimedOut()
{
    // Seconds as the caller would write them: "30", "2.5".
    const QString after = SecondsText(FExchangeTimeoutMs);
    QString where;
    if (FPhase == TPhase::Connecting || FPhase == TPhase::Tunnelling)
        where = QStringLiteral(" while connecting");
    if (FPhase == TPhase::Handshaking) where = QStringLiteral(" during the TLS handshake");
    Fail(THttpFailure::Timeout,
         QStringLiteral("Timed out after %1%2; %3 bytes received.").arg(after, where).arg(FReceived));
}

void THttpClient::FailConnectTimedOut()
{
    const QString bound = SecondsText(FConnectTimeoutMs);
    switch (FPhase) {
    case TPhase::Tunnelling:
        return Fail(
            THttpFailure::ConnectTimeout,
            QStringLiteral("The proxy %1 did not answer the tunnel request to %2 in time (the connect "
                           "timeout, %3).")
                .arg(FRoute.Proxy.Endpoint(), TargetText(), bound));
    case TPhase::Handshaking:
        return Fail(
            THttpFailure::ConnectTimeout,
            QStringLiteral("The TLS handshake with %1 did not end in time (the connect timeout, %2). Check "
                           "that the port serves https.")
                .arg(TargetText(), bound));
    default:
        if (!FRoute.Proxy.IsNull())
            return Fail(
                THttpFailure::ConnectTimeout,
                QStringLiteral("Cannot reach the proxy %1: Connect timed out.").arg(FRoute.Proxy.Endpoint()));
        return Fail(THttpFailure::ConnectTimeout, QStringLiteral("Connect timed out."));
    }
}

void THttpClient::Finish(THttpOutcome outcome)
{
    if (Exchanging()) Report(std::move(outcome));
}

void THttpClient::Report(THttpOutcome outcome)
{
    if (FReader.HeadComplete() || !FReader.StatusLine().isEmpty()) {
        outcome.StatusCode = FReader.StatusCode();
        outcome.StatusLine = WireText(FReader.StatusLine());
    }
    outcome.Redirects = FRedirects;
    outcome.Received = FReceived;
    EnterPhase(TPhase::Reporting);
    // Reported from the event loop, so a caller never sees Finished inside its own Post call; a
    // later Abort or Post still cancels it.
    const quint64 generation = FGeneration;
    QMetaObject::invokeMethod(
        this,
        [this, generation, outcome = std::move(outcome)] {
            if (generation != FGeneration) return;
            EnterPhase(TPhase::Idle);
            emit Finished(outcome);
        },
        Qt::QueuedConnection);
}
