// The reply reader over any bytes, fed four ways: whole, one byte at a time, in pieces whose sizes
// come from a hash of the input, and in such pieces as the client's socket delivers them, body
// bytes received straight into the reader's body room. All must read the same replies, never
// loop, never keep more than the input holds, and keep their framing promises.
#include "net/HttpMessage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

struct TReply {
    THttpReplyReader::TState State;
    QByteArray StatusLine;
    int StatusCode;
    QList<QByteArray> Headers;
    THttpReplyReader::TFraming Framing;
    QByteArray Body;
    qint64 BodyBytes;
    bool EndedByFraming;
    QString Error;

    bool operator==(const TReply&) const = default;
};

uint64_t Hash(const uint8_t* data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// One reply after another, as a kept-open connection carries them, until the bytes run out, a
// reply fails or one ends with the connection.
std::vector<TReply> ReadAll(const char* data, qsizetype size, const std::function<qsizetype()>& piece,
                            bool dropBodies, bool closeAtEnd, bool intoRoom = false)
{
    std::vector<TReply> replies;
    qsizetype pos = 0;
    for (;;) {
        THttpReplyReader reader;
        bool headSeen = false;
        qsizetype limit = pos;  // bytes of the current piece end here
        while (!reader.Done() && !reader.Failed()) {
            if (pos == limit) {
                if (pos == size) break;
                limit = std::min(size, pos + std::max<qsizetype>(1, piece()));
            }
            if (intoRoom) {
                qsizetype room = -1;
                if (char* into = reader.BodyRoom(limit - pos, &room)) {
                    Check(room > 0 && room <= limit - pos);
                    std::memcpy(into, data + pos, size_t(room));
                    reader.BodyReceived(room);
                    pos += room;
                    continue;
                }
                Check(room == 0);
            }
            const qsizetype used = reader.Feed(data + pos, limit - pos);
            Check(used >= 0 && used <= limit - pos);
            pos += used;
            if (reader.HeadComplete() && !headSeen) {
                headSeen = true;
                if (dropBodies) reader.DropBody();
            } else if (used == 0) {
                // Only the stop at a complete head or the end of the reply may take nothing.
                Check(reader.Done() || reader.Failed());
            }
        }
        if (!reader.Done() && !reader.Failed()) {
            if (!closeAtEnd) break;  // the reply is still open: nothing to compare yet
            reader.FeedEnd();
            Check(reader.Done() || reader.Failed());
        }

        TReply r{reader.State(),   reader.StatusLine(), reader.StatusCode(), {},
                 reader.Framing(), reader.Body(),       reader.BodyBytes(),  reader.EndedByFraming(),
                 reader.Error()};
        for (const THttpHeader& h : reader.Headers()) r.Headers.append(h.Name + '\0' + h.Value);

        Check(r.StatusLine.size() <= KHttpMaxLineLength);
        Check(r.BodyBytes <= size);
        Check(dropBodies ? r.Body.isEmpty() : r.Body.size() == r.BodyBytes);
        // Growth follows the bytes that arrived, never a length the reply announced.
        Check(reader.Body().capacity() <= 2 * size + 64);
        Check(reader.Failed() == !r.Error.isEmpty());
        if (reader.Done() && reader.Framing() == THttpReplyReader::TFraming::Length && r.EndedByFraming)
            Check(r.BodyBytes == reader.Header("Content-Length").toLongLong());
        replies.push_back(std::move(r));
        if (!reader.EndedByFraming() || pos == size) break;
    }
    return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const qsizetype n = qsizetype(size);
    const uint64_t h = Hash(data, size);
    const bool dropBodies = h & 1;
    const bool closeAtEnd = h & 2;

    const auto whole = ReadAll(
        bytes, n, [n] { return n; }, dropBodies, closeAtEnd);
    const auto single = ReadAll(
        bytes, n, [] { return qsizetype(1); }, dropBodies, closeAtEnd);
    std::minstd_rand random(uint32_t(h >> 8));
    const auto split = ReadAll(
        bytes, n, [&random] { return qsizetype(1 + random() % ((random() & 1) ? 7 : 600)); }, dropBodies,
        closeAtEnd);
    std::minstd_rand again(uint32_t(h >> 8));
    const auto received = ReadAll(
        bytes, n, [&again] { return qsizetype(1 + again() % ((again() & 1) ? 7 : 600)); }, dropBodies,
        closeAtEnd, true);
    Check(whole == single);
    Check(whole == split);
    Check(whole == received);
    return 0;
}
