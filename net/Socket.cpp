#include "net/Socket.h"

#include <QSocketNotifier>
#include <cstring>

#ifdef Q_OS_WIN
#include <QPointer>
#include <QWinEventNotifier>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

struct TErrorEntry {
    int Number;  // the Windows socket error number the texts show
    int System;  // the system's own number for it
    const char* Description;
};

#ifdef Q_OS_WIN
// Only one of the two names survives expansion, so the other platform's constant need not exist
// where this is built.
#define WYN_SYS(posix, win) win
#else
#define WYN_SYS(posix, win) posix
#endif

const TErrorEntry KErrors[] = {
    {10013, WYN_SYS(EACCES, WSAEACCES), "Permission denied."},
    {10022, WYN_SYS(EINVAL, WSAEINVAL), "Invalid argument."},
    {10024, WYN_SYS(EMFILE, WSAEMFILE), "Too many open files."},
    {10047, WYN_SYS(EAFNOSUPPORT, WSAEAFNOSUPPORT), "Address family not supported by protocol family."},
    {10048, WYN_SYS(EADDRINUSE, WSAEADDRINUSE), "Address already in use."},
    {10049, WYN_SYS(EADDRNOTAVAIL, WSAEADDRNOTAVAIL), "Cannot assign requested address."},
    {10050, WYN_SYS(ENETDOWN, WSAENETDOWN), "Network is down."},
    {10051, WYN_SYS(ENETUNREACH, WSAENETUNREACH), "Network is unreachable."},
    {10052, WYN_SYS(ENETRESET, WSAENETRESET), "Net dropped connection or reset."},
    {10053, WYN_SYS(ECONNABORTED, WSAECONNABORTED), "Software caused connection abort."},
    {10054, WYN_SYS(ECONNRESET, WSAECONNRESET), "Connection reset by peer."},
    // Linux answers a send after the peer's reset with EPIPE once ECONNRESET has been reported.
    {10054, WYN_SYS(EPIPE, WSAECONNRESET), "Connection reset by peer."},
    {10055, WYN_SYS(ENOBUFS, WSAENOBUFS), "No buffer space available."},
    {10056, WYN_SYS(EISCONN, WSAEISCONN), "Socket is already connected."},
    {10057, WYN_SYS(ENOTCONN, WSAENOTCONN), "Socket is not connected."},
    {10058, WYN_SYS(ESHUTDOWN, WSAESHUTDOWN), "Cannot send after socket shutdown."},
    {10060, WYN_SYS(ETIMEDOUT, WSAETIMEDOUT), "Connection timed out."},
    {10061, WYN_SYS(ECONNREFUSED, WSAECONNREFUSED), "Connection refused."},
    {10064, WYN_SYS(EHOSTDOWN, WSAEHOSTDOWN), "Host is down."},
    {10065, WYN_SYS(EHOSTUNREACH, WSAEHOSTUNREACH), "No route to host."},
};

#undef WYN_SYS

