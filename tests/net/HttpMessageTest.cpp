#include "net/HttpMessage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

using TState = THttpReplyReader::TState;

// Compares the whole head as one string, so a moved, added or missing header fails. Method is left
// at its default, which must give POST. The credentials are the Base64 form of "user:pass".
TEST(HttpRequestHead, PostCarriesTheFixedHeadersInTheirOrder)
{
    THttpRequestHead head;
    head.Target = "/svc/x.php?a=1";
    head.Host = "host:8080";
    head.User = "user";
    head.Password = "pass";
    head.ContentLength = 7;
    EXPECT_EQ(BuildRequestHead(head), QByteArray("POST /svc/x.php?a=1 HTTP/1.0\r\n"
                                                 "Connection: keep-alive\r\n"
                                                 "Content-Length: 7\r\n"
                                                 "Host: host:8080\r\n"
                                                 "Accept: text/html, */*\r\n"
                                                 "Accept-Encoding: identity\r\n"
                                                 "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                                 "Authorization: Basic dXNlcjpwYXNz\r\n"
                                                 "\r\n"));
}

// ContentLength is left unset here, and the line must then be absent. Empty credentials still
// produce an Authorization header: "Og==" is the Base64 form of the lone colon between two empty
// strings. The cookie line comes last.
TEST(HttpRequestHead, GetAfterARedirectHasNoLengthAndCarriesCookies)
{
    THttpRequestHead head;
    head.Method = "GET";
    head.Target = "/next";
    head.Host = "host";
    head.Cookie = "sid=abc; t=1";
    EXPECT_EQ(BuildRequestHead(head), QByteArray("GET /next HTTP/1.0\r\n"
                                                 "Connection: keep-alive\r\n"
                                                 "Host: host\r\n"
                                                 "Accept: text/html, */*\r\n"
                                                 "Accept-Encoding: identity\r\n"
                                                 "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                                 "Authorization: Basic Og==\r\n"
                                                 "Cookie: sid=abc; t=1\r\n"
                                                 "\r\n"));
}

TEST(HttpRequestHead, EmptyBodyStillNamesItsLength)
{
    // Zero must be told apart from an unset length: 0 writes the header, while the default in the
    // GET test leaves it out.
    THttpRequestHead head;
    head.Host = "h";
    head.ContentLength = 0;
    EXPECT_TRUE(BuildRequestHead(head).contains("\r\nContent-Length: 0\r\nHost: h\r\n"));
}

TEST(HttpRequestHead, TheSlotsOwnLinesReplaceFixedHeadersInPlaceAndFollowTheRest)
{
    THttpRequestHead head;
    head.Target = "/svc";
    head.Host = "h";
    head.ContentLength = 3;
    head.Extra = {"Content-Type: text/xml; charset=utf-8", "user-agent:Probe/2", "SOAPAction: \"urn:Get\"",
                  "Authorization: Bearer t0ken", "Accept: application/soap+xml"};
    EXPECT_EQ(BuildRequestHead(head), QByteArray("POST /svc HTTP/1.0\r\n"
                                                 "Connection: keep-alive\r\n"
                                                 "Content-Length: 3\r\n"
                                                 "Host: h\r\n"
                                                 "Accept: application/soap+xml\r\n"
                                                 "Accept-Encoding: identity\r\n"
                                                 "user-agent:Probe/2\r\n"
                                                 "Authorization: Bearer t0ken\r\n"
                                                 "Content-Type: text/xml; charset=utf-8\r\n"
                                                 "SOAPAction: \"urn:Get\"\r\n"
                                                 "\r\n"));
}

TEST(HttpRequestHead, ACookieLineTakesInTheCookiesOfTheRedirects)
{
    THttpRequestHead head;
    head.Method = "GET";
    head.Host = "h";
    head.Cookie = "sid=abc";
    const struct {
        QList<QByteArray> Extra;
        QByteArray Tail;  // after the Authorization line
    } cases[] = {
        {{}, "Cookie: sid=abc\r\n"},
        {{"X-A: 1"}, "X-A: 1\r\nCookie: sid=abc\r\n"},
        {{"cookie: own=1 ", "X-A: 1"}, "cookie: own=1; sid=abc\r\nX-A: 1\r\n"},
        {{"Cookie:"}, "Cookie: sid=abc\r\n"},
    };
    for (const auto& c : cases) {
        head.Extra = c.Extra;
        EXPECT_TRUE(BuildRequestHead(head).endsWith("Authorization: Basic Og==\r\n" + c.Tail + "\r\n"))
            << BuildRequestHead(head).toStdString();
    }
    // Without cookies from a redirect the line goes as it was written.
    head.Cookie.clear();
    head.Extra = {"Cookie: own=1 "};
    EXPECT_TRUE(BuildRequestHead(head).endsWith("Basic Og==\r\nCookie: own=1 \r\n\r\n"));
}

