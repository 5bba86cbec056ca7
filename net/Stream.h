#pragma once
// The byte stream the exchange runs over: a plain TCP socket (TSocket) or TLS over one
// (TTlsStream). The client sees only this, so the reply reader and the redirect rules do not know
// whether the bytes were encrypted on the way.
#include <QByteArray>
#include <QObject>
#include <QString>

// A failed stream in the numbers and texts the post's error box shows: for the socket, the Windows
// socket error numbers (10054 for a reset, 10061 for a refused connection, ...), whatever the
// system; for TLS, a text that says what went wrong and what to do.
struct TSocketError {
    int Number = 0;       // the socket error number; for a TLS failure its TTlsFailure
    QString Description;  // ends with a full stop
    bool Tls = false;     // a TLS failure: Text() is the description alone

    bool IsError() const { return Number != 0; }
    // "Socket Error # " + number + CR LF + description; a TLS failure's description alone.
    QString Text() const;
};

class TStream : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TStream)

public:
    enum class TState {
        Idle,
        Resolving,
        Connecting,  // for TLS, also while the handshake runs
        Connected,
        Closed,  // the peer ended the stream in order; everything it sent has been received
        Failed,  // Error() says why
    };

    using QObject::QObject;

    // Resolves host (a name or an address literal without brackets) and connects to the first of
    // its addresses that accepts. Connected or Failed follows from the event loop.
    virtual void ConnectToHost(const QString& host, quint16 port) = 0;
    // Queues bytes; they go out as the peer takes them. A failure to send ends in Failed.
    virtual void Send(const QByteArray& bytes) = 0;
    // Receives up to max bytes into data. Returns how many arrived, 0 when none is waiting, or -1
    // when the stream has ended: State() is then Closed or Failed.
    virtual qint64 Receive(char* data, qint64 max) = 0;
    // Closes the connection at once; no signal follows.
    virtual void Abort() = 0;

    TState State() const { return FState; }
    TSocketError Error() const { return FError; }

signals:
    void Connected();
    // Bytes, the end of the stream or a receive error are waiting for Receive.
    void ReadyRead();
    // Connecting or sending failed; Error() says why.
    void Failed();

protected:
    TState FState = TState::Idle;
    TSocketError FError;
};
