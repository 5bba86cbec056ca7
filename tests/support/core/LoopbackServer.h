#pragma once
// An in-process HTTP server on 127.0.0.1 for the network tests. It records every connection and
// the raw bytes of every request, and answers each request with a scripted reply: any bytes,
// after a delay or dripped a few bytes at a time, then closed, kept open, reset or never sent.
//
//   TLoopbackServer server;
//   server.Enqueue(TLoopbackReply::Http("200 OK", "<r/>"));
//   client.Post(server.Url("/svc?a=1"), body);
//   ... wait for the outcome ...
//   server.Requests()[0].RequestLine() == "POST /svc?a=1 HTTP/1.0"
//
// A request is complete at the empty line after its head, plus Content-Length bytes of body when
// the head names one. Requests on one kept-open connection are answered in turn. Replies come
// from the queue first, then from the responder; with neither, "500 No scripted reply".
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

using THeaderList = QList<QPair<QByteArray, QByteArray>>;

struct TLoopbackReply {
    enum class TEnd {
        Close,     // orderly close once the bytes are out
        KeepOpen,  // the connection waits for the next request
        Reset,     // abortive close (TCP reset) once the bytes are out
    };

    QByteArray Bytes;  // sent exactly as given; may be a partial or broken reply
    TEnd End = TEnd::Close;
    int DelayMs = 0;  // before the first byte
    int DripMs = 0;   // above 0: DripBytes bytes every DripMs milliseconds
    int DripBytes = 1;
    bool Silent = false;  // never answers and never closes: the client waits
    // After Bytes, FillerBytes more made of Filler repeated, written only as fast as the client
    // takes them, so an endless head or a body larger than memory costs the server nothing.
    QByteArray Filler = QByteArray();
    qint64 FillerBytes = 0;

    // "HTTP/1.1 " + status, the headers, Content-Length of body unless a header names it or
    // withLength is false, the empty line and the body.
    static TLoopbackReply Http(const QByteArray& status, const QByteArray& body = QByteArray(),
                               const THeaderList& headers = {}, bool withLength = true);
    static QByteArray HttpBytes(const QByteArray& status, const QByteArray& body = QByteArray(),
                                const THeaderList& headers = {}, bool withLength = true);
    static TLoopbackReply NeverAnswer();
    TLoopbackReply& KeepAlive()
    {
        End = TEnd::KeepOpen;
        return *this;
    }
};

struct TLoopbackRequest {
    int Connection = 0;  // index of the connection in accept order, from 0
    QByteArray Raw;      // head and body as received
    qsizetype HeadSize = 0;

    QByteArray Head() const { return Raw.left(HeadSize); }  // up to and including the empty line
    QByteArray Body() const { return Raw.mid(HeadSize); }
    QByteArray RequestLine() const;
    // The header lines as received, without CR LF, in order.
    QList<QByteArray> HeaderLines() const;
    QList<QByteArray> HeaderNames() const;
    // The value of the first header of that name (letter case ignored); null when absent.
    QByteArray Header(const QByteArray& name) const;
};

class TLoopbackServer : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TLoopbackServer)

public:
    using TResponder = std::function<TLoopbackReply(const TLoopbackRequest&)>;

    // Listens on 127.0.0.1 with a port the system picks.
    explicit TLoopbackServer(QObject* parent = nullptr);
    ~TLoopbackServer() override;

    quint16 Port() const { return FPort; }
    // "http://127.0.0.1:PORT" followed by pathAndQuery.
    QString Url(const QString& pathAndQuery = QStringLiteral("/")) const;

    void Enqueue(const TLoopbackReply& reply);
    void SetResponder(TResponder responder) { FResponder = std::move(responder); }

    int ConnectionCount() const { return int(FConnections.size()); }
    // Connections the client has not closed yet.
    int OpenConnectionCount() const;
    const QList<TLoopbackRequest>& Requests() const { return FRequests; }
    int RequestCount() const { return int(FRequests.size()); }
    // Every byte received on a connection, a request cut short included.
    QByteArray Received(int connection) const;
    // Processes events until count requests have arrived or timeoutMs passes.
    bool WaitForRequests(int count, int timeoutMs = 5000);

    // From now on connection attempts hang in the TCP handshake: the server stops accepting and
    // a filler connection occupies the kernel's one-entry queue. Earlier connections go on.
    void StallConnects();

signals:
    void RequestReceived(int index);

private:
    struct TConnection;

    void OnNewConnection();
    void OnReadyRead(TConnection* connection);
    void TryAnswer(TConnection* connection);
    void Answer(TConnection* connection, const TLoopbackReply& reply);
    void SendNext(TConnection* connection);
    void SendFiller(TConnection* connection);
    void EndReply(TConnection* connection);
    TLoopbackReply NextReply(const TLoopbackRequest& request);

    QTcpServer FServer;
    quint16 FPort = 0;
    std::vector<std::unique_ptr<TConnection>> FConnections;
    QList<TLoopbackRequest> FRequests;
    QList<TLoopbackReply> FQueue;
    TResponder FResponder;
    std::unique_ptr<QTcpSocket> FFiller;
};