#ifdef Q_OS_WIN
using TSocketHandle = SOCKET;
int LastError()
{
    return WSAGetLastError();
}
bool WouldBlock(int error)
{
    return error == WSAEWOULDBLOCK;
}
bool InProgress(int error)
{
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}
bool Interrupted(int error)
{
    return error == WSAEINTR;
}
void CloseHandle(qintptr handle)
{
    ::closesocket(TSocketHandle(handle));
}
void DisableNagle(qintptr handle)
{
    const BOOL on = TRUE;
    ::setsockopt(TSocketHandle(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

qintptr OpenStream(int family)
{
    if (!StartWinsock()) return -1;
    // Not inherited by child processes, as CLOEXEC elsewhere.
    const SOCKET s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return -1;
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    return qintptr(s);
}

long long SendSome(qintptr handle, const char* data, qsizetype size)
{
    // Winsock takes the length as an int, so a larger size is capped at 1073741824 bytes. The
    // caller's loop sends the rest.
    return ::send(TSocketHandle(handle), data, int(std::min<qsizetype>(size, 1 << 30)), 0);
}

long long ReceiveSome(qintptr handle, char* data, qint64 max)
{
    return ::recv(TSocketHandle(handle), data, int(std::min<qint64>(max, 1 << 30)), 0);
}
#else
using TSocketHandle = int;
int LastError()
{
    return errno;
}
bool WouldBlock(int error)
{
#if EAGAIN == EWOULDBLOCK
    return error == EAGAIN;
#else
    return error == EAGAIN || error == EWOULDBLOCK;
#endif
}
bool InProgress(int error)
{
    return error == EINPROGRESS;
}
bool Interrupted(int error)
{
    return error == EINTR;
}
void CloseHandle(qintptr handle)
{
    ::close(int(handle));
}
void DisableNagle(qintptr handle)
{
    const int on = 1;
    ::setsockopt(int(handle), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

qintptr OpenStream(int family)
{
#ifdef SOCK_NONBLOCK
    // Setting both flags at creation leaves no moment in which another thread could start a
    // program that inherits the descriptor.
    return ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
#else
    const int s = ::socket(family, SOCK_STREAM, 0);
    if (s < 0) return -1;
    ::fcntl(s, F_SETFD, FD_CLOEXEC);
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
#ifdef SO_NOSIGPIPE
    // Where this option exists it is set once on the socket, so sending to a peer that has gone
    // returns an error instead of raising SIGPIPE.
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return s;
#endif
}

long long SendSome(qintptr handle, const char* data, qsizetype size)
{
#ifdef MSG_NOSIGNAL
    // A peer that has gone must not kill the process with SIGPIPE.
    return ::send(int(handle), data, size_t(size), MSG_NOSIGNAL);
#else
    return ::send(int(handle), data, size_t(size), 0);
#endif
}

long long ReceiveSome(qintptr handle, char* data, qint64 max)
{
    return ::recv(int(handle), data, size_t(max), 0);
}
#endif

// Gives the outcome of a connect that finished in the background, 0 for success. Reading SO_ERROR
// also clears it, so the caller has to keep the returned value.
int PendingConnectError(qintptr handle)
{
    int error = 0;
#ifdef Q_OS_WIN
    int length = sizeof error;
    ::getsockopt(TSocketHandle(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
#else
    socklen_t length = sizeof error;
    if (::getsockopt(int(handle), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
#endif
    return error;
}

}  // namespace

QString TSocketError::Text() const
{
    if (Tls) return Description;
    return QStringLiteral("Socket Error # ") + QString::number(Number) + QStringLiteral("\r\n") + Description;
}

TSocketError SocketErrorFromSystem(int systemError)
{
    for (const TErrorEntry& entry : KErrors)
        if (entry.System == systemError) return {entry.Number, QString::fromLatin1(entry.Description)};
#ifdef Q_OS_WIN
    return {systemError, QStringLiteral("Unknown socket error.")};
#else
    QString description = QString::fromLocal8Bit(std::strerror(systemError));
    if (!description.endsWith(u'.')) description += u'.';
    return {systemError, description};
#endif
}

// Made by hand because no socket call failed: it is used when there is no address to try.
TSocketError HostNotFoundError()
{
    return {11001, QStringLiteral("Host not found.")};
}

TSocket::TSocket(QObject* parent) : TStream(parent) {}

TSocket::~TSocket()
{
    Abort();
}

void TSocket::ConnectToHost(const QString& host, quint16 port)
{
    Abort();
    FState = TState::Resolving;
    FError = TSocketError();
    FPort = port;
    // An address needs no resolver. Either way the outcome follows from the event loop.
    TSocketAddress address;
    if (ParseAddressLiteral(host, &address)) {
        FAddresses = {address};
        FNextAddress = 0;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (FState == TState::Resolving && FNextAddress == 0) ConnectNext();
            },
            Qt::QueuedConnection);
        return;
    }
    FLookup.Start(host, this,
                  [this](const std::vector<TSocketAddress>& addresses) { OnResolved(addresses); });
}

void TSocket::OnResolved(const std::vector<TSocketAddress>& addresses)
{
    // An answer is used only while one is awaited; in any other state it is ignored.
    if (FState != TState::Resolving) return;
    FAddresses = addresses;
    FNextAddress = 0;
    if (FAddresses.empty()) {
        SetFailed(HostNotFoundError());
        emit Failed();
        return;
    }
    ConnectNext();
}

void TSocket::ConnectNext()
{
    // Each address in turn; the error of the last one tried is the one reported.
    TSocketError last;
    while (FNextAddress < FAddresses.size()) {
        TSocketAddress address = FAddresses.at(FNextAddress++);
        address.SetPort(FPort);
        FDescriptor = OpenStream(address.Family());
        if (FDescriptor < 0) {
            last = SocketErrorFromSystem(LastError());
            continue;
        }
        if (FNoDelay) DisableNagle(FDescriptor);
#ifdef Q_OS_WIN
        if (!WatchNetworkEvents()) {
            last = SocketErrorFromSystem(LastError());
            CloseDescriptor();
            continue;
        }
#endif
        int result;
        do {
            result = ::connect(TSocketHandle(FDescriptor),
                               reinterpret_cast<const sockaddr*>(&address.Storage), address.Length);
        } while (result != 0 && Interrupted(LastError()));
        if (result == 0 || InProgress(LastError())) {
            FState = TState::Connecting;
#ifndef Q_OS_WIN
            FWriteNotifier = new QSocketNotifier(FDescriptor, QSocketNotifier::Write, this);
            connect(FWriteNotifier, &QSocketNotifier::activated, this, &TSocket::OnWritable);
#endif
            return;
        }
        last = SocketErrorFromSystem(LastError());
        CloseDescriptor();
    }
    SetFailed(last.IsError() ? last : HostNotFoundError());
    emit Failed();
}

#ifdef Q_OS_WIN
bool TSocket::WatchNetworkEvents()
{
    const WSAEVENT event = ::WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return false;
    if (::WSAEventSelect(TSocketHandle(FDescriptor), event, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) !=
        0) {
        ::WSACloseEvent(event);
        return false;
    }
    FEventNotifier = new QWinEventNotifier(event, this);
    // The event object lives as long as the notifier that waits on it.
    connect(FEventNotifier, &QObject::destroyed, [event] { ::WSACloseEvent(event); });
    connect(FEventNotifier, &QWinEventNotifier::activated, this, &TSocket::OnNetworkEvents);
    FPeerClosed = false;
    FCloseError = 0;
    return true;
}

void TSocket::OnNetworkEvents()
{
    if (!FEventNotifier) return;
    WSANETWORKEVENTS events{};
    if (::WSAEnumNetworkEvents(TSocketHandle(FDescriptor), FEventNotifier->handle(), &events) != 0) {
        const int error = LastError();
        if (FState == TState::Connecting) return FinishConnect(error);
        if (FState != TState::Connected) return;
        SetFailed(SocketErrorFromSystem(error));
        emit Failed();
        return;
    }
    const QPointer<TSocket> alive(this);
    if (FState == TState::Connecting) {
        if (!(events.lNetworkEvents & FD_CONNECT)) return;
        FinishConnect(events.iErrorCode[FD_CONNECT_BIT]);
        if (!alive || FState != TState::Connected) return;
    }
    if (FState != TState::Connected) return;
    if (events.lNetworkEvents & FD_CLOSE) {
        FPeerClosed = true;
        FCloseError = events.iErrorCode[FD_CLOSE_BIT];
    }
    // Room to send is told after connecting too; only bytes that had to wait are sent here.
    if ((events.lNetworkEvents & FD_WRITE) && BytesToSend() > 0) {
        OnWritable();
        if (!alive || FState != TState::Connected) return;
    }
    if (events.lNetworkEvents & (FD_READ | FD_CLOSE)) emit ReadyRead();
}
#endif

void TSocket::OnWritable()
{
    if (FState == TState::Connecting) return FinishConnect(PendingConnectError(FDescriptor));
    if (FState != TState::Connected) return;
    FlushOutgoing();
    if (FState == TState::Connected && BytesToSend() == 0) emit Sent();
}

void TSocket::FinishConnect(int error)
{
    if (error != 0) {
        CloseDescriptor();
        FState = TState::Resolving;  // between addresses
        if (FNextAddress < FAddresses.size()) return ConnectNext();
        SetFailed(SocketErrorFromSystem(error));
        emit Failed();
        return;
    }
    FState = TState::Connected;
#ifndef Q_OS_WIN
    FWriteNotifier->setEnabled(false);
    FReadNotifier = new QSocketNotifier(FDescriptor, QSocketNotifier::Read, this);
    connect(FReadNotifier, &QSocketNotifier::activated, this, [this] { emit ReadyRead(); });
#endif
    emit Connected();
    if (FState == TState::Connected) FlushOutgoing();
}

// Bytes given to a closed or failed socket are dropped without a signal.
void TSocket::Send(const QByteArray& bytes)
{
    if (FState == TState::Closed || FState == TState::Failed || bytes.isEmpty()) return;
    // With everything sent, the new bytes replace the buffer. Otherwise they are appended: with 4
    // of 10 bytes sent, FSent stays 4 and the new bytes begin at index 10, which keeps the order.
    if (FSent == FOutgoing.size()) {
        FOutgoing = bytes;
        FSent = 0;
    } else {
        FOutgoing += bytes;
    }
    if (FState == TState::Connected) FlushOutgoing();
}

void TSocket::FlushOutgoing()
{
    while (FSent < FOutgoing.size()) {
        const long long n = SendSome(FDescriptor, FOutgoing.constData() + FSent, FOutgoing.size() - FSent);
        if (n > 0) {
            FSent += qsizetype(n);
            continue;
        }
        const int error = LastError();
        if (n < 0 && Interrupted(error)) continue;
        if (n < 0 && WouldBlock(error)) {
            // On Windows room to send is told as a network event once the system has it.
            if (FWriteNotifier) FWriteNotifier->setEnabled(true);
            return;
        }
        if (FKeepReceived) {
            FState = TState::Failed;
            FError = SocketErrorFromSystem(error);
            for (QSocketNotifier* notifier : {FReadNotifier, FWriteNotifier})
                if (notifier) notifier->setEnabled(false);
            FLeftover = true;
        } else {
            SetFailed(SocketErrorFromSystem(error));
        }
        emit Failed();
        return;
    }
    FOutgoing.clear();
    FSent = 0;
    if (FWriteNotifier) FWriteNotifier->setEnabled(false);
}

qint64 TSocket::Receive(char* data, qint64 max)
{
    if (FState == TState::Closed || FState == TState::Failed) return -1;
    if (FState != TState::Connected || max <= 0) return 0;
    for (;;) {
        const long long n = ReceiveSome(FDescriptor, data, max);
#ifdef Q_OS_WIN
        // The close is told once: a reader that stops at the last bytes before it is told again,
        // so that it comes back for the end.
        if (n > 0 && FPeerClosed && !FEndQueued) {
            FEndQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    FEndQueued = false;
                    if (FState == TState::Connected) emit ReadyRead();
                },
                Qt::QueuedConnection);
        }
        // Wine's recv tells a reset as the end of the stream; the close event keeps it, and may
        // not have been taken yet.
        if (n == 0 && !FPeerClosed && FEventNotifier) {
            WSANETWORKEVENTS events{};
            if (::WSAEnumNetworkEvents(TSocketHandle(FDescriptor), FEventNotifier->handle(), &events) == 0 &&
                (events.lNetworkEvents & FD_CLOSE))
                FCloseError = events.iErrorCode[FD_CLOSE_BIT];
        }
        if (n == 0 && FCloseError != 0) {
            SetFailed(SocketErrorFromSystem(FCloseError));
            return -1;
        }
#endif
        if (n > 0) return n;
        if (n == 0) {
            FState = TState::Closed;
            CloseDescriptor();
            return -1;
        }
        const int error = LastError();
        if (Interrupted(error)) continue;
        if (WouldBlock(error)) return 0;
        SetFailed(SocketErrorFromSystem(error));
        return -1;
    }
}

qint64 TSocket::ReceiveLeft(char* data, qint64 max)
{
    if (!FLeftover || FDescriptor < 0) return -1;
    for (;;) {
        const long long n = ReceiveSome(FDescriptor, data, max);
        if (n > 0) return n;
        if (n < 0 && Interrupted(LastError())) continue;
        break;
    }
    FLeftover = false;
    CloseDescriptor();
    return -1;
}

// Works in every state and emits nothing. FError is left alone and is cleared only by the next
// ConnectToHost.
void TSocket::Abort()
{
    FLookup.Cancel();
    CloseDescriptor();
    FState = TState::Idle;
    FOutgoing.clear();
    FSent = 0;
}

// Emits no signal itself: callers emit Failed afterwards, when state, error and descriptor are
// already final for the slots, while Receive reports through its result.
void TSocket::SetFailed(const TSocketError& error)
{
    FState = TState::Failed;
    FError = error;
    CloseDescriptor();
}

void TSocket::CloseDescriptor()
{
    FLeftover = false;
    // The notifiers may be the sender of the signal being handled: disabled now, deleted later.
    for (QSocketNotifier** notifier : {&FReadNotifier, &FWriteNotifier}) {
        if (!*notifier) continue;
        (*notifier)->setEnabled(false);
        (*notifier)->deleteLater();
        *notifier = nullptr;
    }
#ifdef Q_OS_WIN
    if (FEventNotifier) {
        FEventNotifier->setEnabled(false);
        FEventNotifier->deleteLater();
        FEventNotifier = nullptr;
    }
    FPeerClosed = false;
    FCloseError = 0;
#endif
    if (FDescriptor >= 0) CloseHandle(FDescriptor);
    FDescriptor = -1;
}
