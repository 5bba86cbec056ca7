#include "tests/support/core/LoopbackServer.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

namespace {

QStringList* Unexpected = nullptr;
QtMessageHandler EarlierHandler = nullptr;

void KeepUnexpectedEvents(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (Unexpected && QByteArray(context.category) == "wyn.post.life") return void(*Unexpected << text);
    if (EarlierHandler) EarlierHandler(type, context, text);
}

// The window's post on the roads a user takes, each heard through to its end: whatever comes,
// the post's life is told only what it expects (an unexpected event is logged on wyn.post.life,
// turned on here), and it ends once, with the button reading "Post" again.
class PostRun : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        Unexpected = &Logged;
        EarlierHandler = qInstallMessageHandler(KeepUnexpectedEvents);
        QLoggingCategory::setFilterRules(QStringLiteral("wyn.post.life.warning=true"));
    }
    void TearDown() override
    {
        WindowFixture::TearDown();  // closing is part of the road
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(EarlierHandler);
        Unexpected = nullptr;
        EXPECT_TRUE(Logged.isEmpty()) << Logged.join(u'|').toStdString();
    }
    TForm1& WindowOn(const QString& url)
    {
        TestEnv::WriteFile(SlotUrlFileName(0), url.toUtf8() + "\r\n");
        TestEnv::WriteFile(SlotRequestFileName(0), "<req/>");
        TestEnv::WriteFile(SlotResponseFileName(0), "old response");
        TestEnv::WriteFile(SlotUrlFileName(1), "http://h/1\r\n");
        TestEnv::WriteFile(SlotResponseFileName(1), "slot one");
        TForm1& w = OpenWindow();
        EXPECT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
        return w;
    }
    static QByteArray LargeReply()
    {
        QByteArray reply;
        for (int i = 0; i < 300000; ++i) reply += "  <item n=\"" + QByteArray::number(i) + "\">x</item>\n";
        return reply;
    }
    static void NextSlot(TForm1& w)
    {
        w.TrackBar1->setFocus();
        QTest::keyClick(w.TrackBar1, Qt::Key_Right);
    }

    TLoopbackServer Server;
    QStringList Logged;
};

TEST_F(PostRun, HeadersTheExchangeCannotSendEndThePostOnceAfterItsSave)
{
    TForm1& w = WindowOn(Server.Url("/"));
    w.SetHeaders(QStringLiteral("Content-Type: text/xml\r\nContent-Length: 9"));
    QSignalSpy ended(&w, &TForm1::PostEnded);
    QSignalSpy started(&w, &TForm1::PostStarted);
    w.Button1->click();
    ASSERT_TRUE(ended.count() > 0 || ended.wait(5000));
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(w.Posting());
    EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Post"));
    EXPECT_EQ(Errors,
              QStringList{QStringLiteral("Request header line 2 names Content-Length, which the post sets "
                                         "itself from the request's size; remove the line.")});
    EXPECT_EQ(TestEnv::ReadFile(SlotHeadersFileName(0)),
              QByteArray("Content-Type: text/xml\r\nContent-Length: 9"));
    EXPECT_EQ(Server.ConnectionCount(), 0);
}

