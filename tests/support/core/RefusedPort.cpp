#include "tests/support/core/RefusedPort.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

TRefusedPort::TRefusedPort()
{
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);  // counted, and never undone: a test process is short
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    const auto s = ::socket(AF_INET, SOCK_STREAM, 0);
    socklen_t length = sizeof address;
    auto* name = reinterpret_cast<sockaddr*>(&address);
    const bool bound =
        qintptr(s) >= 0 && ::bind(s, name, sizeof address) == 0 && ::getsockname(s, name, &length) == 0;
    FSocket = qintptr(s);
    if (bound) FPort = ntohs(address.sin_port);
    // A port of 0 would aim the test at nothing it means; say so where it happens.
    EXPECT_NE(FPort, 0) << "no port could be bound on 127.0.0.1";
}

TRefusedPort::~TRefusedPort()
{
    if (FSocket < 0) return;
#ifdef _WIN32
    ::closesocket(SOCKET(FSocket));
#else
    ::close(int(FSocket));
#endif
}

QString TRefusedPort::Url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(FPort);
}
