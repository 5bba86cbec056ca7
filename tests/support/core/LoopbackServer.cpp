#include "tests/support/core/LoopbackServer.h"

#include "tests/support/core/TestEnv.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

struct TLoopbackServer::TConnection {
    int Index = 0;
    QPointer<QTcpSocket> Socket;
    QByteArray All;
    QByteArray Pending;  // received bytes not yet taken as a request
    bool Answering = false;
    bool Open = true;
    TLoopbackReply Reply;
    qsizetype Sent = 0;
    qint64 FillerSent = -1;  // -1 while no filler is being written
    QByteArray FillerBlock;  // whole patterns of the filler being written, made once per reply
    QTimer Timer;            // delay before the reply, then the drip
};

namespace {

constexpr qint64 KFillerBlock = 256 * 1024;

const QByteArray KHeadEnd = "\r\n\r\n";

QByteArray HeaderValue(const QByteArray& head, const QByteArray& name)
{
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

}  // namespace

TLoopbackReply TLoopbackReply::Http(const QByteArray& status, const QByteArray& body,
                                    const THeaderList& headers, bool withLength)
{
    TLoopbackReply reply;
    reply.Bytes = HttpBytes(status, body, headers, withLength);
    return reply;
}

QByteArray TLoopbackReply::HttpBytes(const QByteArray& status, const QByteArray& body,
                                     const THeaderList& headers, bool withLength)
{
    QByteArray bytes = "HTTP/1.1 " + status + "\r\n";
    bool lengthNamed = false;
    for (const auto& [name, value] : headers) {
        bytes += name + ": " + value + "\r\n";
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) lengthNamed = true;
    }
    if (withLength && !lengthNamed) bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    bytes += "\r\n";
    bytes += body;
    return bytes;
}

TLoopbackReply TLoopbackReply::NeverAnswer()
{
    TLoopbackReply reply;
    reply.Silent = true;
    return reply;
}

QByteArray TLoopbackRequest::RequestLine() const
{
    const qsizetype end = Raw.indexOf("\r\n");
    return end < 0 ? Raw : Raw.left(end);
}

QList<QByteArray> TLoopbackRequest::HeaderLines() const
{
    QList<QByteArray> lines = Head().split('\n');
    QList<QByteArray> result;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        if (!line.isEmpty()) result.append(line);
    }
    return result;
}

QList<QByteArray> TLoopbackRequest::HeaderNames() const
{
    QList<QByteArray> names;
    for (const QByteArray& line : HeaderLines()) names.append(line.left(line.indexOf(':')));
    return names;
}

QByteArray TLoopbackRequest::Header(const QByteArray& name) const
{
    return HeaderValue(Head(), name);
}

TLoopbackServer::TLoopbackServer(QObject* parent) : QObject(parent)
{
    connect(&FServer, &QTcpServer::newConnection, this, &TLoopbackServer::OnNewConnection);
    if (!FServer.listen(QHostAddress::LocalHost, 0))
        qFatal("loopback server cannot listen: %s", qPrintable(FServer.errorString()));
    FPort = FServer.serverPort();
}

TLoopbackServer::~TLoopbackServer()
{
    for (auto& connection : FConnections) {
        connection->Timer.stop();
        if (connection->Socket) connection->Socket->disconnect(this);
    }
}

QString TLoopbackServer::Url(const QString& pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(FPort) + pathAndQuery;
}

void TLoopbackServer::Enqueue(const TLoopbackReply& reply)
{
    FQueue.append(reply);
}

int TLoopbackServer::OpenConnectionCount() const
{
    int open = 0;
    for (const auto& connection : FConnections)
        if (connection->Open) ++open;
    return open;
}

QByteArray TLoopbackServer::Received(int connection) const
{
    if (connection < 0 || connection >= int(FConnections.size())) return QByteArray();
    return FConnections[size_t(connection)]->All;
}

bool TLoopbackServer::WaitForRequests(int count, int timeoutMs)
{
    return WaitUntil([&] { return RequestCount() >= count; }, timeoutMs);
}

void TLoopbackServer::StallConnects()
{
    FServer.close();
    FServer.setListenBacklogSize(0);
    if (!FServer.listen(QHostAddress::LocalHost, FPort))
        qFatal("loopback server cannot listen again: %s", qPrintable(FServer.errorString()));
    FServer.pauseAccepting();
    FFiller = std::make_unique<QTcpSocket>();
    FFiller->connectToHost(QHostAddress::LocalHost, FPort);
    WaitUntil([&] { return FFiller->state() == QAbstractSocket::ConnectedState; }, 5000);
}

