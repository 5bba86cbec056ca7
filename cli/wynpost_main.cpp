// wynpost: posts saved request slots from the command line; see WynPostCli.h.
#include "cli/WynPostCli.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <new>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
#ifdef Q_OS_WIN
    // The texts carry their own CR LF; text mode would make each of them CR CR LF.
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
#endif
    // Unbuffered over the descriptors: every write goes out whole, a reply in one block.
    QFile out;
    QFile err;
    out.open(1, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    err.open(2, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    TWynPostIo io;
    io.Out = &out;
    io.Err = &err;
    io.ErrIsTerminal = isatty(2) != 0;
    io.OutIsTerminal = isatty(1) != 0;
    try {
        return RunWynPost(QCoreApplication::arguments().mid(1), io);
    } catch (const std::bad_alloc&) {
        // Each post settles its own allocation failures; this is the last guard of the process.
        static const char text[] = "wynpost: not enough memory\n";
        err.write(text, sizeof text - 1);
        return KWynPostFailed;
    }
}
