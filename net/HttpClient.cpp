#include "net/HttpClient.h"

#include "net/Socket.h"

#include <QDateTime>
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
    if (decoder.hasError()) return QString::fromLatin1(bytes);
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

}  // namespace

THttpClient::THttpClient(QObject* parent) : QObject(parent)
{
    FConnectTimer.setSingleShot(true);
    FBodyWaitTimer.setSingleShot(true);
    FReadTimer.setSingleShot(true);
    FExchangeTimer.setSingleShot(true);
    FExchangeTimer.setTimerType(Qt::PreciseTimer);  // a coarse timer may end a post before its bound
    connect(&FConnectTimer, &QTimer::timeout, this,
            [this] { Fail(THttpFailure::ConnectTimeout, QStringLiteral("Connect timed out.")); });
    connect(&FBodyWaitTimer, &QTimer::timeout, this, [this] { HandleReplyDone(true); });
    connect(&FReadTimer, &QTimer::timeout, this,
            [this] { Fail(THttpFailure::ReadTimeout, QStringLiteral("Read timed out.")); });
    connect(&FExchangeTimer, &QTimer::timeout, this, &THttpClient::FailTimedOut);
}

THttpClient::~THttpClient()
{
    Abort();
}

void THttpClient::Post(const QString& url, const QByteArray& body, bool urlLatin1)
{
    Abort();
    FBusy = true;
    FRequestBody = body;
    FPostMethod = true;
    FRedirects = 0;
    FReceived = 0;
    FReuseAllowed = false;
    FSinkFailed = false;
    FCookies = TCookieJar();
    FUrlText = url;
    FUrlLatin1 = urlLatin1;
    if (FExchangeTimeoutMs > 0) FExchangeTimer.start(FExchangeTimeoutMs);
    QString error;
    if (!ParseHttpUrl(url, &FUrl, &error)) return Fail(THttpFailure::Url, error);
    FFirstUrl = FUrl;
    FFirstUrlLatin1 = urlLatin1;
    StartRequest();
}

void THttpClient::Abort()
{
    ++FGeneration;
    FBusy = false;
    FReportPending = false;
    EndExchange();
}

void THttpClient::EndExchange()
{
    FConnectTimer.stop();
    FBodyWaitTimer.stop();
    FReadTimer.stop();
    FExchangeTimer.stop();
    DropSocket();
    FReader.Reset();
    FRequestBody.clear();
}

void THttpClient::DropSocket()
{
    if (!FSocket) return;
    TSocket* socket = std::exchange(FSocket, nullptr);
    socket->disconnect(this);
    socket->Abort();
    socket->deleteLater();  // this may run inside one of the socket's own signals
}

bool THttpClient::SameEndpoint(const THttpUrl& a, const THttpUrl& b) const
{
    return a.PortNumber == b.PortNumber && a.ConnectHost().compare(b.ConnectHost(), Qt::CaseInsensitive) == 0;
}

void THttpClient::StartRequest()
{
    if (FSocket && FReuseAllowed && FSocket->State() == TSocket::TState::Connected &&
        SameEndpoint(FConnectedTo, FUrl))
        return SendRequest();
    DropSocket();
    FSocket = new TSocket(this);
    FConnectedTo = FUrl;
    connect(FSocket, &TSocket::Connected, this, [this] {
        FConnectTimer.stop();
        SendRequest();
    });
    connect(FSocket, &TSocket::ReadyRead, this, &THttpClient::ReadAvailable);
    connect(FSocket, &TSocket::Failed, this, &THttpClient::OnStreamEnd);
    FConnectTimer.start(FConnectTimeoutMs);
    FSocket->ConnectToHost(FUrl.ConnectHost(), FUrl.PortNumber);
}

void THttpClient::SendRequest()
{
    // Credentials from the URL belong to the host and port they were written for.
    const bool ownCredentials = SameEndpoint(FUrl, FFirstUrl);
    THttpRequestHead head;
    head.Method = FPostMethod ? QByteArray("POST") : QByteArray("GET");
    head.Target = HttpUrlBytes(FUrl.Target, FUrlLatin1);
    head.Host = HttpUrlBytes(FUrl.HostHeader(), FUrlLatin1);
    if (ownCredentials) {
        head.User = HttpUrlBytes(FFirstUrl.User, FFirstUrlLatin1);
        head.Password = HttpUrlBytes(FFirstUrl.Password, FFirstUrlLatin1);
    }
    FCredentialsSent = ownCredentials && !FFirstUrl.User.isEmpty() && !FFirstUrl.Password.trimmed().isEmpty();
    if (FPostMethod) head.ContentLength = FRequestBody.size();
    if (FRedirects > 0) head.Cookie = CookieHeader();

    FReader.Reset();
    FHeadHandled = false;
    FStrayBytes = false;
    FAction = TAction::Keep;
    FLocation.clear();
    FSunk = 0;
    if (FReadTimeoutMs > 0) FReadTimer.start(FReadTimeoutMs);
    FSocket->Send(BuildRequestHead(head));
    if (FPostMethod && !FRequestBody.isEmpty()) FSocket->Send(FRequestBody);
}

