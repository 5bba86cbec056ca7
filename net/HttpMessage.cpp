#include "net/HttpMessage.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// These texts become the reader's error, which THttpClient passes on as the outcome's ErrorText.
const char KMaxLineError[] = "Max line length exceeded.";
const char KClosedError[] = "Connection Closed Gracefully.";
const char KChunkSizeError[] = "Invalid chunk size in the reply.";
const char KChunkEndError[] = "Invalid chunk framing in the reply.";
const char KHeadSizeError[] = "Max header size exceeded.";

// Digits only, no sign; nullopt when empty or beyond qint64.
std::optional<qint64> ParseDecimal(const QByteArray& text)
{
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests before multiplying, so value cannot overflow: at 922337203685477580 a next digit 7
        // still fits qint64, while 8 gives nullopt.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

QByteArray BasicAuthorization(const QByteArray& user, const QByteArray& password)
{
    return "Basic " + (user + ':' + password).toBase64();
}

QByteArrayView HeaderLineName(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    return colon < 0 ? line : line.first(colon);
}

bool HeaderLineIs(QByteArrayView line, QByteArrayView name)
{
    return HeaderLineName(line).compare(name, Qt::CaseInsensitive) == 0;
}

QList<QByteArray> HeadersForAnotherHost(const QList<QByteArray>& lines)
{
    QList<QByteArray> kept;
    for (const QByteArray& line : lines)
        if (!HeaderLineIs(line, "Authorization") && !HeaderLineIs(line, "Cookie")) kept.append(line);
    return kept;
}

QByteArray BuildRequestHead(const THttpRequestHead& head)
{
    QByteArray h;
    qsizetype extra = 0;
    for (const QByteArray& line : head.Extra) extra += line.size() + 2;
    h.reserve(240 + head.Target.size() + head.Host.size() + 2 * (head.User.size() + head.Password.size()) +
              head.Cookie.size() + extra);
    // A fixed header, or the slot's own line in its place.
    const auto fixed = [&](QByteArrayView name, const QByteArray& value) {
        for (const QByteArray& line : head.Extra)
            if (HeaderLineIs(line, name)) return void(h += line + "\r\n");
        h.append(name);
        h += ": " + value + "\r\n";
    };
    h += head.Method + ' ' + head.Target + " HTTP/1.0\r\n";
    fixed("Connection", "keep-alive");
    if (head.ContentLength) h += "Content-Length: " + QByteArray::number(*head.ContentLength) + "\r\n";
    h += "Host: " + head.Host + "\r\n";
    fixed("Accept", "text/html, */*");
    fixed("Accept-Encoding", "identity");
    fixed("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    fixed("Authorization", BasicAuthorization(head.User, head.Password));
    if (!head.ProxyAuthorization.isEmpty()) h += "Proxy-Authorization: " + head.ProxyAuthorization + "\r\n";
    bool cookieSent = false;
    for (const QByteArray& line : head.Extra) {
        if (std::any_of(std::begin(KHttpReplaceableHeaders), std::end(KHttpReplaceableHeaders),
                        [&](const char* name) { return HeaderLineIs(line, name); }))
            continue;
        if (!head.ProxyAuthorization.isEmpty() && HeaderLineIs(line, "Proxy-Authorization")) continue;
        if (HeaderLineIs(line, "Cookie") && !head.Cookie.isEmpty()) {
            // One Cookie header: the line's own cookies, then those the redirects set.
            const QByteArrayView name = HeaderLineName(line);
            const QByteArray value = line.mid(name.size() + 1).trimmed();
            h.append(name);
            h += ": " + (value.isEmpty() ? head.Cookie : value + "; " + head.Cookie) + "\r\n";
            cookieSent = true;
            continue;
        }
        h += line + "\r\n";
    }
    if (!cookieSent && !head.Cookie.isEmpty()) h += "Cookie: " + head.Cookie + "\r\n";
    h += "\r\n";
    return h;
}

QByteArray BuildConnectRequest(const QByteArray& authority, const QByteArray& proxyAuthorization)
{
    QByteArray h = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (!proxyAuthorization.isEmpty()) h += "Proxy-Authorization: " + proxyAuthorization + "\r\n";
    h += "\r\n";
    return h;
}

// Assigning a fresh reader returns all fields to their defaults at once, FKeepBody and the body
// buffer included, so a dropped redirect body does not affect the next reply.
void THttpReplyReader::Reset()
{
    *this = THttpReplyReader();
}

QByteArray THttpReplyReader::Header(const QByteArray& name) const
{
    // The first match wins when a header is repeated; HeaderValues returns all of them in order of
    // arrival, as Set-Cookie needs.
    for (const THttpHeader& header : FHeaders)
        if (header.Name.compare(name, Qt::CaseInsensitive) == 0) return header.Value;
    return QByteArray();
}

QList<QByteArray> THttpReplyReader::HeaderValues(const QByteArray& name) const
{
    QList<QByteArray> values;
    for (const THttpHeader& header : FHeaders)
        if (header.Name.compare(name, Qt::CaseInsensitive) == 0) values.append(header.Value);
    return values;
}

void THttpReplyReader::Fail(const QString& error)
{
    // Feed takes no more bytes in this state. The status line and headers read so far stay
    // available for the outcome.
    FState = TState::Failed;
    FError = error;
    FLine.clear();
}

// Moves bytes up to and including the LF into FLine, or the whole block when it has none. True
// means FLine holds a complete line, which the caller must clear after use; false means more bytes
// are needed or the line was too long.
bool THttpReplyReader::TakeLine(const char* data, qsizetype size, qsizetype* used)
{
    const void* lf = std::memchr(data, '\n', size_t(size));
    const qsizetype take = lf ? static_cast<const char*>(lf) - data + 1 : size;
    // Length of the line's text so far, its CR LF (or a CR that may start one) not counted.
    qsizetype length = FLine.size() + take;
    const char last = take > 0 ? data[take - 1] : (FLine.isEmpty() ? '\0' : FLine.back());
    if (lf) {
        --length;
        // The CR may have come in an earlier block. With "OK\r" and then "\n", take is 1, so the
        // CR is found at the end of FLine and the length is 4 - 2 = 2.
        const char beforeLf = take >= 2 ? data[take - 2] : (FLine.isEmpty() ? '\0' : FLine.back());
        if (beforeLf == '\r') --length;
    } else if (last == '\r') {
        --length;
    }
    // Checked before the append, so a line without an end cannot grow FLine beyond the limit and a
    // possible trailing CR.
    if (length > KHttpMaxLineLength) {
        *used = take;
        Fail(QString::fromLatin1(KMaxLineError));
        return false;
    }
    FLine.append(data, take);
    *used = take;
    return lf != nullptr;
}

QByteArray THttpReplyReader::LineText() const
{
    // Removes one LF and then at most one CR, so lines ended by a bare LF are accepted too.
    qsizetype end = FLine.size();
    if (end > 0 && FLine.at(end - 1) == '\n') --end;
    if (end > 0 && FLine.at(end - 1) == '\r') --end;
    return FLine.left(end);
}

void THttpReplyReader::ParseStatusLine()
{
    // Stays -1 when no number can be read. In "HTTP/1.0 302 Found" the spaces are at 8 and 12, so
    // the field is the 3 characters from 9, "302"; without a second space it runs to the end of
    // the line.
    FStatusCode = -1;
    const qsizetype first = FStatusLine.indexOf(' ');
    if (first < 0) return;
    const qsizetype second = FStatusLine.indexOf(' ', first + 1);
    QByteArray field = FStatusLine.mid(first + 1, second < 0 ? -1 : second - first - 1);
    bool negative = false;
    if (!field.isEmpty() && (field.at(0) == '+' || field.at(0) == '-')) {
        negative = field.at(0) == '-';
        field.remove(0, 1);
    }
    const std::optional<qint64> value = ParseDecimal(field);
    if (!value || *value > std::numeric_limits<int>::max()) return;
    FStatusCode = negative ? -int(*value) : int(*value);
}

void THttpReplyReader::AddHeaderLine(const QByteArray& line)
{
    // A line that starts with a blank continues the previous header's value.
    if (IsBlank(line.at(0))) {
        // A continuation before the first header has nothing to join and is dropped.
        if (!FHeaders.isEmpty()) {
            const QByteArray more = line.trimmed();
            if (!more.isEmpty()) FHeaders.last().Value += ' ' + more;
        }
        return;
    }
    const qsizetype colon = line.indexOf(':');
    // Lines without a colon or without a name before it are skipped and do not fail the reply.
    if (colon <= 0) return;
    FHeaders.append(THttpHeader{line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
}

void THttpReplyReader::FinishHead()
{
    FHeadComplete = true;
    FState = TState::Body;
    // The order of these tests matters: a 204 ends here whatever its headers say, and chunked
    // framing takes precedence over a Content-Length.
    if (FStatusCode == 204) {
        FFraming = TFraming::None;
        FState = TState::Done;
        return;
    }
    if (Header("Transfer-Encoding").toLower().contains("chunked")) {
        FFraming = TFraming::Chunked;
        FChunkStep = TChunkStep::Size;
        return;
    }
    const QByteArray lengthText = Header("Content-Length");
    const std::optional<qint64> length = lengthText.isNull() ? std::nullopt : ParseDecimal(lengthText);
    if (length) {
        // Done at once, since no body byte will arrive to make BodyTaken end the reply.
        if (*length == 0) {
            FFraming = TFraming::None;
            FState = TState::Done;
            return;
        }
        FFraming = TFraming::Length;
        FRemaining = *length;
        FAnnounced = *length;
        return;
    }
    // No usable length: the body runs to the end of the connection.
    FFraming = TFraming::UntilClose;
}

void THttpReplyReader::ParseChunkSize(const QByteArray& line)
{
    QByteArray text = line;
    const qsizetype extension = text.indexOf(';');
    // Anything after a semicolon is a chunk extension and is ignored: "1A;x=y" leaves "1A", which
    // gives 1 * 16 + 10 = 26.
    if (extension >= 0) text.truncate(extension);
    text = text.trimmed();
    if (text.isEmpty()) return Fail(QString::fromLatin1(KChunkSizeError));
    qint64 size = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return Fail(QString::fromLatin1(KChunkSizeError));
        // One more hex digit shifts by 4 bits, so a larger size would overflow qint64.
        if (size > (std::numeric_limits<qint64>::max() >> 4))
            return Fail(QString::fromLatin1(KChunkSizeError));
        size = (size << 4) | digit;
    }
    // A zero chunk ends the data but not the reply: trailer lines follow up to an empty one.
    if (size == 0) {
        FChunkStep = TChunkStep::Trailer;
    } else {
        FRemaining = size;
        FChunkStep = TChunkStep::Data;
    }
}

void THttpReplyReader::ReserveBody(qsizetype size)
{
    if (FBody.capacity() - FBody.size() >= size) return;
    // Grow geometrically with what has arrived, never past an announced length.
    qint64 want = std::max<qint64>(FBody.size() + size, 2 * qint64(FBody.size()));
    // With 300 KB held and 256 KB more needed, doubling asks for 600 KB; an announced 580 KB
    // lowers that to 580. The outer max below keeps room for the bytes at hand in any case.
    if (FAnnounced > 0) want = std::min(want, FAnnounced);
    FBody.reserve(qsizetype(std::max<qint64>(want, FBody.size() + size)));
}

void THttpReplyReader::AppendBody(const char* data, qsizetype size)
{
    if (FKeepBody && size > 0) {
        ReserveBody(size);
        FBody.append(data, size);
    }
    // Runs for a dropped body too: its bytes must still be counted, or the end of the reply would
    // not be found.
    BodyTaken(size);
}

// Counts body bytes that arrived, by whichever path, and moves the framing on.
void THttpReplyReader::BodyTaken(qsizetype size)
{
    FBodyBytes += size;
    switch (FFraming) {
    case TFraming::Length:
        FRemaining -= size;
        if (FRemaining == 0) FState = TState::Done;
        break;
    case TFraming::Chunked:
        FRemaining -= size;
        // The chunk's data is complete, but its closing line break must be read before the next
        // size line.
        if (FRemaining == 0) FChunkStep = TChunkStep::DataEnd;
        break;
    case TFraming::UntilClose:
    case TFraming::None:
        break;
    }
}

// Lends space at the end of the body so a receive can write there without a copy. Null sends the
// caller to Feed instead. Until BodyReceived is called the body's size includes bytes that have
// not arrived, so that call must follow even when nothing was received.
char* THttpReplyReader::BodyRoom(qsizetype want, qsizetype* room)
{
    *room = 0;
    FRoomStart = -1;
    if (FState != TState::Body || !FKeepBody || want <= 0) return nullptr;
    qint64 limit = want;
    switch (FFraming) {
    case TFraming::Chunked:
        // Size lines and chunk ends have to be parsed by Feed and must not land in the body.
        if (FChunkStep != TChunkStep::Data) return nullptr;
        [[fallthrough]];
    case TFraming::Length:
        // Stops at the end of the chunk or body, so bytes after it are not taken for body: 26
        // bytes left give a room of 26 however much was wanted.
        limit = std::min<qint64>(limit, FRemaining);
        break;
    case TFraming::UntilClose:
        break;
    case TFraming::None:
        return nullptr;
    }
    if (limit <= 0) return nullptr;
    ReserveBody(qsizetype(limit));
    FRoomStart = FBody.size();
    FBody.resize(FRoomStart + qsizetype(limit));  // within the capacity: no copy, no fill
    *room = qsizetype(limit);
    return FBody.data() + FRoomStart;
}

void THttpReplyReader::BodyReceived(qsizetype size)
{
    if (FRoomStart < 0) return;
    // Cuts off the part of the room that was not filled; a size of 0 restores the body as it was
    // before BodyRoom.
    FBody.resize(FRoomStart + size);
    FRoomStart = -1;
    FBytesAfterHead += size;
    BodyTaken(size);
}

// False, with the reply failed, once the head has grown beyond its bounds.
bool THttpReplyReader::CountHeadBytes(qsizetype size)
{
    FHeadBytes += size;
    if (FHeadBytes <= KHttpMaxHeadBytes) return true;
    Fail(QString::fromLatin1(KHeadSizeError));
    return false;
}

// Returns how many bytes were used, which may be fewer than given: it stops after the head and at
// the end of the reply. The caller feeds the rest again, or treats it as stray once the reply is
// done.
qsizetype THttpReplyReader::Feed(const char* data, qsizetype size)
{
    qsizetype pos = 0;
    while (pos < size) {
        switch (FState) {
        case TState::Done:
        case TState::Failed:
            return pos;
        case TState::StatusLine:
        case TState::Headers: {
            qsizetype used = 0;
            const bool whole = TakeLine(data + pos, size - pos, &used);
            pos += used;
            // The failure test comes first, so an error already set by TakeLine is kept. A partial
            // line counts towards the head's size as it arrives, not only when complete.
            if (FState == TState::Failed || !CountHeadBytes(used) || !whole) return pos;
            if (++FHeadLines > KHttpMaxHeadLines) {
                Fail(QString::fromLatin1(KHeadSizeError));
                return pos;
            }
            const QByteArray line = LineText();
            FLine.clear();
            if (FState == TState::StatusLine) {
                if (line.isEmpty()) continue;  // stray blank lines before a reply
                FStatusLine = line;
                ParseStatusLine();
                FState = TState::Headers;
            } else if (!line.isEmpty()) {
                AddHeaderLine(line);
            } else if (FStatusCode == 100) {
                FStatusLine.clear();
                FStatusCode = -1;
                FHeaders.clear();
                FState = TState::StatusLine;
            } else {
                FinishHead();
                // Returns with body bytes possibly unread, so THttpClient can act on the head, for
                // instance by dropping the body, before any of it is stored.
                return pos;
            }
            break;
        }
        case TState::Body: {
            const qsizetype start = pos;
            const qsizetype available = size - pos;
            switch (FFraming) {
            case TFraming::UntilClose:
                AppendBody(data + pos, available);
                pos = size;
                break;
            case TFraming::Length: {
                const qsizetype take = qsizetype(std::min<qint64>(available, FRemaining));
                AppendBody(data + pos, take);
                pos += take;
                break;
            }
            case TFraming::Chunked:
                if (FChunkStep == TChunkStep::Data) {
                    const qsizetype take = qsizetype(std::min<qint64>(available, FRemaining));
                    AppendBody(data + pos, take);
                    pos += take;
                    break;
                }
                {
                    qsizetype used = 0;
                    const bool whole = TakeLine(data + pos, available, &used);
                    pos += used;
                    if (whole) {
                        const QByteArray line = LineText();
                        FLine.clear();
                        if (FChunkStep == TChunkStep::Size) {
                            ParseChunkSize(line);
                        } else if (FChunkStep == TChunkStep::DataEnd) {
                            if (line.isEmpty())
                                FChunkStep = TChunkStep::Size;
                            else
                                Fail(QString::fromLatin1(KChunkEndError));
                        } else if (line.isEmpty()) {
                            FState = TState::Done;  // trailer headers are read and ignored
                        }
                    }
                }
                break;
            case TFraming::None:
                FState = TState::Done;
                break;
            }
            // Includes chunk size lines and dropped bytes, as any of them shows that the body has
            // begun; THttpClient stops its body wait timer on this.
            FBytesAfterHead += pos - start;
            break;
        }
        }
    }
    return pos;
}

// Repeats Feed because one call ends at the head. Bytes beyond the end of the reply are left
// unused and show in the returned count.
qsizetype THttpReplyReader::FeedAll(const char* data, qsizetype size)
{
    qsizetype pos = 0;
    while (pos < size && !Done() && !Failed()) {
        const qsizetype used = Feed(data + pos, size - pos);
        pos += used;
        if (used == 0 && !HeadComplete()) break;
    }
    return pos;
}

void THttpReplyReader::FeedEnd()
{
    switch (FState) {
    case TState::StatusLine:
    case TState::Headers:
        Fail(QString::fromLatin1(KClosedError));
        // Lets THttpClient report a close before the end of the head as Closed and not as a
        // malformed reply.
        FClosedEarly = true;
        break;
    case TState::Body:
        // The close ends the body with what has arrived, and the flag tells this end from one
        // given by the framing.
        FEndedByClose = true;
        FState = TState::Done;
        break;
    // A close after the end changes nothing, so a finished reply stays done and an earlier error
    // keeps its text.
    case TState::Done:
    case TState::Failed:
        break;
    }
}
