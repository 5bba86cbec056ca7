#pragma once
// TLS (1.2 and 1.3) over a TSocket, through the engine of our TLS module, which is loaded on the
// first connection made. The server's certificate is verified against the system's trust store
// and the host (SNI is sent for names, never for address literals); a certificate that does not
// verify is trusted only when pinned for its host and port. Plaintext is encrypted as the socket
// takes the ciphertext, so a large request never sits in memory twice.
#include "net/Socket.h"
#include "net/Stream.h"
#include "net/TlsEngine.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// A server certificate trusted as it is for one host and port, known by its SHA-256 fingerprint.
struct TTlsPin {
    QString Host;  // as the URL names it; letter case is ignored
    quint16 Port = 0;
    QByteArray Sha256;  // 32 bytes
};

struct TTlsOptions {
    // PEM files whose certificates are trusted besides the system's.
    QStringList CaFiles;
    std::vector<TTlsPin> Pins;
    // A client certificate: a PEM file with its key in ClientKey (or, that empty, in the same
    // file), or a PKCS#12 bundle. Empty: none.
    QString ClientCertificate;
    QString ClientKey;
    // Asked for the key's passphrase when the key has one; a null result gives none. What it
    // returns is wiped after use and never kept, logged or shown.
    std::function<QByteArray()> Passphrase;
};

// Why a TLS connection failed: the engine's kinds (see TlsEngine.h), then the stream's own.
enum class TTlsFailure {
    None = WYN_TLS_FAILURE_NONE,
    Internal = WYN_TLS_FAILURE_INTERNAL,
    File = WYN_TLS_FAILURE_FILE,
    NoCertificate = WYN_TLS_FAILURE_NO_CERTIFICATE,
    Key = WYN_TLS_FAILURE_KEY,
    PassphraseNeeded = WYN_TLS_FAILURE_PASSPHRASE_NEEDED,
    PassphraseWrong = WYN_TLS_FAILURE_PASSPHRASE_WRONG,
    KeyMismatch = WYN_TLS_FAILURE_KEY_MISMATCH,
    SelfSigned = WYN_TLS_FAILURE_SELF_SIGNED,
    UnknownIssuer = WYN_TLS_FAILURE_UNKNOWN_ISSUER,
    MissingIntermediate = WYN_TLS_FAILURE_MISSING_INTERMEDIATE,
    Expired = WYN_TLS_FAILURE_EXPIRED,
    NotYetValid = WYN_TLS_FAILURE_NOT_YET_VALID,
    NameMismatch = WYN_TLS_FAILURE_NAME_MISMATCH,
    Untrusted = WYN_TLS_FAILURE_UNTRUSTED,
    ProtocolVersion = WYN_TLS_FAILURE_PROTOCOL_VERSION,
    NoSharedCipher = WYN_TLS_FAILURE_NO_SHARED_CIPHER,
    ClientCertificateRequired = WYN_TLS_FAILURE_CLIENT_CERTIFICATE_REQUIRED,
    ClientCertificateRefused = WYN_TLS_FAILURE_CLIENT_CERTIFICATE_REFUSED,
    Alert = WYN_TLS_FAILURE_ALERT,
    NotTls = WYN_TLS_FAILURE_NOT_TLS,
    Module = 100,       // the TLS module is missing or cannot be loaded
    ClosedInHandshake,  // the server closed the connection before the handshake ended
    PinMismatch,        // the certificate does not verify and is not the one pinned
};

// The server's certificate as the window shows it when asking whether to trust it.
struct TTlsCertificate {
    QString Subject;
    QString Issuer;
    QStringList Names;    // the host names and addresses it is valid for
    QDateTime NotBefore;  // UTC
    QDateTime NotAfter;
    QByteArray Sha256;  // its fingerprint, 32 bytes

    bool IsNull() const { return Sha256.isEmpty(); }
};

// "AB:CD:..." for a fingerprint's bytes.
QString TlsFingerprintText(const QByteArray& sha256);
// The 32 bytes of a SHA-256 fingerprint written in hex, with or without colons; empty when the
// text is none.
QByteArray TlsFingerprintFromText(const QString& text);

// The text for a server that requires a client certificate none was given for.
QString TlsClientCertificateRequiredText(const QString& host, quint16 port);

class TTlsStream;

