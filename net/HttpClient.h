#pragma once
// The post's HTTP/1.0 client: one POST with its redirects, driven by the event loop of the thread
// it lives on (no threads of its own, no blocking waits), so the window stays usable and the wait
// can be abandoned at any stage. The bytes on the wire come from HttpMessage, the reply is read
// by THttpReplyReader; this class only moves bytes and turns stream events into the outcome.
// https targets run over TTlsStream, and requests go through a proxy when the connection options
// choose one; with the options empty, every plain request's bytes are as they always were.
#include "net/ConnectionOptions.h"
#include "net/CookieJar.h"
#include "net/HttpMessage.h"
#include "net/HttpUrl.h"
#include "net/Proxy.h"
#include "net/TlsStream.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>

class TSocket;
class TStream;

// What ended a failed post; the text for the user is THttpOutcome::ErrorText.
enum class THttpFailure {
    None,    // success
    Url,     // the target or a redirect's Location cannot be posted to
    Socket,  // name resolution, connect, send or receive failed
    ConnectTimeout,
    ReadTimeout,
    Timeout,  // the bound on the whole exchange passed
    Closed,   // the server closed before the reply's head was complete
    Reply,    // a malformed reply: a line or the head too long, a bad chunk size or framing
    Memory,   // the reply did not fit in memory
    Store,    // the body sink refused the body; the text is the sink's
    Status,   // a status that is not a success; the text is the status line
    Tls,      // the TLS connection failed: the handshake, the server's certificate, a trusted file or
              // the client certificate (THttpOutcome's TLS fields say more)
    Proxy,    // the proxy cannot be used, cannot be reached, refused, or could not reach the server
};

struct THttpOutcome {
    bool Success = false;
    THttpFailure Failure = THttpFailure::None;
    QString ErrorText;    // the text for the error box; may be empty on failure (an empty host)
    int StatusCode = 0;   // of the last reply read; 0 when none was, -1 when not a number
    QString StatusLine;   // of the last reply read, as received
    QByteArray Body;      // the reply body on success when held (empty after the redirect limit), or
                          // of a failing status when the client keeps failure bodies
    qint64 BodySize = 0;  // of the reply body on success, held or not
    qint64 Received = 0;  // bytes received from the network in this post (all replies, heads included)
    int Redirects = 0;    // redirect replies seen
    // Of a TLS failure: the server's certificate when one arrived (null otherwise), whether
    // trusting it for TlsHost and TlsPort (a TTlsPin of its fingerprint) would let the post
    // through, and the server, as a TTlsPin names it (an IPv6 literal without brackets).
    TTlsCertificate PeerCertificate;
    bool CertificateCanBePinned = false;
    QString TlsHost;
    quint16 TlsPort = 0;
};
Q_DECLARE_METATYPE(THttpOutcome)

// Where the body of the reply a post keeps goes as it arrives (a redirect's or an error's body
// never does), in order, in pieces of any size.
class THttpBodySink {
public:
    virtual ~THttpBodySink() = default;
    // False when the bytes could not be stored; the sink is then given no more.
    virtual bool Write(QByteArrayView bytes) = 0;
    virtual QString ErrorText() const = 0;
};

class THttpClient : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(THttpClient)

