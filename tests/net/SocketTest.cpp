// The socket layer on real sockets on 127.0.0.1: bytes straight into the caller's buffer, an
// orderly close told apart from a reset, and every failure with its Windows socket number.
#include "net/Socket.h"

#include "net/HostLookup.h"

#include "tests/support/core/LoopbackServer.h"
#include "tests/support/core/RefusedPort.h"
#include "tests/support/core/TestEnv.h"

#include <QSignalSpy>
#include <cerrno>
#include <memory>
#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include "tests/support/core/InChild.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
using TRawSocket = SOCKET;
const TRawSocket KNoSocket = INVALID_SOCKET;
void CloseRaw(TRawSocket s)
{
    ::closesocket(s);
}
TRawSocket OpenRaw(int family)
{
    return ::socket(family, SOCK_STREAM, IPPROTO_TCP);
}
void SetNonBlocking(TRawSocket s)
{
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}
#define WYN_SYS(posix, win) win
#else
using TRawSocket = int;
const TRawSocket KNoSocket = -1;
void CloseRaw(TRawSocket s)
{
    ::close(s);
}
TRawSocket OpenRaw(int family)
{
    return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}
void SetNonBlocking(TRawSocket s)
{
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
}
#define WYN_SYS(posix, win) posix
#endif

using TEnd = TLoopbackReply::TEnd;
using TState = TSocket::TState;

struct TErrorCase {
    int System;
    const char* Text;
};

