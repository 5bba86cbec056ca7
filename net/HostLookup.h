#pragma once
// Name resolution for the socket: the system's resolver (getaddrinfo) on a thread of its own, the
// addresses delivered on the event loop of the thread that asked. Qt Network does the same, but
// linking it loads its whole library chain (Kerberos, libproxy, ...) into every program at start.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#ifdef Q_OS_WIN
// Winsock for the process, started once: every socket and resolver call fails before it.
bool StartWinsock();
#endif

// One IPv4 or IPv6 address as the socket calls take it; the port is set by the caller.
struct TSocketAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    int Family() const { return Storage.ss_family; }
    void SetPort(quint16 port);
    bool operator==(const TSocketAddress& other) const;
};

// The address a literal (IPv4, or IPv6 without brackets and with an optional "%scope") stands
// for, without asking any resolver; false when host is not a literal.
bool ParseAddressLiteral(const QString& host, TSocketAddress* address);

// One lookup at a time. Destroying it or calling Cancel never waits for the resolver: a lookup
// that is still running is left to finish on its own thread, and its result is dropped.
class THostLookup {
    Q_DISABLE_COPY(THostLookup)

public:
    // The addresses in the resolver's order, duplicates dropped; empty when the name did not resolve.
    using TDone = std::function<void(const std::vector<TSocketAddress>& addresses)>;

    THostLookup() = default;
    ~THostLookup() { Cancel(); }

    // Cancels any lookup running, then resolves host. done runs later on receiver's thread, unless
    // Cancel, another Start or the end of receiver comes first.
    void Start(const QString& host, QObject* receiver, TDone done);
    void Cancel();

    // Resolver threads that have not ended yet, cancelled ones included.
    static int ThreadsRunning();

    struct TShared;

private:
    std::shared_ptr<TShared> FShared;
};
