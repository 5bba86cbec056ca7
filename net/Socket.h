#pragma once
// A thin non-blocking TCP socket over the system's own descriptor, driven by QSocketNotifier on the
// event loop of the thread it lives on. Unlike QTcpSocket it keeps the system's error of every
// failing call, so a reset is never mistaken for an orderly close, and it receives straight into
// the caller's buffer instead of a buffer of its own. Names are resolved by THostLookup, the
// system's resolver on a thread of its own, so no program that posts needs Qt Network.
#include "net/HostLookup.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <vector>

class QSocketNotifier;
#ifdef Q_OS_WIN
class QWinEventNotifier;
#endif

// A failed socket call in the numbers and texts the post's error box shows: the Windows socket
// error numbers (10054 for a reset, 10061 for a refused connection, ...), whatever the system.
struct TSocketError {
    int Number = 0;
    QString Description;  // ends with a full stop

    bool IsError() const { return Number != 0; }
    // "Socket Error # " + number + CR LF + description.
    QString Text() const;
};

// The error for a system error number of the socket calls (errno, or WSAGetLastError on Windows).
TSocketError SocketErrorFromSystem(int systemError);
// The error of a failed name resolution.
TSocketError HostNotFoundError();

class TSocket : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TSocket)

public:
    enum class TState {
        Idle,
        Resolving,
        Connecting,
        Connected,
        Closed,  // the peer ended the stream in order; everything it sent has been received
        Failed,  // Error() says why
    };

    explicit TSocket(QObject* parent = nullptr);
    ~TSocket() override;

    // Resolves host (a name or an address literal without brackets) and connects to the first of
    // its addresses that accepts. Connected or Failed follows from the event loop.
    void ConnectToHost(const QString& host, quint16 port);
    // Queues bytes; they go out as the peer takes them. A failure to send ends in Failed.
    void Send(const QByteArray& bytes);
    // Receives up to max bytes into data. Returns how many arrived, 0 when none is waiting, or -1
    // when the stream has ended: State() is then Closed or Failed.
    qint64 Receive(char* data, qint64 max);
    // Closes the descriptor at once; no signal follows.
    void Abort();

    TState State() const { return FState; }
    TSocketError Error() const { return FError; }

signals:
    void Connected();
    // Bytes, the end of the stream or a receive error are waiting for Receive. On Windows, when a
    // signal brings no Receive, the next one comes only after a Receive.
    void ReadyRead();
    // Connecting or sending failed; Error() says why.
    void Failed();

private:
    void OnResolved(const std::vector<TSocketAddress>& addresses);
    void ConnectNext();
    void OnWritable();
    void FinishConnect(int error);
#ifdef Q_OS_WIN
    void WaitForConnect();
#endif
    void FlushOutgoing();
    void SetFailed(const TSocketError& error);
    void CloseDescriptor();

    TState FState = TState::Idle;
    TSocketError FError;
    qintptr FDescriptor = -1;
    QSocketNotifier* FReadNotifier = nullptr;
    QSocketNotifier* FWriteNotifier = nullptr;
#ifdef Q_OS_WIN
    // The connect's outcome comes through an event object asked for before connect() runs: a
    // socket notifier registers with Winsock only later, from the event loop, and Wine does not
    // tell a registration made after a refusal (at once on loopback) of it.
    QWinEventNotifier* FConnectNotifier = nullptr;
    quint64 FReceives = 0;  // Receive calls so far
#endif
    THostLookup FLookup;
    std::vector<TSocketAddress> FAddresses;
    std::size_t FNextAddress = 0;
    quint16 FPort = 0;
    QByteArray FOutgoing;
    qsizetype FSent = 0;
};