TEST_F(PostRun, EveryMomentOfThePostEndsItOnce)
{
    enum class TAt { Reply, Saving, Waiting, Filling };
    enum class TDo { Nothing, Stop, SlotChange, Clear };
    const QByteArray large = LargeReply();
    const struct {
        const char* name;
        TAt at;
        TDo act;
        QByteArray file;  // the response file at the end
        bool shown;       // the editor shows the reply at the end
    } cases[] = {
        {"a whole post", TAt::Reply, TDo::Nothing, "small reply", true},
        {"a slot change while the click's save runs", TAt::Saving, TDo::SlotChange, "small reply", false},
        {"Stop while waiting", TAt::Waiting, TDo::Stop, "old response\r\n", false},
        {"a slot change while waiting", TAt::Waiting, TDo::SlotChange, "small reply", false},
        {"Stop during the display", TAt::Filling, TDo::Stop, large, false},
        {"a slot change during the display", TAt::Filling, TDo::SlotChange, large, false},
        // The editor cleared by its x while the reply goes in: the post ends as the reply is in
        // its file, and the editor stays empty.
        {"x during the display", TAt::Filling, TDo::Clear, large, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& w = WindowOn(Server.Url("/"));
        const QByteArray reply = c.at == TAt::Filling ? large : QByteArray("small reply");
        TLoopbackReply answer = c.at == TAt::Waiting && c.act == TDo::Stop
                                    ? TLoopbackReply::NeverAnswer()
                                    : TLoopbackReply::Http("200 OK", reply);
        if (c.at == TAt::Waiting && c.act != TDo::Stop) answer.DelayMs = 300;
        Server.Enqueue(answer);
        QSignalSpy ended(&w, &TForm1::PostEnded);
        const int sent = Server.RequestCount();
        w.Button1->click();
        if (c.at == TAt::Waiting) {
            ASSERT_TRUE(Server.WaitForRequests(sent + 1));
        }
        if (c.at == TAt::Filling) {
            ASSERT_TRUE(WaitUntil([&] { return w.Memo1->Loading(); }, 20000));
        }
        EXPECT_TRUE(w.Posting());
        switch (c.act) {
        case TDo::Stop:
            w.Button1->click();
            break;
        case TDo::SlotChange:
            NextSlot(w);
            break;
        case TDo::Clear:
            w.Button3->click();
            break;
        case TDo::Nothing:
            break;
        }
        ASSERT_TRUE(ended.count() > 0 || ended.wait(20000));
        EXPECT_TRUE(WaitUntil([&] { return !w.Writing(); }, 20000));
        EXPECT_EQ(ended.count(), 1);
        EXPECT_FALSE(w.Posting());
        EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Post"));
        EXPECT_TRUE(TestEnv::ReadFile(SlotResponseFileName(0)) == c.file);
        if (c.shown) {
            EXPECT_EQ(w.Memo1->Text(), QString::fromLatin1(reply) + QStringLiteral("\r\n"));
        } else if (c.act == TDo::SlotChange) {
            EXPECT_EQ(w.Memo1->Text(), QStringLiteral("slot one\r\n"));
        } else {
            EXPECT_EQ(w.Memo1->Text(), QString());
        }
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
        CloseWindow();
    }
}

TEST_F(PostRun, AFailedPostEndsOnceAndShowsItsError)
{
    TForm1& w = WindowOn(Server.Url("/"));
    Server.Enqueue(TLoopbackReply::Http("404 Not Found", "missing"));
    QSignalSpy ended(&w, &TForm1::PostEnded);
    QSignalSpy replied(&w, &TForm1::PostReplied);
    w.Button1->click();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(ended.count(), 1);
    ASSERT_EQ(replied.count(), 1);
    EXPECT_EQ(replied[0][2].toString(), QStringLiteral("HTTP/1.1 404 Not Found"));
    EXPECT_EQ(Errors, QStringList{QStringLiteral("HTTP/1.1 404 Not Found.")});
    EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Post"));
}

// Stop while the click's save still runs, then a new post: the first post's save, ending late,
// is not taken for the second's, and one request goes, the second's.
TEST_F(PostRun, AStoppedPostsLateSaveIsNotTheNextPosts)
{
    TForm1& w = WindowOn(Server.Url("/"));
    Server.Enqueue(TLoopbackReply::Http("200 OK", "reply"));
    QSignalSpy started(&w, &TForm1::PostStarted);
    QSignalSpy ended(&w, &TForm1::PostEnded);
    w.Button1->click();
    w.Button1->click();  // the save's end waits for the event loop, so this stops the post in its save
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(started.count(), 0);
    w.Memo2->SetText(QStringLiteral("<second/>"));
    w.Button1->click();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(ended.count(), 2);
    EXPECT_EQ(started.count(), 1);
    ASSERT_EQ(Server.RequestCount(), 1);
    EXPECT_EQ(Server.Requests()[0].Body(), QByteArray("<second/>"));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("reply"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
}

// Closing at each moment lets the post go at once; a reply in hand is still finished in its file.
TEST_F(PostRun, ClosingAtEachMomentLetsThePostGo)
{
    const QByteArray large = LargeReply();
    const struct {
        const char* name;
        bool filling;
        QByteArray file;
    } cases[] = {
        {"while waiting", false, "old response\r\n"},
        {"during the display", true, large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& w = WindowOn(Server.Url("/"));
        Server.Enqueue(c.filling ? TLoopbackReply::Http("200 OK", large) : TLoopbackReply::NeverAnswer());
        w.Button1->click();
        if (c.filling) {
            ASSERT_TRUE(WaitUntil([&] { return w.Memo1->Loading(); }, 20000));
        } else {
            ASSERT_TRUE(Server.WaitForRequests(1));
        }
        QSignalSpy ended(&w, &TForm1::PostEnded);
        w.close();
        EXPECT_FALSE(w.Posting());
        EXPECT_EQ(ended.count(), 0);  // the window is going: nothing more to tell of the post
        CloseWindow();
        EXPECT_TRUE(TestEnv::ReadFile(SlotResponseFileName(0)) == c.file);
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    }
}

}  // namespace