void THttpClient::ReadAvailable()
{
    if (!FSocket || !FBusy) return;
    const quint64 generation = FGeneration;
    const qint64 before = FReceived;
    try {
        for (int i = 0; i < KReadsPerTurn; ++i)
            if (!ReceiveSome() || generation != FGeneration || !FBusy) break;
    } catch (const std::bad_alloc&) {
        // The reply is dropped whole; what it held is freed by the failure's reset.
        if (generation == FGeneration && FBusy) Fail(THttpFailure::Memory, KOutOfMemory);
        return;
    }
    if (generation != FGeneration) return;
    if (FReceived != before) {
        if (FReadTimeoutMs > 0 && FBusy) FReadTimer.start(FReadTimeoutMs);
        emit Progress(FReceived);
        if (generation != FGeneration) return;  // a receiver may abandon the post
    }
    if (FBusy && FSocket &&
        (FSocket->State() == TSocket::TState::Closed || FSocket->State() == TSocket::TState::Failed))
        OnStreamEnd();
}

// One receive: body bytes straight into the body, anything else through the reader. False when
// nothing more is to be read now or the stream has ended.
bool THttpClient::ReceiveSome()
{
    qsizetype room = 0;
    if (char* into = FReader.BodyRoom(KReadBlock, &room)) {
        const qint64 n = FSocket->Receive(into, room);
        FReader.BodyReceived(qsizetype(std::max<qint64>(n, 0)));
        if (n <= 0) return false;
        FReceived += n;
        AdviseLargeBody();
        AfterBodyBytes(false);
        return true;
    }
    if (FScratch.size() != KReadBlock) FScratch.resize(KReadBlock);
    const qint64 n = FSocket->Receive(FScratch.data(), FScratch.size());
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
    if (FAction != TAction::Keep || !FHeadHandled) return true;
    const QByteArray& body = FReader.Body();
    const qsizetype fresh = body.size() - FSunk;
    if (fresh == 0 || (!all && fresh < KSinkBlock)) return true;
    if (FSink && !FSinkFailed && !FSink->Write(QByteArrayView(body).sliced(FSunk))) {
        FSinkFailed = true;
        if (!FHoldBody) {
            Fail(THttpFailure::Store, FSink->ErrorText());
            return false;
        }
    }
    FSunk = body.size();
    if (!FHoldBody) {
        FReader.ClearBody();
        FSunk = 0;
    }
    return true;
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
        if (FReader.Failed() || FReader.Done()) return AfterBodyBytes(pos < size);
    }
    AfterBodyBytes(false);
}

// After bytes went to the reader: ends the reply when it is done or has failed.
void THttpClient::AfterBodyBytes(bool stray)
{
    if (FBodyWaitTimer.isActive() && FReader.BytesAfterHead() > 0) FBodyWaitTimer.stop();
    if (FReader.Failed()) return FailReply();
    if (!FeedSink(false)) return;
    if (FReader.Done()) {
        // Bytes beyond the reply make the connection's state unknown.
        FStrayBytes = stray;
        return HandleReplyDone(false);
    }
}

void THttpClient::HandleHead()
{
    const int code = FReader.StatusCode();
    FLocation = WireText(LocationTarget(FReader.Header("Location")), &FLocationLatin1).trimmed();
    StoreCookies();
    const bool redirect = (code >= 300 && code <= 399 && code != 304) || !FLocation.isEmpty();
    const bool waitLimited = (code >= 100 && code <= 199) || code == 304;
    if (redirect && !FLocation.isEmpty()) {
        if (++FRedirects >= KRedirectLimit) return Succeed(QByteArray(), 0);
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
        if (FKeepFailureBody && !waitLimited) return;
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
        if (!FeedSink(true)) return;
        return Succeed(FHoldBody ? FReader.TakeBody() : QByteArray(), FReader.BodyBytes());
    case TAction::Fail: {
        THttpOutcome outcome;
        outcome.Failure = THttpFailure::Status;
        outcome.ErrorText = WireText(FReader.StatusLine());
        if (FKeepFailureBody) outcome.Body = FReader.TakeBody();
        return Finish(std::move(outcome));
    }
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
    FUrlLatin1 = FLocationLatin1;
    FUrl = url;
    StartRequest();
}

// The socket ended: an orderly close goes to the reader, any error ends the post with its number.
void THttpClient::OnStreamEnd()
{
    if (!FBusy || !FSocket) return;
    if (FSocket->State() == TSocket::TState::Failed)
        return Fail(THttpFailure::Socket, FSocket->Error().Text());
    OnClosed();
}

void THttpClient::OnClosed()
{
    if (!FBusy || !FSocket) return;
    const quint64 generation = FGeneration;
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
    const QString after =
        QString::number(double(FExchangeTimeoutMs) / 1000.0, 'g', 12) + QStringLiteral(" s");
    const QString where = FConnectTimer.isActive() ? QStringLiteral(" while connecting") : QString();
    Fail(THttpFailure::Timeout,
         QStringLiteral("Timed out after %1%2; %3 bytes received.").arg(after, where).arg(FReceived));
}

void THttpClient::Finish(THttpOutcome outcome)
{
    if (!FBusy) return;
    if (FReader.HeadComplete() || !FReader.StatusLine().isEmpty()) {
        outcome.StatusCode = FReader.StatusCode();
        outcome.StatusLine = WireText(FReader.StatusLine());
    }
    outcome.Redirects = FRedirects;
    outcome.Received = FReceived;
    FBusy = false;
    FReportPending = true;
    EndExchange();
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
