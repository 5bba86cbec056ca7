/*
 * Runs a TLS client session between a non-blocking TSocket and a reader that sees only plaintext;
 * the engine does the TLS work on buffers. A connection loads the context, makes a session,
 * connects the socket and drives the handshake as ciphertext arrives. After that Send queues
 * plaintext for Pump to encrypt, and Receive fetches and decrypts on demand. Abort raises
 * FGeneration; queued calls, and code that goes on after a signal, compare it first, since a slot
 * may have ended or restarted the connection. Failures become texts for the user.
 */
#include "net/TlsStream.h"

#include "net/HostLookup.h"
#include "net/TlsModule.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype KFingerprintSize = 32;
constexpr qsizetype KReceiveBlock = 128 * 1024;
// Plaintext is encrypted a piece at a time, and only while the socket holds less than this.
constexpr qsizetype KPlainPiece = 64 * 1024;
// Measured before each piece, so the socket's queue can pass it by one encrypted piece: with 255
// KiB waiting another 64 KiB of plaintext still goes in, with 256 KiB none does.
constexpr qsizetype KSendAhead = 256 * 1024;
constexpr int KNamesShown = 10;

// Load and FailFromEngine cast the engine's kind straight to TTlsFailure, so the two lists must
// keep the same numbers.
static_assert(int(TTlsFailure::NotTls) == WYN_TLS_FAILURE_NOT_TLS);

bool IsIpv6(const QString& host)
{
    return host.contains(u':');
}

// The form two spellings of one host share: an address as the system reads it, a name in ASCII
// without its root dot.
QByteArray HostKey(QString host)
{
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    TSocketAddress address;
    // Comparing parsed bytes makes "::1" and "0:0:0:0:0:0:0:1" one host, which comparing their
    // texts would not.
    if (ParseAddressLiteral(host, &address))
        return QByteArray(reinterpret_cast<const char*>(&address.Storage), qsizetype(address.Length));
    QByteArray name = QUrl::toAce(host).toLower();
    if (name.endsWith('.')) name.chop(1);
    return name;
}

void Wipe(QByteArray& bytes)
{
    // Only bytes this side alone holds; a copy the caller shares is the caller's.
    if (!bytes.isDetached()) return;
    // Written through a volatile pointer, because the compiler may drop plain writes to memory
    // that is freed without being read again.
    volatile char* data = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) data[i] = 0;
}

// The engine's passphrase callback; user is the context's FOptions. A null answer, or one longer
// than the engine's buffer, counts as no passphrase (-1), whereas an empty but non-null one is a
// passphrase of length 0.
int AskPassphrase(void* user, char* buffer, int size)
{
    const auto* options = static_cast<const TTlsOptions*>(user);
    if (!options->Passphrase) return -1;
    try {
        QByteArray passphrase = options->Passphrase();
        int n = -1;
        if (!passphrase.isNull() && passphrase.size() <= size) {
            std::memcpy(buffer, passphrase.constData(), size_t(passphrase.size()));
            n = int(passphrase.size());
        }
        Wipe(passphrase);
        return n;
    } catch (...) {
        // An exception must not travel through the engine's C interface, so it becomes "no
        // passphrase".
        return -1;
    }
}

QString Quoted(const QString& text)
{
    return u'\u201c' + text + u'\u201d';
}

// The quotes in the format keep UTC from being read as format letters: 86400 gives "1970-01-02
// 00:00 UTC".
QString DateText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

QString NamesText(const QStringList& names)
{
    if (names.size() <= KNamesShown) return names.join(QStringLiteral(", "));
    return names.mid(0, KNamesShown).join(QStringLiteral(", ")) +
           QStringLiteral(" and %1 more").arg(names.size() - KNamesShown);
}

// The failures that pinning the server's certificate could answer. PinMismatch comes from
// FailFromEngine, not from the engine, and is among them so that a renewed certificate can be
// trusted anew.
bool IsCertificateFailure(TTlsFailure failure)
{
    switch (failure) {
    case TTlsFailure::SelfSigned:
    case TTlsFailure::UnknownIssuer:
    case TTlsFailure::MissingIntermediate:
    case TTlsFailure::Expired:
    case TTlsFailure::NotYetValid:
    case TTlsFailure::NameMismatch:
    case TTlsFailure::Untrusted:
    case TTlsFailure::PinMismatch:
        return true;
    default:
        return false;
    }
}

}  // namespace