void TLoopbackServer::OnNewConnection()
{
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
        auto connection = std::make_unique<TConnection>();
        TConnection* c = connection.get();
        c->Index = int(FConnections.size());
        c->Socket = socket;
        c->Timer.setSingleShot(true);
        connect(&c->Timer, &QTimer::timeout, this, [this, c] { SendNext(c); });
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { OnReadyRead(c); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, c] {
            if (c->FillerSent >= 0) SendFiller(c);
        });
        connect(socket, &QTcpSocket::disconnected, this, [c] {
            c->Open = false;
            c->Timer.stop();
            if (c->Socket) c->Socket->deleteLater();
        });
        FConnections.push_back(std::move(connection));
    }
}

void TLoopbackServer::OnReadyRead(TConnection* connection)
{
    const QByteArray bytes = connection->Socket->readAll();
    connection->All += bytes;
    connection->Pending += bytes;
    TryAnswer(connection);
}

void TLoopbackServer::TryAnswer(TConnection* connection)
{
    if (connection->Answering || !connection->Socket) return;
    const qsizetype headEnd = connection->Pending.indexOf(KHeadEnd);
    if (headEnd < 0) return;
    const qsizetype headSize = headEnd + KHeadEnd.size();
    const QByteArray length = HeaderValue(connection->Pending.left(headSize), "Content-Length");
    const qsizetype total = headSize + (length.isNull() ? 0 : length.toLongLong());
    if (connection->Pending.size() < total) return;

    TLoopbackRequest request;
    request.Connection = connection->Index;
    request.Raw = connection->Pending.left(total);
    request.HeadSize = headSize;
    connection->Pending.remove(0, total);
    FRequests.append(request);
    const int index = int(FRequests.size()) - 1;
    Answer(connection, NextReply(request));
    emit RequestReceived(index);
}

TLoopbackReply TLoopbackServer::NextReply(const TLoopbackRequest& request)
{
    if (!FQueue.isEmpty()) return FQueue.takeFirst();
    if (FResponder) return FResponder(request);
    return TLoopbackReply::Http("500 No scripted reply");
}

void TLoopbackServer::Answer(TConnection* connection, const TLoopbackReply& reply)
{
    connection->Answering = true;
    connection->Reply = reply;
    connection->Sent = 0;
    if (reply.Silent) return;
    if (reply.DelayMs > 0)
        connection->Timer.start(reply.DelayMs);
    else
        SendNext(connection);
}

void TLoopbackServer::SendNext(TConnection* connection)
{
    QTcpSocket* socket = connection->Socket;
    if (!socket || !connection->Open) return;
    const TLoopbackReply& reply = connection->Reply;
    const qsizetype remaining = reply.Bytes.size() - connection->Sent;
    const qsizetype piece =
        reply.DripMs > 0 ? std::min<qsizetype>(std::max(reply.DripBytes, 1), remaining) : remaining;
    if (piece > 0) {
        socket->write(reply.Bytes.constData() + connection->Sent, piece);
        socket->flush();
        connection->Sent += piece;
    }
    if (connection->Sent < reply.Bytes.size()) {
        connection->Timer.start(reply.DripMs);
        return;
    }
    if (reply.FillerBytes > 0 && !reply.Filler.isEmpty()) {
        // A block of whole patterns, and never more than a few blocks waiting in the socket.
        connection->FillerSent = 0;
        connection->FillerBlock =
            reply.Filler.repeated(std::max<qsizetype>(1, KFillerBlock / reply.Filler.size()));
        return SendFiller(connection);
    }
    EndReply(connection);
}

void TLoopbackServer::SendFiller(TConnection* connection)
{
    QTcpSocket* socket = connection->Socket;
    if (!socket || !connection->Open) return;
    const TLoopbackReply& reply = connection->Reply;
    const QByteArray& block = connection->FillerBlock;
    while (connection->FillerSent < reply.FillerBytes && socket->bytesToWrite() < 4 * KFillerBlock) {
        const qint64 n = std::min<qint64>(block.size(), reply.FillerBytes - connection->FillerSent);
        socket->write(block.constData(), n);
        connection->FillerSent += n;
    }
    if (connection->FillerSent < reply.FillerBytes) return;  // bytesWritten brings the next
    connection->FillerSent = -1;
    connection->FillerBlock.clear();
    EndReply(connection);
}

void TLoopbackServer::EndReply(TConnection* connection)
{
    QTcpSocket* socket = connection->Socket;
    switch (connection->Reply.End) {
    case TLoopbackReply::TEnd::Close:
        socket->disconnectFromHost();
        break;
    case TLoopbackReply::TEnd::Reset: {
        // Linger 0 turns the close into a reset.
#ifdef Q_OS_WIN
        const linger off = {1, 0};
        ::setsockopt(SOCKET(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                     reinterpret_cast<const char*>(&off), sizeof off);
#else
        const linger off = {1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &off, sizeof off);
#endif
    }
        socket->abort();
        connection->Open = false;
        break;
    case TLoopbackReply::TEnd::KeepOpen:
        connection->Answering = false;
        TryAnswer(connection);
        break;
    }
}