// The engine's context for a set of options: the trusted files and the client certificate, loaded
// once and shared by the streams made with it, so that the connections of one post (a redirect, a
// retry through a proxy) read the files and ask for the passphrase only once.
class TTlsContext {
    Q_DISABLE_COPY(TTlsContext)

public:
    explicit TTlsContext(TTlsOptions options);
    ~TTlsContext();

    // Loads the module, the trusted files and the client certificate on the first call (the
    // passphrase is asked for then); later calls give the first one's answer without asking again.
    bool Load();
    bool Loaded() const { return FLoaded; }
    // Why Load failed, and the text for the user.
    TTlsFailure Failure() const { return FFailure; }
    QString FailureText() const { return FFailureText; }
    const TTlsOptions& Options() const { return FOptions; }

private:
    friend class TTlsStream;
    QString FileFailureText(const WynTlsFailure& failure, const QString& file) const;

    TTlsOptions FOptions;
    const WynTlsEngine* FEngine = nullptr;
    WynTlsContext* FContext = nullptr;
    bool FLoaded = false;
    bool FTried = false;
    TTlsFailure FFailure = TTlsFailure::None;
    QString FFailureText;
};

class TTlsStream : public TStream {
    Q_OBJECT
    Q_DISABLE_COPY(TTlsStream)

public:
    explicit TTlsStream(TTlsOptions options = {}, QObject* parent = nullptr);
    // A stream whose connections use context (loaded on the first connection when not yet).
    explicit TTlsStream(std::shared_ptr<TTlsContext> context, QObject* parent = nullptr);
    ~TTlsStream() override;

    // Connects, then runs the handshake: Connected once the server is verified. The module, the
    // trusted files and the client certificate are loaded here; their failures follow as Failed
    // from the event loop too.
    void ConnectToHost(const QString& host, quint16 port) override;
    // Runs the handshake over socket, already connected (to the server, or through a proxy's
    // tunnel to it), for the server host and port; the stream takes the socket over. The
    // handshake starts from the event loop, so no signal comes from inside this call.
    void ConnectOver(TSocket* socket, const QString& host, quint16 port);
    void Send(const QByteArray& bytes) override;
    // The end without close_notify reads as an orderly close, as for every HTTP client: the
    // reply's framing tells a cut reply.
    qint64 Receive(char* data, qint64 max) override;
    void Abort() override;

    TTlsFailure Failure() const { return FFailure; }
    // Whether the failure is one that trusting the server's certificate for this host and port
    // (a pin of PeerCertificate) overcomes.
    bool CertificateCanBePinned() const;
    // The server's certificate once it arrived, also when it was not trusted; null before.
    TTlsCertificate PeerCertificate() const { return FPeer; }
    // "TLSv1.3" or "TLSv1.2" once connected.
    QString Protocol() const { return FProtocol; }

private:
    void AdoptSocket(TSocket* socket);
    void OnSocketConnected();
    void OnSocketReadyRead();
    void OnSocketFailed();
    bool FailedByAlert();
    // A new connection's host, port and state, its earlier failure and certificate gone.
    void Begin(const QString& host, quint16 port);
    bool Prepare();
    void Handshake();
    bool FlushCiphertext();
    bool ReceiveCiphertext();
    void Pump();
    void TakePeerCertificate();
    void FailFromEngine();
    void Fail(TTlsFailure failure, const QString& text);
    void FailWithSocketError();
    void FailLater(TTlsFailure failure, const QString& text);
    void ScheduleReadyRead();
    void Release();
    QString Endpoint() const;
    QString EngineFailureText(const WynTlsFailure& failure) const;

    std::shared_ptr<TTlsContext> FContext;
    bool FOwnContext = false;  // made from options: loaded anew for every connection
    TSocket* FSocket = nullptr;
    const WynTlsEngine* FEngine = nullptr;
    WynTlsSession* FSession = nullptr;
    QString FHost;
    quint16 FPort = 0;
    QByteArray FPins;  // the fingerprints pinned for this host and port, 32 bytes each
    TTlsFailure FFailure = TTlsFailure::None;
    TTlsCertificate FPeer;
    QString FProtocol;
    std::deque<QByteArray> FPlain;  // plaintext not yet encrypted
    qsizetype FPlainDone = 0;       // of the first one
    QByteArray FScratch;
    bool FPumping = false;
    bool FDrained = true;  // the last Receive found nothing more to read
    bool FReadyReadQueued = false;
    quint64 FGeneration = 0;
};