QString TlsFingerprintText(const QByteArray& sha256)
{
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

// Accepts a fingerprint with or without colons and in either case; anything but 64 hex digits, two
// for each of the 32 bytes, gives an empty array.
QByteArray TlsFingerprintFromText(const QString& text)
{
    QString hex = text.trimmed();
    hex.remove(u':');
    if (hex.size() != 2 * KFingerprintSize) return QByteArray();
    // fromHex skips characters that are no hex digits instead of failing, so they are refused
    // first. The bound of 0x7f is needed because isDigit also accepts the digits of other scripts.
    for (const QChar c : hex)
        if (!(c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f')) || c.unicode() > 0x7f)
            return QByteArray();
    return QByteArray::fromHex(hex.toLatin1());
}

QString TlsClientCertificateRequiredText(const QString& host, quint16 port)
{
    // Brackets keep the address and the port apart: "::1" and 443 give "[::1]:443".
    const QString endpoint = (IsIpv6(host) ? u'[' + host + u']' : host) + u':' + QString::number(port);
    return QStringLiteral(
               "The server at %1 requires a client certificate. Choose a client certificate and its "
               "key for %1 in the connection settings.")
        .arg(endpoint);
}

TTlsContext::TTlsContext(TTlsOptions options) : FOptions(std::move(options)) {}

TTlsContext::~TTlsContext()
{
    if (FEngine && FContext) FEngine->context_free(FContext);
}

// Does its work once: the outcome, good or bad, is kept, and later calls repeat it without reading
// a file or asking for the passphrase again. What a failed load has made stays until the
// destructor frees it.
bool TTlsContext::Load()
{
    if (FTried) return FLoaded;
    FTried = true;
    const auto fail = [this](TTlsFailure failure, const QString& text) {
        FFailure = failure;
        FFailureText = text;
        return false;
    };
    QString error;
    FEngine = TlsEngine(&error);
    if (!FEngine) return fail(TTlsFailure::Module, error);
    FContext = FEngine->context_new();
    if (!FContext)
        return fail(TTlsFailure::Internal,
                    QStringLiteral("There is not enough memory for a TLS connection."));
    for (const QString& file : FOptions.CaFiles) {
        WynTlsFailure failure{};
        if (!FEngine->context_add_ca_file(FContext, QFile::encodeName(file).constData(), &failure))
            return fail(TTlsFailure(failure.kind), FileFailureText(failure, file));
    }
    if (!FOptions.ClientCertificate.isEmpty()) {
        // Held in variables because the call gets pointers into them. Without a key file the
        // engine is given null and takes the key from the certificate file or the PKCS#12 bundle.
        const QByteArray certificate = QFile::encodeName(FOptions.ClientCertificate);
        const QByteArray key = QFile::encodeName(FOptions.ClientKey);
        WynTlsFailure failure{};
        if (!FEngine->context_set_client_certificate(FContext, certificate.constData(),
                                                     key.isEmpty() ? nullptr : key.constData(), AskPassphrase,
                                                     &FOptions, &failure))
            return fail(TTlsFailure(failure.kind), FileFailureText(failure, QString()));
    }
    FLoaded = true;
    return true;
}

// A context made here belongs to this stream alone, so Prepare may replace it and read the files
// afresh for the next connection; one handed in is left as it is.
TTlsStream::TTlsStream(TTlsOptions options, QObject* parent)
    : TTlsStream(std::make_shared<TTlsContext>(std::move(options)), parent)
{
    FOwnContext = true;
}

TTlsStream::TTlsStream(std::shared_ptr<TTlsContext> context, QObject* parent)
    : TStream(parent), FContext(std::move(context))
{
    AdoptSocket(new TSocket(this));
}

TTlsStream::~TTlsStream()
{
    Abort();
}

// Takes ownership of socket and lets its signals drive this stream. The old socket is disconnected
// before it is aborted, so nothing it still says reaches the new connection.
void TTlsStream::AdoptSocket(TSocket* socket)
{
    if (FSocket && FSocket != socket) {
        FSocket->disconnect(this);
        FSocket->Abort();
        FSocket->deleteLater();  // this may run inside one of the old socket's signals
    }
    FSocket = socket;
    socket->disconnect(this);
    socket->setParent(this);
    // A TLS record, or a flight of the handshake, goes out at once: with Nagle's algorithm the
    // request after the handshake waited for the server's delayed acknowledgement.
    FSocket->SetNoDelay(true);
    // Without this the bytes received before a failed send would be dropped, and FailedByAlert
    // would have nothing to read.
    FSocket->SetKeepReceivedOnSendFailure(true);
    connect(FSocket, &TSocket::Connected, this, &TTlsStream::OnSocketConnected);
    connect(FSocket, &TSocket::ReadyRead, this, &TTlsStream::OnSocketReadyRead);
    connect(FSocket, &TSocket::Failed, this, &TTlsStream::OnSocketFailed);
    // Pump stops while the socket holds enough; this wakes it once the queue has gone out.
    connect(FSocket, &TSocket::Sent, this, &TTlsStream::Pump);
}

// Clears what the last connection left to be read. Abort does not, so the error, the peer's
// certificate and the protocol outlast it until the next connection begins.
void TTlsStream::Begin(const QString& host, quint16 port)
{
    FHost = host;
    FPort = port;
    FState = TState::Resolving;
    FError = TSocketError();
    FFailure = TTlsFailure::None;
    FPeer = TTlsCertificate();
    FProtocol.clear();
}

// Prepare comes before the socket, so a missing module or an unreadable file fails before the
// server is contacted. When it returns false, the failure is already queued, or the stream was
// aborted, restarted or deleted meanwhile, and nothing more may be touched.
void TTlsStream::ConnectToHost(const QString& host, quint16 port)
{
    Abort();
    Begin(host, port);
    if (!Prepare()) return;
    FSocket->ConnectToHost(host, port);
}

void TTlsStream::ConnectOver(TSocket* socket, const QString& host, quint16 port)
{
    Abort();
    AdoptSocket(socket);
    Begin(host, port);
    if (!Prepare()) return;
    // Looked at after Prepare, because the passphrase's question may have run an event loop in
    // which the connection ended.
    if (FSocket->State() != TSocket::TState::Connected) {
        FailLater(TTlsFailure::Internal,
                  QStringLiteral("The connection to %1 ended before the TLS handshake.").arg(Endpoint()));
        return;
    }
    // A socket that is already connected gives no further Connected signal, so the step it would
    // start is queued here. That also keeps this call from emitting Connected or Failed itself.
    QMetaObject::invokeMethod(
        this,
        [this, generation = FGeneration] {
            if (generation == FGeneration) OnSocketConnected();
        },
        Qt::QueuedConnection);
}

// The engine, the context with the trusted files and the client certificate, and the session.
bool TTlsStream::Prepare()
{
    // Held here: the passphrase's question may run an event loop in which the stream's owner lets
    // go of the context.
    if (FOwnContext && FContext->FTried) FContext = std::make_shared<TTlsContext>(FContext->Options());
    const std::shared_ptr<TTlsContext> context = FContext;
    const quint64 generation = FGeneration;
    const QPointer<TTlsStream> alive(this);
    const bool loaded = context->Load();
    // The order counts: FGeneration can be read only while the stream exists. A changed generation
    // means that Abort ran or another connection began, so this one ends without a signal.
    if (!alive || generation != FGeneration) return false;
    if (!loaded) {
        FailLater(context->Failure(), context->FailureText());
        return false;
    }
    FEngine = context->FEngine;

    // The engine is given an address without its scope and a name in ASCII without the root dot:
    // "fe80::1%eth0" becomes "fe80::1", and "example.com." becomes "example.com".
    TSocketAddress address;
    const bool literal = ParseAddressLiteral(FHost, &address);
    QByteArray name;
    if (literal) {
        name = FHost.section(u'%', 0, 0).toLatin1();  // the scope is the socket's business
    } else {
        name = QUrl::toAce(FHost);
        if (name.endsWith('.')) name.chop(1);
    }
    // toAce returns an empty array for a name it cannot convert, and without a name there is
    // nothing to check the certificate against.
    if (name.isEmpty()) {
        FailLater(
            TTlsFailure::Internal,
            QStringLiteral("The host name %1 cannot be used for TLS. Check the URL.").arg(Quoted(FHost)));
        return false;
    }
    const QByteArray key = HostKey(FHost);
    FPins.clear();
    // Only pins for this host and port count, laid end to end: two make 64 bytes and a pin_count
    // of 2. One of another length is skipped, since it would shift those after it.
    for (const TTlsPin& pin : context->Options().Pins)
        if (pin.Port == FPort && pin.Sha256.size() == KFingerprintSize && HostKey(pin.Host) == key)
            FPins += pin.Sha256;
    FSession = FEngine->session_new(context->FContext, name.constData(), literal ? 1 : 0,
                                    reinterpret_cast<const uint8_t*>(FPins.constData()),
                                    size_t(FPins.size() / KFingerprintSize));
    if (!FSession) {
        FailLater(TTlsFailure::Internal,
                  QStringLiteral("There is not enough memory for the TLS connection to %1.").arg(Endpoint()));
        return false;
    }
    return true;
}

void TTlsStream::OnSocketConnected()
{
    if (FState != TState::Resolving) return;
    FState = TState::Connecting;
    Handshake();
}

// One step of the handshake, run when the socket is connected and again when more ciphertext has
// been pushed. On WANT_INPUT the state stays Connecting and the socket's next ReadyRead brings the
// next step.
void TTlsStream::Handshake()
{
    const quint64 generation = FGeneration;
    const int result = FEngine->handshake(FSession);
    // Comes before the result is looked at: a finished or failed handshake may still leave a last
    // flight or an alert for the peer, and Fail would close the socket before it went out.
    if (!FlushCiphertext()) return;
    if (result == WYN_TLS_OK) {
        TakePeerCertificate();
        FProtocol = QString::fromLatin1(FEngine->protocol(FSession));
        FState = TState::Connected;
        // Records that came with the handshake's last flight are read on the next turn.
        FDrained = false;
        emit Connected();
        // A slot of Connected may have aborted or restarted the stream, and the session used below
        // would then be gone.
        if (generation != FGeneration || FState != TState::Connected) return;
        Pump();
        if (generation == FGeneration && FState == TState::Connected) ScheduleReadyRead();
        return;
    }
    if (result == WYN_TLS_FAILED) {
        // The certificate is taken first: the failure text may need its names or fingerprint, and
        // CertificateCanBePinned needs it too.
        TakePeerCertificate();
        FailFromEngine();
        emit Failed();
        return;
    }
    // The engine wants more input, so it matters whether any can still come: ReceiveCiphertext
    // passes over the end of the socket's stream, and it is noticed here.
    if (FSocket->State() == TSocket::TState::Failed) {
        FailWithSocketError();
        emit Failed();
    } else if (FSocket->State() == TSocket::TState::Closed) {
        Fail(
            TTlsFailure::ClosedInHandshake,
            QStringLiteral("The server at %1 closed the connection during the TLS handshake. Check that the "
                           "port serves https; the server may also have refused this program's TLS settings.")
                .arg(Endpoint()));
        emit Failed();
    }
}

// Sends what the engine has for the peer. False when sending failed (Failed has been emitted) or
// the stream was abandoned meanwhile; a peer that has closed is no failure yet.
bool TTlsStream::FlushCiphertext()
{
    // Send can bring a failure through OnSocketFailed before it returns, and a slot may then abort
    // the stream; hence the test of generation and state at the end.
    const quint64 generation = FGeneration;
    const size_t pending = FEngine->pending(FSession);
    if (pending > 0) {
        QByteArray bytes(qsizetype(pending), Qt::Uninitialized);
        bytes.resize(qsizetype(FEngine->pull(FSession, bytes.data(), pending)));
        FSocket->Send(bytes);
    }
    return generation == FGeneration && FState != TState::Failed;
}

// Hands everything the socket holds to the engine. False when the engine has no room for it.
bool TTlsStream::ReceiveCiphertext()
{
    if (FScratch.size() != KReceiveBlock) FScratch.resize(KReceiveBlock);
    for (;;) {
        const qint64 n = FSocket->Receive(FScratch.data(), FScratch.size());
        if (n <= 0) return true;
        if (!FEngine->push(FSession, FScratch.constData(), size_t(n))) {
            Fail(TTlsFailure::Internal,
                 QStringLiteral("There is not enough memory for the TLS connection to %1.").arg(Endpoint()));
            return false;
        }
    }
}

// During the handshake all waiting ciphertext goes to the engine. Afterwards it stays in the
// socket until the reader calls Receive, so a slow reader holds the peer back instead of filling
// memory here.
void TTlsStream::OnSocketReadyRead()
{
    const quint64 generation = FGeneration;
    if (FState == TState::Connecting) {
        if (!ReceiveCiphertext()) {
            emit Failed();
            return;
        }
        Handshake();
        return;
    }
    if (FState != TState::Connected) return;
    FDrained = false;
    emit ReadyRead();
    if (generation != FGeneration || FState != TState::Connected) return;
    Pump();  // a write that waited for the peer may go on
    // FDrained is set by a Receive that found nothing more. A reader that stopped earlier is told
    // again, as the socket may have no reason for another signal.
    if (generation == FGeneration && FState == TState::Connected && !FDrained) ScheduleReadyRead();
}

// Decrypted bytes may wait inside the engine while the socket has nothing new: the reader is told
// again until it has taken them.
void TTlsStream::ScheduleReadyRead()
{
    if (FReadyReadQueued) return;
    FReadyReadQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this, generation = FGeneration] {
            // Cleared before the signal, so that the check after it can queue the next call.
            FReadyReadQueued = false;
            if (generation != FGeneration || FState != TState::Connected) return;
            emit ReadyRead();
            if (generation == FGeneration && FState == TState::Connected && !FDrained) ScheduleReadyRead();
        },
        Qt::QueuedConnection);
}

void TTlsStream::OnSocketFailed()
{
    if (FState == TState::Idle || FState == TState::Closed || FState == TState::Failed) return;
    if (!FailedByAlert()) FailWithSocketError();
    emit Failed();
}

// A server that refuses the handshake (a client certificate it requires, say) sends its alert and
// closes; the request already under way then meets a reset. The alert, received before the reset,
// says why: true when it did, and the stream has failed with its text.
bool TTlsStream::FailedByAlert()
{
    if (!FSession || FSocket->State() != TSocket::TState::Failed) return false;
    if (FScratch.size() != KReceiveBlock) FScratch.resize(KReceiveBlock);
    bool received = false;
    for (qint64 n; (n = FSocket->ReceiveLeft(FScratch.data(), FScratch.size())) > 0;) {
        if (!FEngine->push(FSession, FScratch.constData(), size_t(n))) return false;
        received = true;
    }
    if (!received) return false;
    int result = WYN_TLS_OK;
    // In TLS 1.3 the client finishes the handshake before the server has judged its certificate,
    // so a refusal can arrive when the state is already Connected; then it is read that meets the
    // alert.
    if (FState == TState::Connecting) {
        result = FEngine->handshake(FSession);
        if (result == WYN_TLS_FAILED) TakePeerCertificate();
    } else {
        // Plaintext before the alert would be the reply's: then the reset stands as the failure.
        size_t got = 0;
        result = FEngine->read(FSession, FScratch.data(), size_t(FScratch.size()), &got);
    }
    // Anything but a failure leaves the socket's own error to be reported.
    if (result != WYN_TLS_FAILED) return false;
    FailFromEngine();
    return true;
}

// Bytes given while the host is resolved or the handshake runs wait in FPlain, and Handshake pumps
// them once it is done. Before a connection begins and after it has ended they are dropped without
// a signal.
void TTlsStream::Send(const QByteArray& bytes)
{
    if (FState == TState::Closed || FState == TState::Failed || FState == TState::Idle || bytes.isEmpty())
        return;
    FPlain.push_back(bytes);
    if (FState == TState::Connected) Pump();
}

// Encrypts the queue in pieces: 150 KiB go as 64, 64 and 22 when the engine takes each piece
// whole. FPlainDone marks how far the first entry has gone, so what was not taken is offered again
// from there.
void TTlsStream::Pump()
{
    // The socket's Send can run a slot that comes back here; a second loop inside the first would
    // move FPlainDone under it. The nested call returns, and what it queued is left to the outer
    // loop.
    if (FPumping) return;
    FPumping = true;
    const quint64 generation = FGeneration;
    while (generation == FGeneration && FState == TState::Connected && !FPlain.empty() &&
           FSocket->BytesToSend() < KSendAhead) {
        const QByteArray& first = FPlain.front();
        const qsizetype piece = std::min(first.size() - FPlainDone, KPlainPiece);
        size_t written = 0;
        const int result = FEngine->write(FSession, first.constData() + FPlainDone, size_t(piece), &written);
        if (result == WYN_TLS_FAILED) {
            // Cleared before the signal, since its slot may begin a new connection that has to
            // pump.
            FPumping = false;
            FailFromEngine();
            emit Failed();
            return;
        }
        FPlainDone += qsizetype(written);
        // first refers into the queue and must not be used after pop_front.
        if (FPlainDone == first.size()) {
            FPlain.pop_front();
            FPlainDone = 0;
        }
        // WANT_INPUT is met by the peer's next bytes: OnSocketReadyRead pumps again after the
        // reader has run.
        if (!FlushCiphertext() || result == WYN_TLS_WANT_INPUT) break;
    }
    FPumping = false;
}

// Asks the engine first and feeds it from the socket until it yields plaintext, so one call may
// take several rounds. A failure emits no signal here: the caller learns it from -1 and State().
qint64 TTlsStream::Receive(char* data, qint64 max)
{
    if (FState == TState::Closed || FState == TState::Failed) return -1;
    if (FState != TState::Connected || max <= 0) return 0;
    if (FScratch.size() != KReceiveBlock) FScratch.resize(KReceiveBlock);
    for (;;) {
        size_t got = 0;
        const int result = FEngine->read(FSession, data, size_t(max), &got);
        if (result == WYN_TLS_OK) {
            // More may wait behind these bytes even when the socket has none; only a later 0 shows
            // that nothing is left.
            FDrained = false;
            return qint64(got);
        }
        if (result == WYN_TLS_CLOSED) {
            FState = TState::Closed;
            FSocket->Abort();
            return -1;
        }
        if (result == WYN_TLS_FAILED) {
            FailFromEngine();
            return -1;
        }
        // What the engine answers on its own (a key update) goes out from the event loop, so
        // that no signal comes from inside Receive.
        if (FEngine->pending(FSession) > 0)
            QMetaObject::invokeMethod(
                this,
                [this, generation = FGeneration] {
                    if (generation == FGeneration && FState == TState::Connected) FlushCiphertext();
                },
                Qt::QueuedConnection);
        const qint64 n = FSocket->Receive(FScratch.data(), FScratch.size());
        if (n > 0) {
            if (!FEngine->push(FSession, FScratch.constData(), size_t(n))) {
                Fail(TTlsFailure::Internal,
                     QStringLiteral("There is not enough memory for the TLS connection to %1.")
                         .arg(Endpoint()));
                return -1;
            }
            continue;
        }
        // Engine and socket have both run dry, so ReadyRead need not be repeated until the socket
        // has news.
        if (n == 0) {
            FDrained = true;
            return 0;
        }
        if (FSocket->State() == TSocket::TState::Failed) {
            FailWithSocketError();
        } else {
            FState = TState::Closed;
        }
        return -1;
    }
}

// The generation is raised first, which makes calls still queued for this connection do nothing
// when they run. Plaintext not yet encrypted is dropped.
void TTlsStream::Abort()
{
    ++FGeneration;
    FSocket->Abort();
    Release();
    FPlain.clear();
    FPlainDone = 0;
    FDrained = true;
    FReadyReadQueued = false;
    FState = TState::Idle;
}

// A failure closes the socket but leaves the session; it is freed here, through Abort, at the
// latest when the next connection begins or the stream is destroyed.
void TTlsStream::Release()
{
    if (FEngine && FSession) FEngine->session_free(FSession);
    FSession = nullptr;
}

bool TTlsStream::CertificateCanBePinned() const
{
    return IsCertificateFailure(FFailure) && !FPeer.IsNull();
}

void TTlsStream::TakePeerCertificate()
{
    WynTlsCertificate certificate{};
    if (!FEngine->peer_certificate(FSession, &certificate)) return;
    FPeer.Subject = QString::fromUtf8(certificate.subject);
    FPeer.Issuer = QString::fromUtf8(certificate.issuer);
    // Without SkipEmptyParts a certificate that names no host would get one empty name, and
    // EngineFailureText would miss that case.
    FPeer.Names = QString::fromUtf8(certificate.names).split(u'\n', Qt::SkipEmptyParts);
    FPeer.NotBefore = QDateTime::fromSecsSinceEpoch(certificate.not_before, Qt::UTC);
    FPeer.NotAfter = QDateTime::fromSecsSinceEpoch(certificate.not_after, Qt::UTC);
    FPeer.Sha256 = QByteArray(reinterpret_cast<const char*>(certificate.sha256), KFingerprintSize);
}

// Sets the outcome and closes the socket but emits nothing: the caller emits Failed, or returns -1
// from Receive. The last member marks the error as TLS, so its text is shown without a number.
void TTlsStream::Fail(TTlsFailure failure, const QString& text)
{
    FState = TState::Failed;
    FFailure = failure;
    FError = TSocketError{int(failure), text, true};
    FSocket->Abort();
}

// Passes on the socket's own error and leaves FFailure at None, so a refused or reset connection
// reads as it does without TLS.
void TTlsStream::FailWithSocketError()
{
    FState = TState::Failed;
    FFailure = TTlsFailure::None;
    FError = FSocket->Error();
    FSocket->Abort();
}

void TTlsStream::FailFromEngine()
{
    WynTlsFailure failure{};
    FEngine->failure(FSession, &failure);
    TTlsFailure kind = TTlsFailure(failure.kind);
    // The engine accepts a pinned certificate even when it does not verify, so a certificate
    // failure with pins set means that the server showed another one. Of several pins the text
    // names the first.
    if (IsCertificateFailure(kind) && !FPins.isEmpty()) {
        Fail(TTlsFailure::PinMismatch,
             QStringLiteral(
                 "The certificate of %1 is not the one trusted for it: its SHA-256 fingerprint is %2, "
                 "the trusted one %3. If the server's certificate was renewed, check the new one and "
                 "trust it again; otherwise someone may be in the way of the connection.")
                 .arg(Endpoint(), TlsFingerprintText(FPeer.Sha256),
                      TlsFingerprintText(FPins.left(KFingerprintSize))));
        return;
    }
    Fail(kind, EngineFailureText(failure));
}

// For failures found inside ConnectToHost or ConnectOver: the state changes at once, but Failed
// comes from the event loop, after the caller has returned. An Abort or a new connection before
// then cancels the signal.
void TTlsStream::FailLater(TTlsFailure failure, const QString& text)
{
    FState = TState::Failed;
    FFailure = failure;
    FError = TSocketError{int(failure), text, true};
    QMetaObject::invokeMethod(
        this,
        [this, generation = FGeneration] {
            if (generation == FGeneration && FState == TState::Failed) emit Failed();
        },
        Qt::QueuedConnection);
}

QString TTlsStream::Endpoint() const
{
    return (IsIpv6(FHost) ? u'[' + FHost + u']' : FHost) + u':' + QString::number(FPort);
}

// The texts for the files of the options; file is the CA file concerned, empty for the client
// certificate.
QString TTlsContext::FileFailureText(const WynTlsFailure& failure, const QString& file) const
{
    // The values of one text go into a single arg() call, which fills all places in one pass: a
    // "%2" inside a path is then not taken for a place.
    const QString reason = QString::fromUtf8(failure.reason);
    if (!file.isEmpty()) {
        const QString path = Quoted(QDir::toNativeSeparators(file));
        if (failure.kind == WYN_TLS_FAILURE_FILE)
            return QStringLiteral(
                       "The trusted CA file %1 cannot be read: %2. Choose a PEM file that holds the "
                       "certificate authority's certificate.")
                .arg(path, reason);
        return QStringLiteral("The trusted CA file %1 holds no certificate. Choose a PEM file that holds the "
                              "certificate authority's certificate.")
            .arg(path);
    }
    const QString certificate = Quoted(QDir::toNativeSeparators(FOptions.ClientCertificate));
    const QString keyFile = Quoted(QDir::toNativeSeparators(
        FOptions.ClientKey.isEmpty() ? FOptions.ClientCertificate : FOptions.ClientKey));
    switch (failure.kind) {
    case WYN_TLS_FAILURE_FILE: {
        // Both files report the same kind; the subject holds the path that could not be read, so
        // it is compared in the encoding the engine was given.
        const bool isKey = !FOptions.ClientKey.isEmpty() &&
                           QByteArray(failure.subject) == QFile::encodeName(FOptions.ClientKey);
        return QStringLiteral(
                   "The client %1 %2 cannot be read: %3. Choose it again in the connection settings.")
            .arg(isKey ? QStringLiteral("key") : QStringLiteral("certificate"), isKey ? keyFile : certificate,
                 reason);
    }
    case WYN_TLS_FAILURE_NO_CERTIFICATE:
        return QStringLiteral(
                   "The client certificate %1 is neither a PEM certificate nor a PKCS#12 bundle. Choose "
                   "the certificate file made for this server.")
            .arg(certificate);
    case WYN_TLS_FAILURE_PASSPHRASE_NEEDED:
        return QStringLiteral(
                   "The client key in %1 is protected by a passphrase, and none was given. Enter its "
                   "passphrase.")
            .arg(keyFile);
    case WYN_TLS_FAILURE_PASSPHRASE_WRONG:
        return QStringLiteral(
                   "The passphrase does not open the client key in %1. Enter the passphrase again.")
            .arg(keyFile);
    case WYN_TLS_FAILURE_KEY_MISMATCH:
        return QStringLiteral(
                   "The client key in %1 does not belong to the certificate in %2. Choose the key that "
                   "was made with that certificate.")
            .arg(keyFile, certificate);
    default:
        return QStringLiteral("The client key in %1 cannot be read: %2. Choose the PEM file that holds the "
                              "certificate's private key, or a PKCS#12 bundle.")
            .arg(keyFile, reason);
    }
}

// Certificate texts name the host, which the certificate is about, but advise trust for host and
// port, because a pin holds for both.
QString TTlsStream::EngineFailureText(const WynTlsFailure& failure) const
{
    const QString endpoint = Endpoint();
    const QString host = FHost;
    const QString subject = QString::fromUtf8(failure.subject);
    const QString reason = QString::fromUtf8(failure.reason);
    // Tested against 0 because -1 stands for no alert and 0 is itself an alert number. The piece
    // brings its own leading space, so a text reads well without it.
    const QString alert = failure.alert >= 0 ? QStringLiteral(" (its alert: %1)").arg(reason) : QString();
    switch (failure.kind) {
    case WYN_TLS_FAILURE_SELF_SIGNED:
        return QStringLiteral(
                   "The certificate of %1 is self-signed, so nothing vouches for it. If you know this "
                   "server, trust this certificate for %2, or add it to the trusted CA files.")
            .arg(host, endpoint);
    case WYN_TLS_FAILURE_UNKNOWN_ISSUER:
        return QStringLiteral(
                   "The certificate of %1 was issued by %2, a certificate authority that is not trusted "
                   "here. If you know that authority, add its certificate to the trusted CA files, or "
                   "trust this certificate for %3.")
            .arg(host, Quoted(subject), endpoint);
    case WYN_TLS_FAILURE_MISSING_INTERMEDIATE:
        return QStringLiteral(
                   "The certificate of %1 was issued by %2, which is not in the trust store, and the "
                   "server sent no intermediate certificate with it. If %2 is an intermediate "
                   "authority, the server must send it along with its own certificate (ask its "
                   "administrator); if it is a private authority, add its certificate to the trusted CA "
                   "files.")
            .arg(host, Quoted(subject));
    case WYN_TLS_FAILURE_EXPIRED:
        // Depth 0 is the server's own certificate; above that an issuer in its chain has expired,
        // and the text names that one.
        if (failure.depth > 0)
            return QStringLiteral(
                       "The certificate of %1 relies on %2, which expired on %3. The server needs a "
                       "renewed certificate chain; if the date looks wrong, check this computer's clock.")
                .arg(host, Quoted(subject), DateText(failure.time));
        return QStringLiteral(
                   "The certificate of %1 expired on %2. The server needs a renewed certificate; if the "
                   "date looks wrong, check this computer's clock.")
            .arg(host, DateText(failure.time));
    case WYN_TLS_FAILURE_NOT_YET_VALID:
        return QStringLiteral(
                   "The certificate of %1 is valid only from %2 on. Check this computer's date and "
                   "time; if they are right, the server's certificate was made for a later date.")
            .arg(host, DateText(failure.time));
    case WYN_TLS_FAILURE_NAME_MISMATCH:
        if (FPeer.Names.isEmpty())
            return QStringLiteral(
                       "The certificate of %1 names no host. The server needs a certificate made for %1.")
                .arg(host);
        return QStringLiteral(
                   "The certificate of %1 is for %2, not for %1. Use a name the certificate holds in "
                   "the URL, or ask the server's administrator for a certificate made for %1.")
            .arg(host, NamesText(FPeer.Names));
    case WYN_TLS_FAILURE_UNTRUSTED:
        return QStringLiteral(
                   "The certificate of %1 cannot be trusted: %2. If you know this server, trust this "
                   "certificate for %3.")
            .arg(host, reason, endpoint);
    case WYN_TLS_FAILURE_PROTOCOL_VERSION:
        return QStringLiteral(
                   "The server at %1 speaks only an old TLS version (1.1 or older), which is no longer "
                   "safe; this program needs TLS 1.2 or 1.3. The server's administrator must enable TLS "
                   "1.2 or later.")
            .arg(endpoint);
    case WYN_TLS_FAILURE_NO_SHARED_CIPHER:
        return QStringLiteral(
                   "The server at %1 refused the TLS handshake%2: it shares no cipher suite or key "
                   "exchange with this program. The server's TLS settings must allow a current cipher "
                   "suite.")
            .arg(endpoint, alert);
    case WYN_TLS_FAILURE_CLIENT_CERTIFICATE_REQUIRED:
        return TlsClientCertificateRequiredText(FHost, FPort);
    case WYN_TLS_FAILURE_CLIENT_CERTIFICATE_REFUSED:
        return QStringLiteral(
                   "The server at %1 refused the client certificate%2. Check that it is the certificate "
                   "this server expects and that it has not expired.")
            .arg(endpoint, alert);
    case WYN_TLS_FAILURE_ALERT:
        return QStringLiteral(
                   "The server at %1 ended the TLS connection with the alert %2. Check that the URL "
                   "names the right host and port; the server's TLS settings may refuse this program.")
            .arg(endpoint, Quoted(reason));
    case WYN_TLS_FAILURE_NOT_TLS:
        return QStringLiteral(
                   "The server at %1 did not answer in TLS. The port may serve plain http: check the "
                   "URL's scheme and port.")
            .arg(endpoint);
    default:
        return QStringLiteral(
                   "The TLS connection to %1 failed: %2. Try again; if it keeps failing, the server's "
                   "TLS settings may not suit this program.")
            .arg(endpoint, reason);
    }
}