TEST(SocketError, SystemErrorsGetTheirSocketNumbersAndTexts)
{
    const TErrorCase cases[] = {
        {WYN_SYS(ECONNRESET, WSAECONNRESET), "Socket Error # 10054\r\nConnection reset by peer."},
#ifndef Q_OS_WIN
        {EPIPE, "Socket Error # 10054\r\nConnection reset by peer."},
#endif
        {WYN_SYS(ETIMEDOUT, WSAETIMEDOUT), "Socket Error # 10060\r\nConnection timed out."},
        {WYN_SYS(ECONNREFUSED, WSAECONNREFUSED), "Socket Error # 10061\r\nConnection refused."},
        {WYN_SYS(EHOSTUNREACH, WSAEHOSTUNREACH), "Socket Error # 10065\r\nNo route to host."},
        {WYN_SYS(ENETUNREACH, WSAENETUNREACH), "Socket Error # 10051\r\nNetwork is unreachable."},
        {WYN_SYS(ENETDOWN, WSAENETDOWN), "Socket Error # 10050\r\nNetwork is down."},
        {WYN_SYS(ECONNABORTED, WSAECONNABORTED), "Socket Error # 10053\r\nSoftware caused connection abort."},
        {WYN_SYS(EHOSTDOWN, WSAEHOSTDOWN), "Socket Error # 10064\r\nHost is down."},
        {WYN_SYS(EADDRNOTAVAIL, WSAEADDRNOTAVAIL),
         "Socket Error # 10049\r\nCannot assign requested address."},
        {WYN_SYS(EACCES, WSAEACCES), "Socket Error # 10013\r\nPermission denied."},
        {WYN_SYS(ENOBUFS, WSAENOBUFS), "Socket Error # 10055\r\nNo buffer space available."},
    // Outside the table: the system's own number and text.
#ifdef Q_OS_WIN
        {WSAEDISCON, "Socket Error # 10101\r\nUnknown socket error."},
#else
        {EIO, "Socket Error # 5\r\nInput/output error."},
#endif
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
#ifdef Q_OS_WIN
    if (UnderWine()) GTEST_SKIP() << KWineReadsAResetAsAnEnd;
#endif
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
#ifdef Q_OS_WIN
    // ReadyRead comes once for what waits, and may have come before a spy could see it: the
    // reset has arrived once the server has closed its end.
    ASSERT_TRUE(WaitUntil([&] { return c.Server.OpenConnectionCount() == 0; }));
#else
    QSignalSpy readable(&c.Socket, &TSocket::ReadyRead);
    ASSERT_TRUE(WaitUntil([&] { return readable.count() > 0; }));  // the reset has arrived
#endif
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
        {"RefusedIPv6", QStringLiteral("::1"), 10061},
        // Resolved by the system's resolver (the hosts file), then refused at each address.
        {"RefusedByName", QStringLiteral("localhost"), 10061},
        // A name the system's resolver rejects at once (an empty label), so no query leaves the
        // machine, as one for a name under .invalid would.
        {"HostNotFound", QStringLiteral("no..such..host"), 11001},
        {"HostNotFoundIdn", QStringLiteral("b\u00fccher..example"), 11001},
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

TEST(Socket, ANameGoesThroughTheResolverAndConnects)
{
    TLoopbackReply r;
    r.Bytes = "HTTP/1.0 200 OK\r\n\r\nby name";
    TLoopbackServer server;
    server.Enqueue(r);
    TSocket socket;
    QSignalSpy connected(&socket, &TSocket::Connected);
    socket.ConnectToHost(QStringLiteral("localhost"), server.Port());
    EXPECT_EQ(socket.State(), TState::Resolving);
    socket.Send("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return connected.count() == 1; }));
    QByteArray all;
    char piece[64];
    ASSERT_TRUE(WaitUntil([&] {
        qint64 n;
        while ((n = socket.Receive(piece, sizeof piece)) > 0) all.append(piece, n);
        return n < 0;
    }));
    EXPECT_EQ(all, r.Bytes);
    EXPECT_EQ(socket.State(), TState::Closed);
}

// A stream socket bound to one address; one that never listens refuses connections to it.
struct TBoundSocket {
    TRawSocket Descriptor = KNoSocket;

    TBoundSocket(TSocketAddress address, quint16 port, bool listening)
    {
        address.SetPort(port);
        Descriptor = OpenRaw(address.Family());
        if (Descriptor == KNoSocket) return;
        SetNonBlocking(Descriptor);
        const int on = 1;
        if (address.Family() == AF_INET6)
            ::setsockopt(Descriptor, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on),
                         sizeof on);
        if (::bind(Descriptor, reinterpret_cast<const sockaddr*>(&address.Storage), address.Length) != 0 ||
            (listening && ::listen(Descriptor, 4) != 0)) {
            CloseRaw(Descriptor);
            Descriptor = KNoSocket;
        }
    }
    ~TBoundSocket()
    {
        if (Descriptor != KNoSocket) CloseRaw(Descriptor);
    }
    TBoundSocket(const TBoundSocket&) = delete;
    TBoundSocket& operator=(const TBoundSocket&) = delete;

    quint16 Port() const
    {
        sockaddr_storage name{};
        socklen_t length = sizeof name;
        if (::getsockname(Descriptor, reinterpret_cast<sockaddr*>(&name), &length) != 0) return 0;
        return ntohs(name.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&name)->sin6_port
                                                : reinterpret_cast<const sockaddr_in*>(&name)->sin_port);
    }
};

std::vector<TSocketAddress> Resolve(const QString& name)
{
    std::vector<TSocketAddress> addresses;
    bool resolved = false;
    QObject receiver;
    THostLookup lookup;
    lookup.Start(name, &receiver, [&](const std::vector<TSocketAddress>& found) {
        addresses = found;
        resolved = true;
    });
    if (!WaitUntil([&] { return resolved; })) return {};
    return addresses;
}

// Connects to name where only its last address listens and the ones before it refuse on the same
// port. Empty when the connection reached the listener with the bytes sent; else what went wrong.
std::string ConnectToTheLastAddressOf(const QString& name)
{
    const std::vector<TSocketAddress> addresses = Resolve(name);
    if (addresses.size() < 2) return "the name resolves to " + std::to_string(addresses.size()) + " address";
    std::unique_ptr<TBoundSocket> listener;
    std::vector<std::unique_ptr<TBoundSocket>> refusing;
    for (int attempt = 0; attempt < 20 && refusing.size() + 1 < addresses.size(); ++attempt) {
        // A port free on the last address may be taken on another: then another port.
        refusing.clear();
        listener = std::make_unique<TBoundSocket>(addresses.back(), 0, true);
        if (listener->Descriptor == KNoSocket) return "cannot listen on the name's last address";
        for (std::size_t i = 0; i + 1 < addresses.size(); ++i) {
            auto held = std::make_unique<TBoundSocket>(addresses[i], listener->Port(), false);
            if (held->Descriptor == KNoSocket) break;
            refusing.push_back(std::move(held));
        }
    }
    if (refusing.size() + 1 != addresses.size()) return "no port free on every address of the name";

    TSocket socket;
    QSignalSpy connected(&socket, &TSocket::Connected);
    QSignalSpy failed(&socket, &TSocket::Failed);
    socket.ConnectToHost(name, listener->Port());
    socket.Send("next");
    if (!WaitUntil([&] { return connected.count() + failed.count() > 0; })) return "no outcome";
    if (failed.count() != 0) return "failed: " + socket.Error().Text().toStdString();
    // The connection is the listener's, and the bytes sent reach it.
    TRawSocket accepted = KNoSocket;
    if (!WaitUntil(
            [&] { return (accepted = ::accept(listener->Descriptor, nullptr, nullptr)) != KNoSocket; }))
        return "the listener got no connection";
    SetNonBlocking(accepted);
    QByteArray arrived;
    char piece[16];
    WaitUntil([&] {
        const auto n = ::recv(accepted, piece, sizeof piece, 0);
        if (n > 0) arrived.append(piece, n);
        return arrived.size() >= 4;
    });
    CloseRaw(accepted);
    return arrived == "next" ? std::string() : "the listener received '" + arrived.toStdString() + "'";
}

TEST(Socket, ANameWhoseFirstAddressRefusesConnectsToTheNext)
{
    // localhost where the hosts file names both 127.0.0.1 and ::1 for it.
    if (Resolve(QStringLiteral("localhost")).size() >= 2) {
        EXPECT_EQ(ConnectToTheLastAddressOf(QStringLiteral("localhost")), std::string());
        return;
    }
#ifdef Q_OS_WIN
    GTEST_SKIP() << "localhost has one address here, and no child can be given a hosts file of its own";
#else
    // Elsewhere a name of two loopback addresses, from a hosts file of the test's own that a child
    // sees in place of the system's, in a mount namespace of its own: the machine's file is
    // never touched. That takes root (as CI runs).
    if (::geteuid() != 0)
        GTEST_SKIP() << "localhost has one address here, and only root can give a child a hosts file of "
                        "its own";
    TestEnv env;
    const QString hosts = env.Path(QStringLiteral("hosts"));
    TestEnv::WriteFile(hosts, "127.0.0.1 localhost\n127.0.0.2 wyn-two-addresses\n"
                              "127.0.0.1 wyn-two-addresses\n");
    const QByteArray hostsPath = hosts.toLocal8Bit();
    const std::optional<QByteArray> outcome = InChild(
        [&] {
            return ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   ::mount(hostsPath.constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
        },
        [] {
            return QByteArray::fromStdString(ConnectToTheLastAddressOf(QStringLiteral("wyn-two-addresses")));
        });
    ASSERT_TRUE(outcome.has_value())
        << "the child could not take a mount namespace of its own or did not finish";
    EXPECT_EQ(outcome->toStdString(), std::string());
#endif
}

struct TLiteralCase {
    const char* Host;
    int Family;  // 0: not an address literal
    const char* Address;
    unsigned Scope;
};

TEST(Socket, AddressLiteralsNeedNoResolver)
{
    const TLiteralCase cases[] = {
        {"127.0.0.1", AF_INET, "127.0.0.1", 0},
        {"::1", AF_INET6, "::1", 0},
        {"fe80::1%1", AF_INET6, "fe80::1", 1},
        {"::ffff:127.0.0.1", AF_INET6, "::ffff:127.0.0.1", 0},
        {"[::1]", 0, "", 0},  // brackets belong to the URL, not the address
        {"localhost", 0, "", 0},
        {"no..such..host", 0, "", 0},
        {"", 0, "", 0},
        {"127.0.0.1\xc3\xa9", 0, "", 0},
    };
    for (const TLiteralCase& c : cases) {
        TSocketAddress address;
        const bool literal = ParseAddressLiteral(QString::fromUtf8(c.Host), &address);
        EXPECT_EQ(literal, c.Family != 0) << c.Host;
        if (!literal) continue;
        ASSERT_EQ(address.Family(), c.Family) << c.Host;
        char text[INET6_ADDRSTRLEN] = {};
        if (c.Family == AF_INET) {
            const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address.Storage);
            inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
        } else {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address.Storage);
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            EXPECT_EQ(in6->sin6_scope_id, c.Scope) << c.Host;
        }
        EXPECT_STREQ(text, c.Address) << c.Host;
    }
}