public:
    static constexpr int KDefaultConnectTimeoutMs = 120000;
    static constexpr int KDefaultBodyWaitMs = 5000;
    static constexpr int KRedirectLimit = 15;  // redirect replies; the last one is not followed

    explicit THttpClient(QObject* parent = nullptr);
    ~THttpClient() override;

    // Starts a POST of body to url. Finished follows exactly once, always from the event loop
    // (never from inside Post), unless Abort or another Post comes first. A post still running
    // is abandoned silently. The URL goes on the wire as the bytes its file holds: urlLatin1
    // when that file was read one byte per character (see HttpUrlBytes).
    void Post(const QString& url, const QByteArray& body, bool urlLatin1 = false);
    // Abandons the post at any stage and closes its connection. Finished is not emitted for it.
    void Abort();
    // The body of the kept reply goes to sink as it arrives (null: nowhere). Set before Post.
    void SetBodySink(THttpBodySink* sink) { FSink = sink; }
    // Whether the outcome holds the body too (the default). Without it, and with a sink, the
    // body is only ever in memory one receive block at a time; a sink that fails then ends the
    // post with its error, since the body has nowhere else to go.
    void SetHoldBody(bool hold) { FHoldBody = hold; }
    // When the body is held: at most its first bytes (-1, the default: all of it). The sink still
    // gets every byte and BodySize counts them; a sink that fails once the held part is full ends
    // the post with its error.
    void SetHoldLimit(qint64 bytes) { FHoldLimit = bytes; }
    // From Post until Finished has been emitted (or Abort).
    bool Busy() const { return FPhase != TPhase::Idle; }

    // What the user opts into for the connections: trusted files, pins and client certificates
    // for https, and a proxy. Set before Post; the default (empty) connects straight to the host
    // with the system's trust store.
    void SetConnectionOptions(const TConnectionOptions& options) { FOptions = options; }
    const TConnectionOptions& ConnectionOptions() const { return FOptions; }

    // Bounds each connection's way to where the request can be sent: name resolution, TCP
    // connect, the proxy's tunnel for https and the TLS handshake, together; "Connect timed out."
    // when it passes while connecting, a text naming the tunnel or the handshake otherwise. So a
    // server or proxy that stalls the handshake cannot hold a post that sets no exchange bound.
    void SetConnectTimeout(int ms) { FConnectTimeoutMs = ms; }
    int ConnectTimeout() const { return FConnectTimeoutMs; }
    // How long a redirect, 1xx or 304 body may take to begin before it is given up.
    void SetBodyWaitTimeout(int ms) { FBodyWaitMs = ms; }
    int BodyWaitTimeout() const { return FBodyWaitMs; }
    // Longest silence while a reply is awaited, "Read timed out." when it passes; 0, the default,
    // waits without limit.
    void SetReadTimeout(int ms) { FReadTimeoutMs = ms; }
    int ReadTimeout() const { return FReadTimeoutMs; }
    // Bound on the whole post, from Post to the outcome (connects, redirects and every byte of the
    // replies), so a server that keeps sending or never closes cannot hold it forever; past it
    // the post fails with a text that says how far it got. 0, the default, sets no bound.
    void SetExchangeTimeout(int ms) { FExchangeTimeoutMs = ms; }
    int ExchangeTimeout() const { return FExchangeTimeoutMs; }
    // Whether the body of a reply whose status fails the post is read into THttpOutcome::Body
    // (by the same rules as a success's) instead of being dropped; off by default. The bodies of
    // 1xx and 304 replies, which carry none, are dropped either way.
    void SetKeepFailureBody(bool keep) { FKeepFailureBody = keep; }
    bool KeepFailureBody() const { return FKeepFailureBody; }
    // The slot's own header lines, checked by CheckRequestHeaders, for every request of the post,
    // redirects included; their Authorization and Cookie go only to the first host and port, as
    // the URL's credentials do. Set before Post.
    void SetExtraHeaders(const QList<QByteArray>& lines) { FExtraHeaders = lines; }
    const QList<QByteArray>& ExtraHeaders() const { return FExtraHeaders; }

signals:
    void Finished(const THttpOutcome& outcome);
    // Bytes received from the network in this post so far (all replies, heads included).
    void Progress(qint64 bytesReceived);

