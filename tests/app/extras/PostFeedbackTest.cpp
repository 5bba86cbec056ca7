/*
 * Posts from a real window and checks what the user is told: the stop tip and the busy cursor
 * while a post waits, and the caption's tip once it has ended. The tests write slot 0's files,
 * open the window on them and click Button1; a queued loopback reply, or a port that refuses,
 * decides how the post goes. PostEnded marks the moment from which the final texts can be read.
 */
#include "tests/support/core/LoopbackServer.h"
#include "tests/support/core/RefusedPort.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

class PostFeedback : public WindowFixture {
protected:
    // The files must be there before OpenWindow(), as the window takes the address to post to from
    // them.
    TForm1& WindowOn(const QString& url)
    {
        TestEnv::WriteFile(SlotUrlFileName(0), url.toUtf8() + "\r\n");
        TestEnv::WriteFile(SlotRequestFileName(0), "<req/>");
        return OpenWindow();
    }
    // Anchored at both ends, so a pattern has to account for the whole text and not just a part of
    // it.
    static bool Matches(const QString& text, const char* pattern)
    {
        return QRegularExpression(QStringLiteral("^") + QString::fromLatin1(pattern) + QStringLiteral("$"))
            .match(text)
            .hasMatch();
    }
    TLoopbackServer Server;
};

TEST_F(PostFeedback, WhileAPostWaitsTheStopTipCountsTheBytesAndTheCursorIsBusy)
{
    TForm1& w = WindowOn(Server.Url("/"));
    EXPECT_NE(w.Memo1->viewport()->cursor().shape(), Qt::BusyCursor);
    // The head and part of the body, then nothing more until the post is stopped.
    TLoopbackReply reply;
    // 1000 body bytes are announced and 10 sent, so the client has to go on waiting.
    reply.Bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789";
    reply.End = TLoopbackReply::TEnd::KeepOpen;
    Server.Enqueue(reply);
    w.Button1->click();
    // From the moment the request goes out.
    ASSERT_TRUE(WaitUntil([&] { return w.Memo1->viewport()->cursor().shape() == Qt::BusyCursor; }));
    EXPECT_TRUE(Matches(w.Button1->toolTip(),
                        R"(Stop the post \(Ctrl\+Enter or Escape\): \d+ bytes? received in \d+\.\d\d s)"))
        << w.Button1->toolTip().toStdString();
    // The tip counts the head too: 41 bytes of it and 10 of body make 51.
    const int received = int(reply.Bytes.size());
    ASSERT_TRUE(WaitUntil([&] {
        return w.Button1->toolTip().contains(QStringLiteral(": %1 bytes received").arg(received));
    })) << w.Button1->toolTip().toStdString();
    // The clock goes on while nothing arrives.
    const QString tip = w.Button1->toolTip();
    EXPECT_TRUE(WaitUntil([&] { return w.Button1->toolTip() != tip; }));

    QSignalSpy ended(&w, &TForm1::PostEnded);
    w.Button1->click();
    // Stopping ends the post inside click(), so the signal is there without waiting.
    ASSERT_EQ(ended.count(), 1);
    EXPECT_EQ(w.Memo1->viewport()->cursor().shape(), Qt::IBeamCursor);
    EXPECT_TRUE(Matches(w.Label1->toolTip(), QStringLiteral(R"(Stopped after \d+\.\d\d s, %1 bytes received)")
                                                 .arg(received)
                                                 .toLatin1()
                                                 .constData()))
        << w.Label1->toolTip().toStdString();
    EXPECT_EQ(w.Button1->toolTip(), QStringLiteral("Post the request (Ctrl+Enter)"));
    EXPECT_EQ(w.Label1->Caption(), QStringLiteral("Response.xml"));  // the caption stays as it is
}

TEST_F(PostFeedback, AfterAPostTheCaptionTipGivesTheStatusSizeAndTime)
{
    struct Case {
        const char* Name;
        TLoopbackReply Reply;
        const char* Tip;
    };
    // Ten bytes but fewer characters: 3, then 2 for one letter, 1 that is not valid UTF-8, and 4.
    // The final tip counts the body alone, unlike the stop tip.
    const QByteArray body("<r>\xc3\xa9\xff</r>", 10);
    const Case cases[] = {
        {"ok", TLoopbackReply::Http("200 OK", body), R"(HTTP/1.1 200 OK: 10 bytes in \d+\.\d\d s)"},
        {"one byte", TLoopbackReply::Http("201 Created", "x"),
         R"(HTTP/1.1 201 Created: 1 byte in \d+\.\d\d s)"},
        {"empty", TLoopbackReply::Http("204 No Content"),
         R"(HTTP/1.1 204 No Content: 0 bytes in \d+\.\d\d s)"},
        {"404", TLoopbackReply::Http("404 Not Found", "gone"),
         R"(Failed: HTTP/1.1 404 Not Found after \d+\.\d\d s)"},
        {"closed", TLoopbackReply{}, R"(Failed: Connection Closed Gracefully\. after \d+\.\d\d s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TForm1& w = WindowOn(Server.Url("/"));
        Server.Enqueue(c.Reply);
        QSignalSpy ended(&w, &TForm1::PostEnded);
        w.Button1->click();
        ASSERT_TRUE(ended.wait(10000));
        EXPECT_TRUE(Matches(w.Label1->toolTip(), c.Tip)) << w.Label1->toolTip().toStdString();
        EXPECT_EQ(w.Memo1->viewport()->cursor().shape(), Qt::IBeamCursor);
        EXPECT_EQ(w.Button1->toolTip(), QStringLiteral("Post the request (Ctrl+Enter)"));
        CloseWindow();
        // Emptied by hand, so that the messages of a failed case do not carry over into the next
        // round.
        Errors.clear();
    }
}

TEST_F(PostFeedback, AFailureWithoutAReplyTellsItsFirstLine)
{
    TRefusedPort refused;
    TForm1& w = WindowOn(QStringLiteral("http://127.0.0.1:%1/").arg(refused.Port()));
    QSignalSpy ended(&w, &TForm1::PostEnded);
    w.Button1->click();
    // wait() only sees a signal that comes while it runs; a refusal may end the post within
    // click(), so the count is looked at first.
    ASSERT_TRUE(ended.count() > 0 || ended.wait(10000));
    EXPECT_TRUE(Matches(w.Label1->toolTip(), R"(Failed: Socket Error # 10061 after \d+\.\d\d s)"))
        << w.Label1->toolTip().toStdString();
    EXPECT_EQ(Errors.size(), 1);
}

}  // namespace