TEST(HttpRequestHead, AnotherHostGetsTheLinesWithoutTheCredentials)
{
    EXPECT_EQ(
        HeadersForAnotherHost({"Content-Type: text/xml", "authorization: Bearer t", "X-A: 1", "COOKIE: s=1"}),
        (QList<QByteArray>{"Content-Type: text/xml", "X-A: 1"}));
    EXPECT_TRUE(HeaderLineIs("x-a: 1", "X-A"));
    EXPECT_FALSE(HeaderLineIs("X-AB: 1", "X-A"));
    EXPECT_EQ(HeaderLineName("X-A: b:c"), QByteArrayView("X-A"));
}

TEST(HttpRequestHead, BasicForms)
{
    EXPECT_EQ(BasicAuthorization("", ""), QByteArray("Basic Og=="));
    EXPECT_EQ(BasicAuthorization("user", "pass"), QByteArray("Basic dXNlcjpwYXNz"));
    EXPECT_EQ(BasicAuthorization("Aladdin", "open sesame"), QByteArray("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
}

// One reply, fed whole; FeedEnd after it when the peer closes.
struct TReplyCase {
    const char* Name;
    QByteArray Bytes;
    // True where the reply relies on the end of the connection, either as its normal end or as a
    // premature one. When it is false, the reader must reach its final state from the bytes alone.
    bool Close;
    TState State;
    // The value is -1 both when no final status line was accepted and when its code cannot be
    // parsed. A bad code alone is no failure: "HTTP/1.1 abc Weird" still ends as Done.
    int StatusCode;
    QByteArray StatusLine;
    // Also compared for failed replies: body bytes accepted before the error stay readable, as
    // with "abc" in the chunk overrun case.
    QByteArray Body;
    const char* Error;
};

// The argument counts the whole line without its CRLF, name included: "X-Long: " takes 8
// characters and the filler the rest. Thus 16384 gives a line exactly at the limit and 16385 one
// just past it. Arguments below 8 are not meant.
QByteArray LongHeader(qsizetype valueLength)
{
    return "X-Long: " + QByteArray(valueLength - 8, 'v') + "\r\n";
}

// A head of exactly total bytes, its empty line included, announcing a body of one byte.
QByteArray HeadOfBytes(qsizetype total)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n";
    while (total - 2 - head.size() > 0) {
        const qsizetype left = total - 2 - head.size();
        // The count includes "X: " and the CRLF, 5 bytes together. The cap of 16000 stays under
        // the 16384 line limit, so only the size of the whole head can trip the reader.
        qsizetype line = std::min<qsizetype>(left, 16000);
        // With 16003 bytes left, a full line would strand 3, too few for a header line. Taking
        // 15994 leaves 9 instead.
        if (left - line > 0 && left - line < 6) line -= 6;  // room for a last line of six or more
        head += "X: " + QByteArray(line - 5, 'v') + "\r\n";
    }
    return head + "\r\n";
}

// A head of exactly total lines (status line and empty line included).
QByteArray HeadOfLines(qsizetype total)
{
    // Three lines are fixed: status, length and the empty one. The filler lines are 6 bytes each,
    // so 32769 lines come to under 200000 bytes and the line bound is reached long before the byte
    // bound.
    return "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n" + QByteArray("a: b\r\n").repeated(total - 3) + "\r\n";
}

std::vector<TReplyCase> ReplyCases()
{
    const QByteArray ok = "HTTP/1.1 200 OK";
    return {
        {"ContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, TState::Done, 200, ok,
         "hello", ""},
        {"ContentLengthIgnoresBytesBeyond", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", false,
         TState::Done, 200, ok, "he", ""},
        {"ZeroLength", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, TState::Done, 200, ok, "", ""},
        {"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", false, TState::Done, 204, "HTTP/1.1 204 No Content",
         "", ""},
        {"Chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n"
         "0\r\nX-Trailer: 1\r\n\r\n",
         false, TState::Done, 200, ok, "hello world", ""},
        {"ChunkedWinsOverLength",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: gzip, "
         "Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n",
         false, TState::Done, 200, ok, "0123456789", ""},
        {"ReadToClose", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nline 1\nline 2\n", true, TState::Done, 200,
         "HTTP/1.0 200 OK", "line 1\nline 2\n", ""},
        {"UnusableLengthReadsToClose", "HTTP/1.0 200 OK\r\nContent-Length: -4\r\n\r\nabc", true, TState::Done,
         200, "HTTP/1.0 200 OK", "abc", ""},
        {"EarlyCloseInLengthBody", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", true, TState::Done,
         200, ok, "abc", ""},
        {"EarlyCloseInChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc", true,
         TState::Done, 200, ok, "abc", ""},
        {"ContinueIsSkipped",
         "HTTP/1.1 100 Continue\r\nX-Skip: 1\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
         false, TState::Done, 201, "HTTP/1.1 201 Created", "ok", ""},
        {"LineFeedsOnly", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", false, TState::Done, 200, ok, "abc",
         ""},
        {"CodeNotANumber", "HTTP/1.1 abc Weird\r\nContent-Length: 0\r\n\r\n", false, TState::Done, -1,
         "HTTP/1.1 abc Weird", "", ""},
        {"NoSpaceInStatusLine", "garbage\r\n\r\n", true, TState::Done, -1, "garbage", "", ""},
        {"TwoSpacesLeaveAnEmptyCode", "HTTP/1.1  200 OK\r\nContent-Length: 0\r\n\r\n", false, TState::Done,
         -1, "HTTP/1.1  200 OK", "", ""},
        {"ClosedBeforeAnything", "", true, TState::Failed, -1, "", "", "Connection Closed Gracefully."},
        {"ClosedInStatusLine", "HTTP/1.1 200", true, TState::Failed, -1, "", "",
         "Connection Closed Gracefully."},
        {"ClosedInHeaders", "HTTP/1.1 200 OK\r\nContent-Le", true, TState::Failed, 200, ok, "",
         "Connection Closed Gracefully."},
        {"HeaderLineAtTheLimit", "HTTP/1.1 200 OK\r\n" + LongHeader(16384) + "Content-Length: 1\r\n\r\nx",
         false, TState::Done, 200, ok, "x", ""},
        {"HeaderLineBeyondTheLimit", "HTTP/1.1 200 OK\r\n" + LongHeader(16385) + "Content-Length: 1\r\n\r\nx",
         false, TState::Failed, 200, ok, "", "Max line length exceeded."},
        {"StatusLineBeyondTheLimit", "HTTP/1.1 200 " + QByteArray(16384, 'K') + "\r\n\r\n", false,
         TState::Failed, -1, "", "", "Max line length exceeded."},
        {"UnendedLineBeyondTheLimit", "HTTP/1.1 200 OK\r\nX: " + QByteArray(3 * 16384, 'v'), false,
         TState::Failed, 200, ok, "", "Max line length exceeded."},
        {"ChunkSizeOverflows",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\nabc", false,
         TState::Failed, 200, ok, "", "Invalid chunk size in the reply."},
        {"ChunkSizeNotHex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc", false,
         TState::Failed, 200, ok, "", "Invalid chunk size in the reply."},
        {"ChunkSizeMissing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", false,
         TState::Failed, 200, ok, "", "Invalid chunk size in the reply."},
        {"ChunkDataOverruns", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n0\r\n\r\n",
         false, TState::Failed, 200, ok, "abc", "Invalid chunk framing in the reply."},
        {"HeadAtTheByteBound", HeadOfBytes(1048576) + "x", false, TState::Done, 200, ok, "x", ""},
        {"HeadBeyondTheByteBound", HeadOfBytes(1048577) + "x", false, TState::Failed, 200, ok, "",
         "Max header size exceeded."},
        {"HeadAtTheLineBound", HeadOfLines(32768) + "x", false, TState::Done, 200, ok, "x", ""},
        {"HeadBeyondTheLineBound", HeadOfLines(32769) + "x", false, TState::Failed, 200, ok, "",
         "Max header size exceeded."},
        {"InterimRepliesCountTowardsTheBound",
         QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(1048576 / 25 + 1) + "HTTP/1.1 200 OK\r\n\r\n",
         false, TState::Failed, -1, "", "", "Max header size exceeded."},
        {"ChunkSizeLineBeyondTheLimit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(16385, '0') + "\r\n", false,
         TState::Failed, 200, ok, "", "Max line length exceeded."},
    };
}

// Uses only non-fatal checks, so one bad case reports all its differing fields. The name goes into
// each message because the callers loop over the table.
void ExpectCase(const THttpReplyReader& reader, const TReplyCase& c)
{
    EXPECT_EQ(reader.State(), c.State) << c.Name;
    EXPECT_EQ(reader.StatusCode(), c.StatusCode) << c.Name;
    EXPECT_EQ(reader.StatusLine(), c.StatusLine) << c.Name;
    EXPECT_EQ(reader.Body(), c.Body) << c.Name;
    EXPECT_EQ(reader.Error().toStdString(), c.Error) << c.Name;
}

TEST(HttpReplyReader, ReadsEachKindOfReply)
{
    for (const TReplyCase& c : ReplyCases()) {
        THttpReplyReader reader;
        // FeedAll carries on past the end of the head, where a single Feed call would stop.
        reader.FeedAll(c.Bytes.constData(), c.Bytes.size());
        if (c.Close) reader.FeedEnd();
        ExpectCase(reader, c);
    }
}

// Feeds the bytes in random pieces, stepping over the stop at the head as the client does; with
// intoRoom, body bytes go straight into the reader's body room where it offers one, as the
// client receives them.
void FeedInPieces(THttpReplyReader& reader, const QByteArray& bytes, std::mt19937& random,
                  bool intoRoom = false)
{
    qsizetype pos = 0;
    // Stopping at Done matters for replies with surplus bytes: with length 2 and "hello", the last
    // three characters do not belong to this reply.
    while (pos < bytes.size() && !reader.Done() && !reader.Failed()) {
        // The upper bound is at least 1 because pos is still inside the bytes, as the distribution
        // requires its lower bound not to exceed its upper one.
        std::uniform_int_distribution<qsizetype> length(1, std::min<qsizetype>(bytes.size() - pos, 40));
        const qsizetype piece = length(random);
        qsizetype room = 0;
        // A null pointer means no direct room at this point, and the piece then goes through Feed.
        // The copy relies on room being positive and no larger than piece; otherwise the loop
        // would stall or read past the input.
        if (char* into = intoRoom ? reader.BodyRoom(piece, &room) : nullptr) {
            std::memcpy(into, bytes.constData() + pos, size_t(room));
            // The copy alone does not tell the reader anything; this call reports how many bytes
            // were placed in its room.
            reader.BodyReceived(room);
            pos += room;
            continue;
        }
        qsizetype used = 0;
        // Feed may take less than it is offered, notably when the head ends inside the piece, so
        // the rest is offered again. Each call has to consume something or this loop would not
        // end.
        while (used < piece && !reader.Done() && !reader.Failed())
            used += reader.Feed(bytes.constData() + pos + used, piece - used);
        pos += used;
    }
}

TEST(HttpReplyReader, AnySplitOfTheBytesGivesTheSameResult)
{
    // The fixed seed makes a failing split repeatable. The generator is shared by all cases, so
    // adding or moving a table entry changes the splits of those after it.
    std::mt19937 random(20240611);
    for (const TReplyCase& c : ReplyCases()) {
        for (int round = 0; round < 60; ++round) {
            THttpReplyReader reader;
            // Odd rounds use the direct body room and even rounds only Feed, which gives each path
            // 30 rounds per case.
            FeedInPieces(reader, c.Bytes, random, round % 2 == 1);
            if (c.Close) reader.FeedEnd();
            ExpectCase(reader, c);
            // Ends the test at the first bad split, which keeps one defect from being reported for
            // every later round.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(HttpReplyReader, StopsAtTheHeadSoTheBodyCanBeDropped)
{
    const QByteArray bytes = "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 6\r\n\r\nmoved!";
    THttpReplyReader reader;
    // The body is already in the buffer, yet Feed must return at its first byte. That gives the
    // caller a chance to inspect the head and choose what happens to the body.
    const qsizetype used = reader.Feed(bytes);
    EXPECT_EQ(used, bytes.indexOf("moved!"));
    ASSERT_TRUE(reader.HeadComplete());
    EXPECT_EQ(reader.BytesAfterHead(), 0);
    // Has to come before any body byte is fed. The body is still consumed and counted, so its 6
    // bytes show in BodyBytes and the framing completes, but nothing is stored.
    reader.DropBody();
    EXPECT_EQ(reader.Feed(bytes.constData() + used, bytes.size() - used), 6);
    EXPECT_TRUE(reader.Done());
    EXPECT_TRUE(reader.EndedByFraming());
    EXPECT_TRUE(reader.Body().isEmpty());
    EXPECT_EQ(reader.BodyBytes(), 6);
    EXPECT_EQ(reader.Header("location"), QByteArray("/x"));
}

TEST(HttpReplyReader, LeavesTheBytesOfTheNextReply)
{
    const QByteArray first = "HTTP/1.1 307 Temporary Redirect\r\nLocation: /b\r\nContent-Length: 1\r\n\r\nx";
    const QByteArray second = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    const QByteArray both = first + second;
    THttpReplyReader reader;
    // The returned count is where the next reply starts: FeedAll stops at Done even though more
    // bytes were offered.
    EXPECT_EQ(reader.FeedAll(both.constData(), both.size()), first.size());
    EXPECT_TRUE(reader.Done());
    // Needed before the reader can take another reply; the status and body checked below must come
    // from the second one alone.
    reader.Reset();
    reader.FeedAll(both.constData() + first.size(), second.size());
    EXPECT_EQ(reader.StatusCode(), 200);
    EXPECT_EQ(reader.Body(), QByteArray("ok"));
}

TEST(HttpReplyReader, HeadersKeepTheirOrderAndRepeats)
{
    const QByteArray bytes =
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-Folded: one\r\n  two\r\nset-cookie:  b=2 \r\n"
        "NoColon\r\nContent-Length: 0\r\n\r\n";
    THttpReplyReader reader;
    reader.FeedAll(bytes.constData(), bytes.size());
    ASSERT_TRUE(reader.Done());
    // Lookup ignores case, repeats stay in order of arrival, and the spaces around "b=2" are
    // trimmed.
    EXPECT_EQ(reader.HeaderValues("Set-Cookie"), (QList<QByteArray>{"a=1", "b=2"}));
    // A line that starts with spaces continues the previous value, joined by a single space.
    EXPECT_EQ(reader.Header("x-folded"), QByteArray("one two"));
    EXPECT_TRUE(reader.Header("NoColon").isNull());
    // Two cookies, the folded header and the length make 4; the continuation and the line without
    // a colon add no entries.
    EXPECT_EQ(reader.Headers().size(), 4);
}

TEST(HttpReplyReader, ReadToCloseEndsOnlyWithTheConnection)
{
    const QByteArray bytes = "HTTP/1.0 200 OK\r\n\r\nabc";
    THttpReplyReader reader;
    reader.FeedAll(bytes.constData(), bytes.size());
    // With neither a length nor chunks, no byte can mark the end, so the reader stays in the body
    // state after taking everything.
    EXPECT_EQ(reader.State(), TState::Body);
    EXPECT_EQ(reader.Framing(), THttpReplyReader::TFraming::UntilClose);
    reader.FeedEnd();
    EXPECT_TRUE(reader.Done());
    // Distinguishes a reply ended by the connection from one that completed by its own framing,
    // though both are Done.
    EXPECT_FALSE(reader.EndedByFraming());
}

TEST(HttpReplyReader, AnnouncedLengthNeverSizesTheBuffer)
{
    // Ten gigabytes announced, a few bytes sent: the buffer holds what came, not what was promised.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\n";
    THttpReplyReader reader;
    reader.FeedAll(head.constData(), head.size());
    const QByteArray piece(1000, 'b');
    for (int i = 0; i < 10; ++i) reader.Feed(piece);
    reader.FeedEnd();
    EXPECT_TRUE(reader.Done());
    EXPECT_EQ(reader.Body().size(), 10000);
    EXPECT_LE(reader.Body().capacity(), 4 * 10000);

    // A huge chunk announced likewise.
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\nabc";
    THttpReplyReader chunkReader;
    chunkReader.FeedAll(chunked.constData(), chunked.size());
    EXPECT_EQ(chunkReader.State(), TState::Body);
    EXPECT_EQ(chunkReader.Body(), QByteArray("abc"));
    EXPECT_LE(chunkReader.Body().capacity(), 1024);
}

TEST(HttpReplyReader, ExactLengthBodyFillsItsBufferWithoutSlack)
{
    const QByteArray body(3 * 1000 * 1000 + 17, 'z');
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    THttpReplyReader reader;
    reader.FeedAll(head.constData(), head.size());
    // The body is 3000017 bytes, so 45 full pieces are followed by one of 50897; the minimum keeps
    // that last call inside the array.
    for (qsizetype pos = 0; pos < body.size(); pos += 65536)
        reader.Feed(body.constData() + pos, std::min<qsizetype>(65536, body.size() - pos));
    ASSERT_TRUE(reader.Done());
    EXPECT_EQ(reader.Body(), body);
    // Has to be checked before TakeBody, which hands the body over and leaves the reader's own
    // empty.
    EXPECT_EQ(reader.Body().capacity(), body.size());
    const QByteArray taken = reader.TakeBody();
    EXPECT_EQ(taken.size(), body.size());
    EXPECT_TRUE(reader.Body().isEmpty());
}

}  // namespace
