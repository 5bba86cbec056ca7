// The socket layer on real sockets on 127.0.0.1: bytes straight into the caller's buffer, an
// orderly close told apart from a reset, and every failure with its Windows socket number.
#include "net/Socket.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/RefusedPort.h"
#include "tests/support/TestEnv.h"

#include <QSignalSpy>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

using TEnd = TLoopbackReply::TEnd;
using TState = TSocket::TState;

struct TErrorCase {
    int System;
    const char* Text;
};

TEST(SocketError, SystemErrorsGetTheirSocketNumbersAndTexts)
{
    const TErrorCase cases[] = {
        {ECONNRESET, "Socket Error # 10054\r\nConnection reset by peer."},
        {EPIPE, "Socket Error # 10054\r\nConnection reset by peer."},
        {ETIMEDOUT, "Socket Error # 10060\r\nConnection timed out."},
        {ECONNREFUSED, "Socket Error # 10061\r\nConnection refused."},
        {EHOSTUNREACH, "Socket Error # 10065\r\nNo route to host."},
        {ENETUNREACH, "Socket Error # 10051\r\nNetwork is unreachable."},
        {ENETDOWN, "Socket Error # 10050\r\nNetwork is down."},
        {ECONNABORTED, "Socket Error # 10053\r\nSoftware caused connection abort."},
        {EHOSTDOWN, "Socket Error # 10064\r\nHost is down."},
        {EADDRNOTAVAIL, "Socket Error # 10049\r\nCannot assign requested address."},
        {EACCES, "Socket Error # 10013\r\nPermission denied."},
        {ENOBUFS, "Socket Error # 10055\r\nNo buffer space available."},
        // Outside the table: the system's own number and text.
        {EIO, "Socket Error # 5\r\nInput/output error."},
    };
    for (const TErrorCase& c : cases)
        EXPECT_EQ(SocketErrorFromSystem(c.System).Text().toStdString(), c.Text) << c.System;
    EXPECT_EQ(HostNotFoundError().Text().toStdString(), "Socket Error # 11001\r\nHost not found.");
}

// A socket connected to the loopback server, with the request the server answers already sent.
struct TConnected {
    TLoopbackServer Server;
    TSocket Socket;

    explicit TConnected(const TLoopbackReply& reply)
    {
        Server.Enqueue(reply);
        QSignalSpy connected(&Socket, &TSocket::Connected);
        Socket.ConnectToHost(QStringLiteral("127.0.0.1"), Server.Port());
        // Queued before the connection is up: it goes out once it is.
        Socket.Send("GET / HTTP/1.0\r\n\r\n");
        EXPECT_TRUE(WaitUntil([&] { return connected.count() == 1; }));
        EXPECT_EQ(Socket.State(), TState::Connected);
    }

    // Receives in pieces of pieceSize until the stream ends; what arrived, in order.
    QByteArray ReceiveToEnd(qint64 pieceSize = 7)
    {
        QByteArray all;
        QByteArray piece(pieceSize, '\0');
        const bool ended = WaitUntil([&] {
            for (;;) {
                const qint64 n = Socket.Receive(piece.data(), pieceSize);
                if (n < 0) return true;
                if (n == 0) return false;
                all.append(piece.constData(), n);
            }
        });
        EXPECT_TRUE(ended);
        return all;
    }
};

TEST(Socket, AnOrderlyCloseEndsTheStreamAfterEveryByte)
{
    const QByteArray reply = "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(100000, 'b') + "end";
    TLoopbackReply r;
    r.Bytes = reply;
    TConnected c(r);
    EXPECT_EQ(c.ReceiveToEnd(4096), reply);
    EXPECT_EQ(c.Socket.State(), TState::Closed);
    EXPECT_FALSE(c.Socket.Error().IsError());
    EXPECT_EQ(c.Socket.Receive(nullptr, 1), -1);
    EXPECT_EQ(c.Server.Requests().value(0).Raw, QByteArray("GET / HTTP/1.0\r\n\r\n"));
}

TEST(Socket, AResetIsAFailureWith10054AfterTheBytesBeforeIt)
{
    TLoopbackReply r;
    r.Bytes = "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n<cut";
    r.End = TEnd::Reset;
    TConnected c(r);
    EXPECT_EQ(c.ReceiveToEnd(), r.Bytes);
    EXPECT_EQ(c.Socket.State(), TState::Failed);
    EXPECT_EQ(c.Socket.Error().Number, 10054);
    EXPECT_EQ(c.Socket.Error().Description, QStringLiteral("Connection reset by peer."));
}

TEST(Socket, SendingToAPeerThatResetFailsWith10054)
{
    TLoopbackReply r;
    r.End = TEnd::Reset;
    TConnected c(r);
    QSignalSpy readable(&c.Socket, &TSocket::ReadyRead);
    ASSERT_TRUE(WaitUntil([&] { return readable.count() > 0; }));  // the reset has arrived
    QSignalSpy failed(&c.Socket, &TSocket::Failed);
    c.Socket.Send(QByteArray(64 * 1024, 's'));
    ASSERT_TRUE(WaitUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(c.Socket.State(), TState::Failed);
    EXPECT_EQ(c.Socket.Error().Number, 10054);
}

struct TConnectCase {
    const char* Name;
    QString Host;
    int Number;
};

TEST(Socket, AFailedConnectCarriesItsNumber)
{
    const TRefusedPort refused;
    const quint16 closedPort = refused.Port();
    const TConnectCase cases[] = {
        {"Refused", QStringLiteral("127.0.0.1"), 10061},
        // A name the resolver rejects at once, so no query leaves the machine.
        {"HostNotFound", QStringLiteral("no..such..host"), 11001},
    };
    for (const TConnectCase& c : cases) {
        TSocket socket;
        QSignalSpy failed(&socket, &TSocket::Failed);
        QSignalSpy connected(&socket, &TSocket::Connected);
        socket.ConnectToHost(c.Host, closedPort);
        ASSERT_TRUE(WaitUntil([&] { return failed.count() == 1; })) << c.Name;
        EXPECT_EQ(connected.count(), 0) << c.Name;
        EXPECT_EQ(socket.State(), TState::Failed) << c.Name;
        EXPECT_EQ(socket.Error().Number, c.Number) << c.Name;
    }
}

TEST(Socket, AbortClosesAtOnceAndSignalsNothing)
{
    TLoopbackReply r = TLoopbackReply::NeverAnswer();
    TConnected c(r);
    ASSERT_TRUE(c.Server.WaitForRequests(1));
    QSignalSpy readable(&c.Socket, &TSocket::ReadyRead);
    QSignalSpy failed(&c.Socket, &TSocket::Failed);
    c.Socket.Abort();
    EXPECT_EQ(c.Socket.State(), TState::Idle);
    EXPECT_TRUE(WaitUntil([&] { return c.Server.OpenConnectionCount() == 0; }));
    EXPECT_EQ(readable.count() + failed.count(), 0);
}

}  // namespace
