// The cookie jar over any Set-Cookie values, hosts, paths and times. The Cookie header it gives is
// one line of "name=value" pairs, each a cookie the jar was given; a plain cookie just set for a
// host and path is sent back to them; dates the parser accepts lie in its range and read back the
// same from their usual form.
#include "net/CookieJar.h"

#include <QDateTime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

// The line of a failed check goes to standard error before the abort, to tell findings apart.
void Check(bool condition, int line = __builtin_LINE())
{
    if (condition) return;
    std::fprintf(stderr, "check at line %d failed\n", line);
    std::abort();
}

constexpr qint64 Earliest = -11644473600;  // 1601-01-01
constexpr qint64 Latest = 253402300799;    // 9999-12-31 23:59:59

QString Host(FuzzedDataProvider& input)
{
    static const char* const Known[] = {"example.com", "www.example.com", "a.b.example.com", "127.0.0.1",
                                        "::1",         "EXAMPLE.com",     "xn--bcher-kva.ch"};
    if (input.ConsumeBool()) return QString::fromLatin1(Known[input.ConsumeIntegralInRange<size_t>(0, 6)]);
    const std::string bytes = input.ConsumeRandomLengthString(64);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QByteArray Bytes(FuzzedDataProvider& input, size_t limit)
{
    const std::string bytes = input.ConsumeRandomLengthString(limit);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void CheckHeader(const QByteArray& header, const QList<QByteArray>& given)
{
    for (const char c : header) Check(c != '\r' && c != '\n' && c != '\0');
    if (header.isEmpty()) return;
    for (const QByteArray& pair : header.split(';')) {
        const QByteArray p = pair.startsWith(' ') ? pair.mid(1) : pair;
        const qsizetype eq = p.indexOf('=');
        Check(eq > 0);
        // Each pair comes from a value the jar was given.
        const QByteArray name = p.first(eq);
        bool found = false;
        for (const QByteArray& value : given) found = found || value.contains(name);
        Check(found);
    }
}

void CheckDate(const QByteArray& text)
{
    const std::optional<qint64> date = ParseCookieDate(text);
    if (!date) return;
    Check(*date >= Earliest && *date <= Latest);
    const QString usual = QDateTime::fromSecsSinceEpoch(*date, Qt::UTC)
                              .toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    const std::optional<qint64> again = ParseCookieDate(usual.toLatin1());
    Check(again && *again == *date);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    TCookieJar jar;
    QList<QByteArray> given;
    // A clock of this century, as a post has.
    qint64 now = input.ConsumeIntegralInRange<qint64>(946684800, 4102444800);
    const int rounds = input.ConsumeIntegralInRange(1, 8);
    for (int i = 0; i < rounds && input.remaining_bytes() > 0; ++i) {
        const QByteArray value = Bytes(input, 512);
        const QString host = Host(input);
        const QByteArray path = Bytes(input, 64);
        CheckDate(value);
        jar.Store(value, host, path, now);
        given << value;
        now += input.ConsumeIntegralInRange<qint64>(0, 100000);
        CheckHeader(jar.Header(host, path, now), given);
        CheckHeader(jar.Header(Host(input), Bytes(input, 64), now), given);
    }

    // A plain name and value for a host is sent back to that host.
    const QByteArray name = Bytes(input, 16), value = Bytes(input, 16);
    const auto plain = [](const QByteArray& b) {
        for (const char c : b)
            if (c <= ' ' || c == ';' || c == '=' || c == 0x7F) return false;
        return !b.isEmpty();
    };
    if (plain(name) && (value.isEmpty() || plain(value))) {
        TCookieJar fresh;
        fresh.Store(name + '=' + value, QStringLiteral("example.com"), "/a/b", now);
        Check(fresh.Header(QStringLiteral("example.com"), "/a/c", now) == name + '=' + value);
        Check(fresh.Header(QStringLiteral("other.com"), "/a/c", now).isEmpty());
    }
    return 0;
}