TEST(Socket, ALookupAbortedReplacedOrOutlivedByItsSocketDeliversNothing)
{
    TLoopbackServer server;
    server.Enqueue(TLoopbackReply::NeverAnswer());
    // The outcome of every lookup is delivered from the event loop, so each of these lookups is
    // still pending when the socket gives it up.
    TSocket aborted;
    QSignalSpy abortedSignals(&aborted, &TSocket::Connected);
    QSignalSpy abortedFailed(&aborted, &TSocket::Failed);
    aborted.ConnectToHost(QStringLiteral("localhost"), server.Port());
    aborted.Abort();

    TSocket replaced;
    QSignalSpy replacedConnected(&replaced, &TSocket::Connected);
    QSignalSpy replacedFailed(&replaced, &TSocket::Failed);
    replaced.ConnectToHost(QStringLiteral("no..such..host"), server.Port());
    replaced.ConnectToHost(QStringLiteral("localhost"), server.Port());

    for (int i = 0; i < 8; ++i) {
        auto destroyed = std::make_unique<TSocket>();
        destroyed->ConnectToHost(QString::fromLatin1(i % 2 ? "localhost" : "no..such..host"), server.Port());
    }

    ASSERT_TRUE(
        WaitUntil([&] { return THostLookup::ThreadsRunning() == 0 && replacedConnected.count() == 1; }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(abortedSignals.count() + abortedFailed.count(), 0);
    EXPECT_EQ(aborted.State(), TState::Idle);
    EXPECT_EQ(replacedFailed.count(), 0);
    EXPECT_EQ(replacedConnected.count(), 1);
    EXPECT_EQ(replaced.State(), TState::Connected);
    EXPECT_TRUE(WaitUntil([&] { return server.ConnectionCount() == 1; }));
    EXPECT_EQ(server.ConnectionCount(), 1);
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
