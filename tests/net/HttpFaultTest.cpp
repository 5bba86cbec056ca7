// Faults on the wire that the client settles without the window: a reply that arrives one byte
// at a time in every framing, and a post abandoned in the middle of its body.
#include "net/HttpClient.h"

#include "tests/support/core/LoopbackServer.h"
#include "tests/support/core/TestEnv.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using TEnd = TLoopbackReply::TEnd;

// The default end suits a reply delimited by the close. Replies with their own framing are given
// KeepOpen, so a client that waited for the close instead of following the framing would run into
// the test's timeout.
TLoopbackReply Dripped(const QByteArray& bytes, TEnd end = TEnd::Close)
{
    TLoopbackReply reply;
    reply.Bytes = bytes;
    reply.End = end;
    reply.DripMs = 1;
    reply.DripBytes = 1;
    return reply;
}

struct TDripCase {
    const char* Name;
    QList<TLoopbackReply> Replies;
    QByteArray Body;
    // Requests the server must see for one Post: 2 when a redirect is followed, otherwise 1. The
    // connection count must be 1 either way.
    int Requests;
};

TEST(HttpFault, EveryFramingSurvivesAReplyArrivingOneByteAtATime)
{
    const QByteArray body = "<r>\r\n<v>1</v>\r\n</r>";
    const TDripCase cases[] = {
        {"Length", {Dripped(TLoopbackReply::HttpBytes("200 OK", body), TEnd::KeepOpen)}, body, 1},
        {"Chunked",
         {Dripped("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "5;x=1\r\n<r>\r\n\r\nE\r\n<v>1</v>\r\n</r>\r\n0\r\nX-Trailer: t\r\n\r\n",
                  TEnd::KeepOpen)},
         body,
         1},
        {"UntilClose", {Dripped("HTTP/1.0 200 OK\r\nServer: s\r\n\r\n" + body)}, body, 1},
        {"ContinueFirst",
         {Dripped("HTTP/1.1 100 Continue\r\nX-Skip: 1\r\n\r\n" + TLoopbackReply::HttpBytes("200 OK", body),
                  TEnd::KeepOpen)},
         body,
         1},
        {"RedirectOnTheKeptConnection",
         {Dripped(TLoopbackReply::HttpBytes("302 Found", "<moved/>",
                                            {{"Location", "/next"}, {"Connection", "keep-alive"}}),
                  TEnd::KeepOpen),
          Dripped(TLoopbackReply::HttpBytes("200 OK", body), TEnd::KeepOpen)},
         body,
         2},
    };
    for (const TDripCase& c : cases) {
        TLoopbackServer server;
        qint64 total = 0;
        for (const TLoopbackReply& reply : c.Replies) {
            server.Enqueue(reply);
            total += reply.Bytes.size();
        }
        THttpClient client;
        std::optional<THttpOutcome> outcome;
        qint64 received = 0;
        QObject::connect(&client, &THttpClient::Finished, &client,
                         [&](const THttpOutcome& o) { outcome = o; });
        QObject::connect(&client, &THttpClient::Progress, &client, [&](qint64 bytes) { received = bytes; });
        client.Post(server.Url("/first"), "x");
        ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }, 20000)) << c.Name;
        EXPECT_TRUE(outcome->Success) << c.Name << ": " << outcome->ErrorText.toStdString();
        EXPECT_EQ(outcome->Body, c.Body) << c.Name;
        EXPECT_EQ(server.RequestCount(), c.Requests) << c.Name;
        EXPECT_EQ(server.ConnectionCount(), 1) << c.Name;
        EXPECT_EQ(received, total) << c.Name;
    }
}

TEST(HttpFault, AbortInTheMiddleOfTheBodyClosesTheConnectionAndReportsNothing)
{
    TLoopbackServer server;
    TLoopbackReply slow = TLoopbackReply::Http("200 OK", QByteArray(400, 'b'));
    // At 8 bytes every 10 ms the 400-byte body takes about 50 steps, roughly half a second, which
    // leaves time to abort while it is still arriving.
    slow.DripMs = 10;
    slow.DripBytes = 8;
    server.Enqueue(slow);
    server.Enqueue(TLoopbackReply::Http("200 OK", "<second/>"));
    THttpClient client;
    // Counted apart from outcome, because a filled optional cannot show that Finished came twice.
    int finished = 0;
    std::optional<THttpOutcome> outcome;
    qint64 received = 0;
    QObject::connect(&client, &THttpClient::Finished, &client, [&](const THttpOutcome& o) {
        ++finished;
        outcome = o;
    });
    QObject::connect(&client, &THttpClient::Progress, &client, [&](qint64 bytes) { received = bytes; });
    client.Post(server.Url("/"), "x");
    // Well past the head, well before the end of the body.
    ASSERT_TRUE(WaitUntil([&] { return received > 100; }));
    client.Abort();
    // Checked with no wait in between: Abort must leave the client idle by the time it returns,
    // whereas the server may notice the close later.
    EXPECT_FALSE(client.Busy());
    EXPECT_TRUE(WaitUntil([&] { return server.OpenConnectionCount() == 0; }));
    EXPECT_EQ(finished, 0);

    // The same client posts again on a new connection and gets the next reply whole.
    client.Post(server.Url("/"), "y");
    // The aborted post left outcome empty, so this wait can only be met by a Finished signal that
    // comes after the abort.
    ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(outcome->Success);
    EXPECT_EQ(outcome->Body, QByteArray("<second/>"));
    EXPECT_EQ(server.ConnectionCount(), 2);
}

}  // namespace
