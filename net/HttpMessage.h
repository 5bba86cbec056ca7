#pragma once
// The HTTP/1.0 exchange as pure functions over bytes: the request head the post sends, and an
// incremental reader of the reply. Neither touches a socket, so both are tested and fuzzed in
// memory with any split of the bytes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The longest status or header line accepted, line break not counted.
inline constexpr qsizetype KHttpMaxLineLength = 16384;
// The most bytes and lines of a reply's head as a whole (any 100 replies before it and the
// blank lines before a status line included), far above what any real server sends; beyond
// either the reply fails, so a head without end costs bounded memory.
inline constexpr qsizetype KHttpMaxHeadBytes = 1024 * 1024;
inline constexpr qsizetype KHttpMaxHeadLines = 32768;

struct THttpRequestHead {
    QByteArray Method = "POST";
    QByteArray Target = "/";              // sent exactly as given
    QByteArray Host;                      // the Host header's value
    QByteArray User;                      // Authorization is always sent; empty parts give
    QByteArray Password;                  // the Basic form of a lone colon
    std::optional<qint64> ContentLength;  // sent when set (every POST, 0 included)
    QByteArray Cookie;                    // sent when not empty
    // Sent after Authorization when not empty (a request through a proxy that asked for
    // credentials), in place of a line of that name among Extra.
    QByteArray ProxyAuthorization;
    // The slot's own header lines, "Name: value" as checked by CheckRequestHeaders. A line naming
    // one of KHttpReplaceableHeaders goes out in that header's place instead of its fixed value;
    // the others follow the fixed headers in their order, before the Cookie of a redirect, whose
    // cookies a Cookie line among them takes in so that one Cookie header is sent.
    QList<QByteArray> Extra;
};

// The fixed headers a line of the slot's own replaces in its place.
inline constexpr const char* KHttpReplaceableHeaders[] = {"Connection", "Accept", "Accept-Encoding",
                                                          "User-Agent", "Authorization"};

// The name of a header line: the bytes before its first colon (the whole line without one).
QByteArrayView HeaderLineName(QByteArrayView line);
// Whether the line's name is name, letter case ignored.
bool HeaderLineIs(QByteArrayView line, QByteArrayView name);
// The slot's own lines for a request to another host and port than the first: Authorization and
// Cookie, like the URL's credentials, belong to the host and port they were written for.
QList<QByteArray> HeadersForAnotherHost(const QList<QByteArray>& lines);

// "Basic " + Base64 of user ":" password.
QByteArray BasicAuthorization(const QByteArray& user, const QByteArray& password);

// The request line and the header lines in their fixed order (with the slot's own lines, see
// THttpRequestHead::Extra), each ended by CR LF, and the empty line; the body follows it on the
// wire unchanged.
QByteArray BuildRequestHead(const THttpRequestHead& head);

// The request that opens a tunnel through a proxy to authority ("host:port", an IPv6 literal in
// brackets): "CONNECT authority HTTP/1.1", its Host, and Proxy-Authorization when not empty.
QByteArray BuildConnectRequest(const QByteArray& authority, const QByteArray& proxyAuthorization);

struct THttpHeader {
    QByteArray Name;
    QByteArray Value;  // blanks around it removed
};

// Reads one reply from bytes fed in pieces of any size. A reply with status 100 is skipped with
// its headers. The body is framed by Transfer-Encoding chunked, else a Content-Length above 0,
// else the end of the connection; Content-Length 0 and status 204 mean no body. No allocation
// is ever sized from a length the reply announces: the body grows with the bytes that arrive.
class THttpReplyReader {
public:
    enum class TState { StatusLine, Headers, Body, Done, Failed };
    enum class TFraming { None, Chunked, Length, UntilClose };