private:
    // Where the post is. EnterPhase alone changes it, and which timers run follows from it alone.
    enum class TPhase {
        Idle,  // no post
        // Before a connection: the proxy is chosen and the TLS context loaded (which may ask for a
        // client key's passphrase); only the exchange bound runs.
        Preparing,
        Connecting,            // name resolution and TCP connect, to the host or the proxy
        Tunnelling,            // CONNECT sent to the proxy, its answer not yet complete
        Handshaking,           // the TLS handshake with the host, directly or through the tunnel
        ReadingHead,           // the request is with the socket, which sends it as the peer takes it
        ReadingBody,           // the body of the reply the post keeps, to the sink and the outcome
        AwaitingFailureBody,   // a 1xx or 304 fails the post; a body, dropped, has not begun
        ReadingFailureBody,    // the body of a reply whose status fails the post, kept only when asked
        AwaitingRedirectBody,  // a redirect's body, dropped, has not begun
        Redirecting,           // a redirect's body, dropped; its end sends the next request
        Reporting,             // ended; Finished is queued
    };

    static unsigned TimersOf(TPhase phase);
    // Sets the phase, starts and stops the timers by it, and on leaving the exchange closes the
    // connection and drops the reply and the request body.
    void EnterPhase(TPhase next);
    bool Exchanging() const { return FPhase != TPhase::Idle && FPhase != TPhase::Reporting; }
    // Bytes arrived: the silence the read timeout bounds starts again.
    void Heard();

    struct TRoute {
        TProxy Proxy;         // null: straight to the host
        bool Tunnel = false;  // through the proxy by CONNECT (https); else in absolute form
    };

    void StartRequest();
    bool PrepareTls();
    std::shared_ptr<TTlsContext> TlsContextFor(const THttpUrl& url);
    const TClientCertificate* ClientCertificateFor(const THttpUrl& url) const;
    void OpenConnection();
    void OnConnected();
    void SendConnect();
    bool ReceiveTunnelReply();
    void TunnelAnswered(bool stray);
    void StartHandshake();
    void SendRequest();
    bool ProxiedPlain() const { return !FRoute.Proxy.IsNull() && !FRoute.Tunnel; }
    bool HandleProxyHead();
    void RetryWithProxyCredentials();
    bool TakeProxyCredentials();
    QByteArray ProxyAuthorizationFor(const TProxy& proxy) const;
    bool IsTinyproxyRefusal() const;
    QString TargetText() const;
    QString ProxyStatusText() const;
    void ReadAvailable();
    bool ReceiveSome();
    void ProcessBytes(const char* data, qsizetype size);
    void AfterBodyBytes(bool stray);
    void AdviseLargeBody();
    bool FeedSink(bool all);
    void HandleHead();
    // The reply is done; connectionUnknown when its body was given up or bytes came after it.
    void HandleReplyDone(bool connectionUnknown);
    void FollowRedirect(bool connectionUnknown);
    void OnStreamEnd();
    void OnClosed();
    void StoreCookies();
    QByteArray CookieHeader() const;
    bool SameEndpoint(const THttpUrl& a, const THttpUrl& b) const;
    void DropSocket();
    void Succeed(const QByteArray& body, qint64 size);
    void Fail(THttpFailure failure, const QString& error);
    void FailReply();
    void FailTimedOut();
    void FailConnectTimedOut();
    void FailStream();
    bool IsClientCertificatePage() const;
    // Ends the running post with outcome; nothing once it has ended or was abandoned.
    void Finish(THttpOutcome outcome);
    void Report(THttpOutcome outcome);

    TPhase FPhase = TPhase::Idle;
    // Set in every phase of the exchange from Connecting on; kept for the next request only when
    // the last reply let its connection carry it. A TSocket, or a TTlsStream over one.
    TStream* FStream = nullptr;
    THttpUrl FConnectedTo;  // endpoint of FStream
    TRoute FConnectedRoute;
    TConnectionOptions FOptions;
    TRoute FRoute;  // of FUrl
    // The post's TLS contexts, one per client certificate (and one without), so that the
    // connections of a post read the files and ask for a passphrase once; dropped with the post.
    std::map<int, std::shared_ptr<TTlsContext>> FTlsContexts;
    // The proxy credentials of the post, once a proxy asked for them, and for which proxy.
    QString FProxyAuthorizationFor;
    QByteArray FProxyAuthorization;
    QString FProxyAskedFor;                // the proxy whose credentials were taken in this post
    bool FProxyAuthorizationSent = false;  // with the last request to the proxy
    bool FCertificatePage = false;         // the reply may be nginx's page for a missing client certificate
    THttpUrl FFirstUrl;
    bool FFirstUrlLatin1 = false;
    THttpUrl FUrl;
    QString FUrlText;
    bool FUrlLatin1 = false;  // FUrlText came from bytes read one byte per character
    QByteArray FRequestBody;
    bool FPostMethod = true;
    bool FCredentialsSent = false;
    THttpReplyReader FReader;
    QString FLocation;
    bool FLocationLatin1 = false;
    int FRedirects = 0;
    TCookieJar FCookies;
    qint64 FReceived = 0;
    QByteArray FScratch;
    THttpBodySink* FSink = nullptr;
    bool FHoldBody = true;
    qint64 FHoldLimit = -1;
    QByteArray FHeld;  // the held part, once the body went beyond the hold limit
    bool FHeldFull = false;
    bool FSinkFailed = false;
    qsizetype FSunk = 0;                 // of the reader's body, what went to the sink
    const char* FAdvisedBody = nullptr;  // the body buffer last advised for huge pages
    QTimer FConnectTimer;
    QTimer FBodyWaitTimer;
    QTimer FReadTimer;
    QTimer FExchangeTimer;
    int FConnectTimeoutMs = KDefaultConnectTimeoutMs;
    int FBodyWaitMs = KDefaultBodyWaitMs;
    int FReadTimeoutMs = 0;
    int FExchangeTimeoutMs = 0;
    bool FKeepFailureBody = false;
    QList<QByteArray> FExtraHeaders;
    // Counts posts. The phase says where a post is, not which one: code that calls out (the sink,
    // and Progress, whose receivers may abandon the post and start another) and the queued report
    // compare it to know that their post is still the one running.
    quint64 FGeneration = 0;
};
