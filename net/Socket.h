#pragma once
// A thin non-blocking TCP socket over the system's own descriptor, driven by QSocketNotifier on the
// event loop of the thread it lives on (on Windows by the socket's own network events, through
// QWinEventNotifier). Unlike QTcpSocket it keeps the system's error of every
// failing call, so a reset is never mistaken for an orderly close, and it receives straight into
// the caller's buffer instead of a buffer of its own. Names are resolved by THostLookup, the
// system's resolver on a thread of its own, so no program that posts needs Qt Network.
#include "net/HostLookup.h"
#include "net/Stream.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <vector>

class QSocketNotifier;
#ifdef Q_OS_WIN
class QWinEventNotifier;
#endif

// The error for a system error number of the socket calls (errno, or WSAGetLastError on Windows).
TSocketError SocketErrorFromSystem(int systemError);
// The error of a failed name resolution.
TSocketError HostNotFoundError();

class TSocket : public TStream {
    Q_OBJECT
    Q_DISABLE_COPY(TSocket)

public:
    explicit TSocket(QObject* parent = nullptr);
    ~TSocket() override;

    void ConnectToHost(const QString& host, quint16 port) override;
    void Send(const QByteArray& bytes) override;
    qint64 Receive(char* data, qint64 max) override;
    // Closes the descriptor at once; no signal follows.
    void Abort() override;

    // TCP_NODELAY on the connections made from now on: each Send goes out at once instead of
    // waiting for the peer's acknowledgement of the last one (Nagle's algorithm).
    void SetNoDelay(bool on) { FNoDelay = on; }
    // When a send fails, keeps what was received before it for ReceiveLeft instead of dropping it:
    // a peer that refuses often says why (a TLS alert) and then resets the connection under a
    // request still being sent.
    void SetKeepReceivedOnSendFailure(bool on) { FKeepReceived = on; }
    // After a failed send (State() Failed), the bytes received before it, up to max; -1 once none
    // are left.
    qint64 ReceiveLeft(char* data, qint64 max);
    // Bytes queued by Send that the system has not taken yet.
    qsizetype BytesToSend() const { return FOutgoing.size() - FSent; }

signals:
    // Every queued byte went out after some had to wait for the peer (from the event loop).
    void Sent();

private:
    void OnResolved(const std::vector<TSocketAddress>& addresses);
    void ConnectNext();
    void OnWritable();
    void FinishConnect(int error);
#ifdef Q_OS_WIN
    bool WatchNetworkEvents();
    void OnNetworkEvents();
#endif
    void FlushOutgoing();
    void SetFailed(const TSocketError& error);
    void CloseDescriptor();

    qintptr FDescriptor = -1;
    QSocketNotifier* FReadNotifier = nullptr;
    QSocketNotifier* FWriteNotifier = nullptr;
    THostLookup FLookup;
    std::vector<TSocketAddress> FAddresses;
    std::size_t FNextAddress = 0;
    quint16 FPort = 0;
    QByteArray FOutgoing;
    qsizetype FSent = 0;
    bool FNoDelay = false;
    bool FKeepReceived = false;
    bool FLeftover = false;  // the descriptor is kept after a failed send for ReceiveLeft
#ifdef Q_OS_WIN
    // Winsock records each network event of the socket (connect, bytes, room to send, close) once
    // and signals an event object, from connect() on: nothing is missed, as it can be by a socket
    // notifier, which registers later from the event loop and stands down while it is handled
    // (Wine never tells such a late registration of a refusal, nor of a close that came while it
    // stood down). The same bytes are told again only after a recv, so ReadyRead comes once for
    // what waits, and again after a Receive.
    QWinEventNotifier* FEventNotifier = nullptr;
    bool FPeerClosed = false;  // the close has been told; bytes before it may still be waiting
    int FCloseError = 0;       // a reset, as the close told it
    bool FEndQueued = false;
#endif
};