    // Consumes bytes and returns how many it took. It stops early twice: once the head of the
    // reply is complete (HeadComplete() turns true; the caller may then choose DropBody), and
    // when the reply is done or has failed; bytes after a done reply belong to the next one.
    qsizetype Feed(const char* data, qsizetype size);
    qsizetype Feed(const QByteArray& bytes) { return Feed(bytes.constData(), bytes.size()); }
    // Feeds everything, stepping over the stop at the head; for whole buffers and tests.
    qsizetype FeedAll(const char* data, qsizetype size);
    // The peer closed the connection. Before the head is complete this fails with
    // "Connection Closed Gracefully."; in a body it ends the body with what arrived.
    void FeedEnd();
    // Room for the next body bytes straight in the body's own buffer, so a socket can receive
    // into it without a copy: at most want bytes, no more than the framing lets through. Null
    // (and *room 0) when the next bytes must go through Feed: the head, chunk lines, a dropped
    // body. Every call is followed by BodyReceived with how many bytes were written there.
    char* BodyRoom(qsizetype want, qsizetype* room);
    void BodyReceived(qsizetype size);
    // Bytes of the body are counted but not kept (redirect and failure bodies).
    void DropBody() { FKeepBody = false; }
    void Reset();

    TState State() const { return FState; }
    bool HeadComplete() const
    {
        return FState == TState::Body || FState == TState::Done ||
               (FState == TState::Failed && FHeadComplete);
    }
    bool Done() const { return FState == TState::Done; }
    bool Failed() const { return FState == TState::Failed; }
    // True when the body ended by its own framing, so the connection can carry another reply.
    bool EndedByFraming() const { return FState == TState::Done && !FEndedByClose; }
    QString Error() const { return FError; }
    // The failure is the peer's close before the head was complete.
    bool ClosedEarly() const { return FClosedEarly; }

    const QByteArray& StatusLine() const { return FStatusLine; }
    // The second space-separated field of the status line as an integer, -1 when not a number.
    int StatusCode() const { return FStatusCode; }
    const QList<THttpHeader>& Headers() const { return FHeaders; }
    // The first header of that name (letter case ignored), or a null array.
    QByteArray Header(const QByteArray& name) const;
    QList<QByteArray> HeaderValues(const QByteArray& name) const;
    TFraming Framing() const { return FFraming; }

    const QByteArray& Body() const { return FBody; }
    QByteArray TakeBody() { return std::exchange(FBody, QByteArray()); }
    // Empties the body kept so far but keeps its buffer, so a body passed on as it arrives reuses
    // one block of memory; BodyBytes still counts it.
    void ClearBody() { FBody.truncate(0); }
    // Body bytes seen, kept or dropped.
    qint64 BodyBytes() const { return FBodyBytes; }
    // Bytes fed after the head was complete, framing included; tells whether a body has begun.
    qint64 BytesAfterHead() const { return FBytesAfterHead; }

private:
    enum class TChunkStep { Size, Data, DataEnd, Trailer };

    // Appends to FLine up to and including LF; true when a whole line is there.
    bool TakeLine(const char* data, qsizetype size, qsizetype* used);
    QByteArray LineText() const;  // FLine without its CR LF
    void Fail(const QString& error);
    void StartHeaders();
    void FinishHead();
    void ParseStatusLine();
    void AddHeaderLine(const QByteArray& line);
    void ReserveBody(qsizetype size);
    void AppendBody(const char* data, qsizetype size);
    void BodyTaken(qsizetype size);
    bool CountHeadBytes(qsizetype size);
    void ParseChunkSize(const QByteArray& line);

    TState FState = TState::StatusLine;
    TFraming FFraming = TFraming::None;
    TChunkStep FChunkStep = TChunkStep::Size;
    QByteArray FLine;
    QByteArray FStatusLine;
    int FStatusCode = -1;
    QList<THttpHeader> FHeaders;
    QByteArray FBody;
    qint64 FRemaining = 0;   // of a Content-Length body or the current chunk
    qint64 FAnnounced = -1;  // Content-Length, only to stop growth beyond it
    qint64 FBodyBytes = 0;
    qint64 FBytesAfterHead = 0;
    qsizetype FHeadBytes = 0;
    qsizetype FHeadLines = 0;
    qsizetype FRoomStart = -1;  // where BodyRoom's room begins in FBody
    bool FKeepBody = true;
    bool FEndedByClose = false;
    bool FHeadComplete = false;
    bool FClosedEarly = false;
    QString FError;
};
