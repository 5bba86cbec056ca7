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

// The timers a phase runs.
enum : unsigned {
    KConnectTimer = 1,   // name resolution plus TCP connect
    KBodyWaitTimer = 2,  // for a body that may never come to begin
    KReadTimer = 4,      // the longest silence while a reply is awaited
    KExchangeTimer = 8,  // the whole post, every redirect included
};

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

unsigned THttpClient::TimersOf(TPhase phase)
{
    switch (phase) {
    case TPhase::Idle:
    case TPhase::Reporting:
        return 0;
    case TPhase::Connecting:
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
    if (FSocket && FSocket->State() == TSocket::TState::Connected && SameEndpoint(FConnectedTo, FUrl))
        return SendRequest();
    OpenConnection();
}

void THttpClient::OpenConnection()
{
    DropSocket();
    FSocket = new TSocket(this);
    FConnectedTo = FUrl;
    connect(FSocket, &TSocket::Connected, this, &THttpClient::SendRequest);
    connect(FSocket, &TSocket::ReadyRead, this, &THttpClient::ReadAvailable);
    connect(FSocket, &TSocket::Failed, this, &THttpClient::OnStreamEnd);
    EnterPhase(TPhase::Connecting);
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
    head.Extra = ownCredentials ? FExtraHeaders : HeadersForAnotherHost(FExtraHeaders);
    if (FPostMethod) head.ContentLength = FRequestBody.size();
    if (FRedirects > 0) head.Cookie = CookieHeader();

    FReader.Reset();
    FLocation.clear();
    FSunk = 0;
    FHeld = QByteArray();
    FHeldFull = false;
    EnterPhase(TPhase::ReadingHead);
    FSocket->Send(BuildRequestHead(head));
    // A send that fails at once has ended the post.
    if (Exchanging() && FPostMethod && !FRequestBody.isEmpty()) FSocket->Send(FRequestBody);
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
    if (Exchanging() &&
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
            if (!Exchanging()) return;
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
    if (!FKeepFailureBody || waitLimited) FReader.DropBody();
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
        if (FKeepFailureBody) outcome.Body = FReader.TakeBody();
        return Finish(std::move(outcome));
    }
    case TPhase::AwaitingRedirectBody:
    case TPhase::Redirecting:
        return FollowRedirect(connectionUnknown);
    case TPhase::Idle:
    case TPhase::Connecting:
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

// The socket ended: an orderly close goes to the reader, any error ends the post with its number.
void THttpClient::OnStreamEnd()
{
    if (!Exchanging()) return;
    if (FSocket->State() == TSocket::TState::Failed)
        return Fail(THttpFailure::Socket, FSocket->Error().Text());
    OnClosed();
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
    const QString after =
        QString::number(double(FExchangeTimeoutMs) / 1000.0, 'g', 12) + QStringLiteral(" s");
    const QString where = FPhase == TPhase::Connecting ? QStringLiteral(" while connecting") : QString();
    Fail(THttpFailure::Timeout,
         QStringLiteral("Timed out after %1%2; %3 bytes received.").arg(after, where).arg(FReceived));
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
