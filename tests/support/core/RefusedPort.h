#pragma once
// A port on 127.0.0.1 that refuses connections for as long as the object lives: a socket bound to
// it that never listens. Holding the port keeps any other test of a parallel run from taking it.
#include <QString>
#include <QtGlobal>

class TRefusedPort {
public:
    TRefusedPort();
    ~TRefusedPort();
    TRefusedPort(const TRefusedPort&) = delete;
    TRefusedPort& operator=(const TRefusedPort&) = delete;

    quint16 Port() const { return FPort; }
    // "http://127.0.0.1:PORT/"
    QString Url() const;

private:
    qintptr FSocket = -1;
    quint16 FPort = 0;
};
