// wyn_strip FILE: the file's bytes without their blank lines, as the response editor shows them,
// on stdout; the whole-process figure beside grep. The file goes through in blocks cut after a
// line feed, as the editor's pieces are, so memory stays small whatever the file's size.
#include "slots/ResponseText.h"

#include <QByteArray>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qsizetype KBlock = 1 << 20;

bool WriteAll(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(1, p, size_t(left));
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: wyn_strip FILE\n", stderr);
        return 2;
    }
    const int in = open(argv[1], O_RDONLY);
    if (in < 0) {
        std::perror(argv[1]);
        return 1;
    }
    QByteArray data;
    data.reserve(2 * KBlock);
    for (;;) {
        const qsizetype have = data.size();
        data.resize(have + KBlock);
        const ssize_t n = read(in, data.data() + have, size_t(KBlock));
        if (n < 0) {
            std::perror(argv[1]);
            return 1;
        }
        data.resize(have + qsizetype(n));
        // The text ends at a zero byte; at the end of the file the last line needs no line feed.
        const bool zero = n > 0 && std::memchr(data.constData() + have, 0, size_t(n)) != nullptr;
        if (n == 0 || zero) {
            if (!WriteAll(StripBlankLineBytes(data))) break;
            close(in);
            return 0;
        }
        const void* lf = memrchr(data.constData() + have, '\n', size_t(n));
        if (!lf) continue;
        const qsizetype cut = static_cast<const char*>(lf) - data.constData() + 1;
        if (!WriteAll(StripBlankLineBytes(QByteArrayView(data).first(cut)))) break;
        data.remove(0, cut);
    }
    std::perror("write");
    return 1;
}
