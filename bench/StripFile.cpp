// wyn_strip FILE: the file's bytes without their blank lines, as the response editor shows them,
// on stdout; the whole-process figure beside grep.
#include "app/ResponseText.h"

#include <QByteArray>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: wyn_strip FILE\n", stderr);
        return 2;
    }
    const int in = open(argv[1], O_RDONLY);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype have = 0;
    while (have < bytes.size()) {
        const ssize_t n = read(in, bytes.data() + have, size_t(bytes.size() - have));
        if (n <= 0) break;
        have += n;
    }
    close(in);
    bytes.truncate(have);
    const QByteArray kept = StripBlankLineBytes(bytes);
    const char* p = kept.constData();
    qsizetype left = kept.size();
    while (left > 0) {
        const ssize_t n = write(1, p, size_t(left));
        if (n <= 0) {
            std::perror("write");
            return 1;
        }
        p += n;
        left -= n;
    }
    return 0;
}
