#include "net/HostLookup.h"

#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#ifndef Q_OS_WIN
#include <netdb.h>
#endif

// What the asking side and the resolver thread share. The thread touches nothing else, so a
// lookup still running when its socket (or the whole program) is gone harms nothing.
struct THostLookup::TShared {
    std::mutex Mutex;
    QObject* Receiver = nullptr;  // null once cancelled or delivered
    TDone Done;
};

namespace {

std::atomic<int> GThreadsRunning{0};

using TAddresses = std::vector<TSocketAddress>;

// The name as the resolver takes it: a name with characters beyond ASCII in its IDNA (ACE) form,
// as Qt's resolver sent it. Empty when there is no valid form.
QByteArray ResolverName(const QString& host)
{
    if (host.contains(QChar(u'\0'))) return {};
    for (const QChar c : host)
        if (c.unicode() >= 0x80) return QUrl::toAce(host);
    return host.toLatin1();
}

void Append(TAddresses* addresses, const addrinfo* entry)
{
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) return;
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) return;
    TSocketAddress address;
    std::memcpy(&address.Storage, entry->ai_addr, entry->ai_addrlen);
    address.Length = socklen_t(entry->ai_addrlen);
    if (std::find(addresses->begin(), addresses->end(), address) == addresses->end())
        addresses->push_back(address);
}

// The addresses getaddrinfo gives for name with the flags; *result is its return value.
TAddresses AddressesOf(const QByteArray& name, int flags, int* result)
{
#ifdef Q_OS_WIN
    if (!StartWinsock()) {
        *result = EAI_FAIL;
        return {};
    }
#endif
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    *result = ::getaddrinfo(name.constData(), nullptr, &hints, &list);
    TAddresses addresses;
    if (*result != 0) return addresses;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) Append(&addresses, entry);
    ::freeaddrinfo(list);
    return addresses;
}

TAddresses Resolve(const QByteArray& name)
{
    int result = 0;
    TAddresses addresses = AddressesOf(name, AI_ADDRCONFIG, &result);
    if (result == EAI_BADFLAGS)  // a resolver without AI_ADDRCONFIG
        addresses = AddressesOf(name, 0, &result);
    return addresses;
}

// Queues the outcome to the receiver's thread unless the lookup was cancelled. Checked again
// there, since Cancel may come between the posting and the event.
void Deliver(const std::shared_ptr<THostLookup::TShared>& shared, TAddresses addresses)
{
    const std::lock_guard lock(shared->Mutex);
    if (!shared->Receiver) return;
    QMetaObject::invokeMethod(
        shared->Receiver,
        [shared, addresses = std::move(addresses)] {
            THostLookup::TDone done;
            {
                const std::lock_guard guard(shared->Mutex);
                if (!shared->Receiver) return;
                shared->Receiver = nullptr;
                done = std::move(shared->Done);
            }
            done(addresses);
        },
        Qt::QueuedConnection);
}

}  // namespace

#ifdef Q_OS_WIN
bool StartWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
#endif

void TSocketAddress::SetPort(quint16 port)
{
    if (Family() == AF_INET) reinterpret_cast<sockaddr_in*>(&Storage)->sin_port = htons(port);
    if (Family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&Storage)->sin6_port = htons(port);
}

bool TSocketAddress::operator==(const TSocketAddress& other) const
{
    return Length == other.Length && std::memcmp(&Storage, &other.Storage, Length) == 0;
}

bool ParseAddressLiteral(const QString& host, TSocketAddress* address)
{
    const QByteArray name = host.toLatin1();
    if (name.isEmpty() || host.contains(QChar(u'\0')) || name != host.toUtf8()) return false;
    // Brackets belong to the URL; Wine's resolver would take them as part of the literal.
    if (name.contains('[') || name.contains(']')) return false;
    int result = 0;
    const TAddresses addresses = AddressesOf(name, AI_NUMERICHOST, &result);
    if (addresses.empty()) return false;
    *address = addresses.front();
    return true;
}

void THostLookup::Start(const QString& host, QObject* receiver, TDone done)
{
    Cancel();
    auto shared = std::make_shared<TShared>();
    shared->Receiver = receiver;
    shared->Done = std::move(done);
    FShared = shared;
    const QByteArray name = ResolverName(host);
    if (name.isEmpty()) return Deliver(shared, {});
    ++GThreadsRunning;
    try {
        std::thread([shared, name] {
            Deliver(shared, Resolve(name));
            --GThreadsRunning;
        }).detach();
    } catch (const std::system_error&) {
        --GThreadsRunning;
        Deliver(shared, {});  // no thread to resolve on: as a name that does not resolve
    }
}

void THostLookup::Cancel()
{
    if (!FShared) return;
    {
        const std::lock_guard lock(FShared->Mutex);
        FShared->Receiver = nullptr;
        FShared->Done = nullptr;
    }
    FShared.reset();
}

int THostLookup::ThreadsRunning()
{
    return GThreadsRunning.load();
}
