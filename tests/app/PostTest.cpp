#include "platform/core/TextFile.h"
#include "tests/support/core/LoopbackServer.h"
#include "tests/support/core/RefusedPort.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

namespace {

class Post : public WindowFixture {
protected:
    TForm1& WindowOn(const QString& url, const QByteArray& request = "<req/>")
    {
        TestEnv::WriteFile(SlotUrlFileName(0), url.toUtf8() + "\r\n");
        TestEnv::WriteFile(SlotRequestFileName(0), request);
        TestEnv::WriteFile(SlotResponseFileName(0), "old response");
        return OpenWindow();
    }
    // Clicks "Post" and waits for the post to end.
    bool PostAndWait(TForm1& w, int timeoutMs = 10000)
    {
        QSignalSpy ended(&w, &TForm1::PostEnded);
        w.Button1->click();
        return ended.count() > 0 || ended.wait(timeoutMs);
    }

    TLoopbackServer Server;
};

TEST_F(Post, SendsTheSavedRequestAndShowsTheReplyWithoutBlankLines)
{
    TForm1& w = WindowOn(Server.Url("/svc/x.php?a=1#top"), "<a>\r\n<b/>\r\n</a>");
    const QByteArray reply = "<r>\n  \n<v>1</v>\r\n\t\r\n</r>";
    Server.Enqueue(TLoopbackReply::Http("200 OK", reply));
    ASSERT_TRUE(PostAndWait(w));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    ASSERT_EQ(Server.RequestCount(), 1);
    const TLoopbackRequest& r = Server.Requests()[0];
    EXPECT_EQ(r.RequestLine(), QByteArray("POST /svc/x.php?a=1 HTTP/1.0"));
    EXPECT_EQ(r.Header("Content-Length"), QByteArray("15"));
    EXPECT_EQ(r.Body(), QByteArray("<a>\r\n<b/>\r\n</a>"));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), reply);  // raw, byte for byte
    EXPECT_EQ(w.Memo1->Text(), QStringLiteral("<r>\r\n<v>1</v>\r\n</r>\r\n"));
    EXPECT_EQ(w.LabelWhite->Caption(), QStringLiteral("White space removed"));
    EXPECT_EQ(w.StatusBar1->PanelText(1), QStringLiteral("Saved: HTTPXML_00_Request.xml"));
    EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Post"));
}

TEST_F(Post, TheRequestLineCarriesTheUrlFilesBytes)
{
    TestEnv::WriteFile(SlotUrlFileName(0), Server.Url("/caf").toUtf8() + "\xe9?q=\xff\r\n");
    TestEnv::WriteFile(SlotRequestFileName(0), "<req/>");
    TForm1& w = OpenWindow();
    Server.Enqueue(TLoopbackReply::Http("200 OK", "ok"));
    ASSERT_TRUE(PostAndWait(w));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    ASSERT_EQ(Server.RequestCount(), 1);
    EXPECT_EQ(Server.Requests()[0].RequestLine(), QByteArray("POST /caf\xe9?q=\xff HTTP/1.0"));
}

TEST_F(Post, SavesTheEditorsFirstAndSendsWhatWasSaved)
{
    TForm1& w = WindowOn(Server.Url("/"));
    w.Memo2->SetText(QStringLiteral("line1\r\nline2\r\nline3"));
    SlotModified = true;
    Server.Enqueue(TLoopbackReply::Http("200 OK", "ok"));
    ASSERT_TRUE(PostAndWait(w));
    EXPECT_FALSE(SlotModified);
    EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(0)), QByteArray("line1\r\nline2\r\nline3"));
    EXPECT_EQ(Server.Requests()[0].Header("Content-Length"), QByteArray("19"));
    EXPECT_EQ(w.LabelWhite->Caption(), QString());
}

TEST_F(Post, EmptyReplyWritesAnEmptyFile)
{
    TForm1& w = WindowOn(Server.Url("/"), QByteArray());
    Server.Enqueue(TLoopbackReply::Http("200 OK", QByteArray()));
    ASSERT_TRUE(PostAndWait(w));
    EXPECT_EQ(Server.Requests()[0].Header("Content-Length"), QByteArray("0"));
    EXPECT_TRUE(Server.Requests()[0].Body().isEmpty());
    EXPECT_TRUE(TestEnv::Exists(SlotResponseFileName(0)));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray());
    EXPECT_EQ(w.Memo1->Text(), QString());
}

TEST_F(Post, FailuresShowTheirTextAndKeepTheSavedResponse)
{
    const struct {
        TLoopbackReply reply;
        QString expected;
    } cases[] = {
        {TLoopbackReply::Http("404 Not Found", "missing"), QStringLiteral("HTTP/1.1 404 Not Found.")},
        {TLoopbackReply::Http("401 Unauthorized", "no"), QStringLiteral("HTTP/1.1 401 Unauthorized.")},
        {TLoopbackReply{QByteArray(), TLoopbackReply::TEnd::Close},
         QStringLiteral("Connection Closed Gracefully.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        Errors.clear();
        TForm1& w = WindowOn(Server.Url("/"));
        w.Memo1->SetText(QStringLiteral("shown before"));
        Server.Enqueue(c.reply);
        ASSERT_TRUE(PostAndWait(w));
        EXPECT_EQ(Errors, QStringList{c.expected});
        EXPECT_EQ(w.Memo1->Text(), QString());
        EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("shown before"));
        CloseWindow();
    }
}

TEST_F(Post, RefusedPortShowsTheTwoLineSocketError)
{
    const TRefusedPort refused;
    TForm1& w = WindowOn(refused.Url());
    ASSERT_TRUE(PostAndWait(w));
    EXPECT_EQ(Errors, QStringList{QStringLiteral("Socket Error # 10061\r\nConnection refused.")});
}

TEST_F(Post, TargetTextErrorsReachTheErrorBox)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("127.0.0.1/x"), QStringLiteral("Unknown Protocol.")},
        {QStringLiteral("http://127.0.0.1:99999/"), QStringLiteral("Invalid port number: 99999.")},
        {QStringLiteral("http:///x"), QString()},
    };
    for (const auto& [url, expected] : cases) {
        SCOPED_TRACE(url.toStdString());
        Errors.clear();
        TForm1& w = WindowOn(url);
        ASSERT_TRUE(PostAndWait(w));
        EXPECT_EQ(Errors, QStringList{expected});
        CloseWindow();
    }
}

TEST_F(Post, SendsTheSlotsHeadersAsSavedFirst)
{
    TestEnv::WriteFile(SlotHeadersFileName(0), "Content-Type: text/xml; charset=utf-8\r\n");
    TForm1& w = WindowOn(Server.Url("/svc"), "<a/>");
    w.SetHeaders(w.Headers() + QStringLiteral("SOAPAction: \"urn:Get\"\r\nUser-Agent: probe/1\r\n"));
    Server.Enqueue(TLoopbackReply::Http("200 OK", "ok"));
    ASSERT_TRUE(PostAndWait(w));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    EXPECT_EQ(
        TestEnv::ReadFile(SlotHeadersFileName(0)),
        QByteArray(
            "Content-Type: text/xml; charset=utf-8\r\nSOAPAction: \"urn:Get\"\r\nUser-Agent: probe/1\r\n"));
    ASSERT_EQ(Server.RequestCount(), 1);
    EXPECT_EQ(Server.Requests()[0].Raw,
              "POST /svc HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 4\r\n"
              "Host: 127.0.0.1:" +
                  QByteArray::number(Server.Port()) +
                  "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                  "User-Agent: probe/1\r\nAuthorization: Basic Og==\r\n"
                  "Content-Type: text/xml; charset=utf-8\r\nSOAPAction: \"urn:Get\"\r\n"
                  "\r\n<a/>");
}

TEST_F(Post, HeadersReadOneBytePerCharacterGoOutAsTheirFileHoldsThem)
{
    TestEnv::WriteFile(SlotHeadersFileName(0), "X-Name: caf\xe9\r\n");
    TForm1& w = WindowOn(Server.Url("/"));
    Server.Enqueue(TLoopbackReply::Http("200 OK", "ok"));
    ASSERT_TRUE(PostAndWait(w));
    ASSERT_EQ(Server.RequestCount(), 1);
    EXPECT_TRUE(Server.Requests()[0].HeaderLines().contains(QByteArray("X-Name: caf\xe9")));
}

TEST_F(Post, RefusedHeadersShowTheirTextAndNothingIsSent)
{
    const struct {
        QString Url;
        QByteArray Headers;
        QString Expected;
    } cases[] = {
        {Server.Url("/"), "Content-Type: text/xml\r\nHost: other\r\n",
         QStringLiteral(
             "Request header line 2 names Host, which the post sets itself from the URL; remove the line.")},
        {Server.Url("/"), "Content-Length: 1",
         QStringLiteral(
             "Request header line 1 names Content-Length, which the post sets itself from the request's "
             "size; remove the line.")},
        {Server.Url("/"), "Transfer-Encoding: chunked",
         QStringLiteral("Request header line 1 names Transfer-Encoding, but the post sends its body with a "
                        "Content-Length; remove the line.")},
        {QStringLiteral("http://user:pass@127.0.0.1:%1/").arg(Server.Port()), "Authorization: Bearer t",
         QStringLiteral(
             "Request header line 1 names Authorization, but the post already sends one from the user "
             "name in the URL; remove the line or the user name and password from the URL.")},
        {Server.Url("/"), "X-A: 1\r\n\r\nSOAPAction",
         QStringLiteral("Request header line 3 has no colon; a header line reads \"Name: value\".")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected.toStdString());
        Errors.clear();
        TestEnv::WriteFile(SlotHeadersFileName(0), c.Headers);
        TForm1& w = WindowOn(c.Url);
        w.Memo1->SetText(QStringLiteral("shown before"));
        ASSERT_TRUE(PostAndWait(w));
        EXPECT_EQ(Errors, QStringList{c.Expected});
        EXPECT_EQ(Server.ConnectionCount(), 0);
        EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Post"));
        EXPECT_EQ(w.Memo1->Text(), QString());
        // The post saved the slot first, as it does before any failure.
        EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("shown before"));
        EXPECT_EQ(TestEnv::ReadFile(SlotHeadersFileName(0)), c.Headers);
        CloseWindow();
    }
}

TEST_F(Post, StopAbandonsTheWaitWithoutWritingOrReporting)
{
    TForm1& w = WindowOn(Server.Url("/"));
    Server.Enqueue(TLoopbackReply::NeverAnswer());
    w.Button1->click();
    ASSERT_TRUE(Server.WaitForRequests(1));
    EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Stop"));
    EXPECT_TRUE(w.Posting());
    // The window stays usable during the wait: the timer runs and edits are taken.
    SlotModified = true;
    EXPECT_TRUE(WaitUntil([&] { return w.StatusBar1->PanelText(0) == QStringLiteral("Modified"); }, 1500));
    QSignalSpy ended(&w, &TForm1::PostEnded);
    w.Button1->click();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(w.Posting());
    EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Post"));
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_EQ(Server.RequestCount(), 1);
    // What the save before the post wrote: the response as the editor showed it.
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("old response\r\n"));
}

TEST_F(Post, ReplyGoesToThePostedSlotAndIsShownOnlyWhileItIsLoaded)
{
    TForm1& w = WindowOn(Server.Url("/"));
    TestEnv::WriteFile(SlotUrlFileName(1), "http://h/1\r\n");
    TestEnv::WriteFile(SlotResponseFileName(1), "slot one");
    TLoopbackReply reply = TLoopbackReply::Http("200 OK", "late reply");
    reply.DelayMs = 300;
    Server.Enqueue(reply);
    QSignalSpy ended(&w, &TForm1::PostEnded);
    w.Button1->click();
    ASSERT_TRUE(Server.WaitForRequests(1));
    w.TrackBar1->setFocus();
    QTest::keyClick(w.TrackBar1, Qt::Key_Right);
    ASSERT_EQ(w.Edit1->Text(), QStringLiteral("http://h/1"));
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("late reply"));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(1)), QByteArray("slot one"));
    EXPECT_EQ(w.Memo1->Text(), QStringLiteral("slot one\r\n"));
}

TEST_F(Post, ClosingTheWindowAbandonsAWaitingPost)
{
    TForm1& w = WindowOn(Server.Url("/"));
    Server.Enqueue(TLoopbackReply::NeverAnswer());
    w.Button1->click();
    ASSERT_TRUE(Server.WaitForRequests(1));
    CloseWindow();
    EXPECT_TRUE(WaitUntil([&] { return Server.OpenConnectionCount() == 0; }));
    // What the save before the post wrote: the response as the editor showed it.
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("old response\r\n"));
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(Post, HostSubstitutionSendsToTheBaseAndMasksThePassword)
{
    TForm1& w = WindowOn(QStringLiteral("http://user:secret@server.invalid/svc/a"));
    EXPECT_EQ(w.LabelPostTo->Caption(), QStringLiteral("http://user:***@server.invalid/svc/a"));
    w.Edit2->SetText(Server.Url("/"));
    w.HostSub->click();
    EXPECT_EQ(w.LabelPostTo->Caption(), Server.Url("/svc/a"));
    Server.Enqueue(TLoopbackReply::Http("200 OK", "ok"));
    ASSERT_TRUE(PostAndWait(w));
    EXPECT_EQ(Server.Requests()[0].RequestLine(), QByteArray("POST /svc/a HTTP/1.0"));
    EXPECT_EQ(Server.Requests()[0].Header("Authorization"), QByteArray("Basic Og=="));
}

TEST_F(Post, CredentialsOfTheUrlAreSentAndA401IsThenASuccess)
{
    TForm1& w =
        WindowOn(Server.Url("/").replace(QStringLiteral("http://"), QStringLiteral("http://user:pw@")));
    EXPECT_EQ(w.LabelPostTo->Caption().contains(QStringLiteral("pw")), false);
    Server.Enqueue(TLoopbackReply::Http("401 Unauthorized", "denied body"));
    ASSERT_TRUE(PostAndWait(w));
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_EQ(Server.Requests()[0].Header("Authorization"), QByteArray("Basic dXNlcjpwdw=="));
    EXPECT_EQ(w.Memo1->Text(), QStringLiteral("denied body\r\n"));
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("denied body"));
}

TEST_F(Post, UnwritableResponseFileIsReported)
{
    TForm1& w = WindowOn(Server.Url("/"));
    TLoopbackReply reply = TLoopbackReply::Http("200 OK", "ok");
    reply.DelayMs = 300;
    Server.Enqueue(reply);
    QSignalSpy ended(&w, &TForm1::PostEnded);
    w.Button1->click();
    ASSERT_TRUE(Server.WaitForRequests(1));
    // The file turns into a folder while the post waits.
    QFile::remove(SlotResponseFileName(0));
    QDir().mkdir(SlotResponseFileName(0));
    ASSERT_TRUE(ended.count() > 0 || ended.wait(5000));
    EXPECT_EQ(Errors, QStringList{QStringLiteral("Cannot create file HTTPXML_00_Response.xml.")});
}

// A reply of many XML lines with blank ones among them, and what the editor shows of it.
std::pair<QByteArray, QString> LargeReply(int lines)
{
    QByteArray reply;
    QString shown;
    for (int i = 0; i < lines; ++i) {
        const QByteArray line = "  <item n=\"" + QByteArray::number(i) + "\">caf\xC3\xA9</item>";
        reply += line + (i % 3 ? "\n" : "\r\n");
        shown += QString::fromUtf8(line) + QStringLiteral("\r\n");
        if (i % 7 == 0) reply += " \t\r\n";
    }
    return {reply, shown};
}

TEST_F(Post, LargeReplyIsShownWholeAndItsFileKeptRaw)
{
    const auto [reply, shown] = LargeReply(60000);
    TForm1& w = WindowOn(Server.Url("/"));
    Server.Enqueue(TLoopbackReply::Http("200 OK", reply));
    ASSERT_TRUE(PostAndWait(w, 30000));
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), reply);
    EXPECT_EQ(w.Memo1->Text(), shown);
    EXPECT_EQ(w.LabelWhite->Caption(), QStringLiteral("White space removed"));
    EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Post"));
    EXPECT_FALSE(w.Memo1->isReadOnly());
    // Loading the slot shows the same, also on the event loop.
    w.LoadSlot(0);
    EXPECT_TRUE(w.Memo1->Loading());
    EXPECT_EQ(w.Memo1->Text(), shown);
    EXPECT_EQ(w.LabelWhite->Caption(), QStringLiteral("White space removed"));
}

// Closing the window right after Save or Post: every file queued for the writer is still written
// whole, in order, before the window goes, and a post still saving sends nothing.
TEST_F(Post, ClosingRightAfterASaveOrAPostStillWritesEveryQueuedFile)
{
    const auto [reply, shown] = LargeReply(300000);
    const QByteArray strippedReply = EncodeText(shown, false);
    for (const bool replyIn : {false, true}) {
        SCOPED_TRACE(replyIn ? "Post, once its reply is in" : "Save, then Post while the save is on its way");
        TestEnv env;
        TestEnv::WriteFile(SlotUrlFileName(0), Server.Url("/svc").toUtf8() + "\r\n");
        TestEnv::WriteFile(SlotRequestFileName(0), "<req/>");
        TestEnv::WriteFile(SlotResponseFileName(0), replyIn ? QByteArray("old response") : reply);
        TForm1& w = OpenWindow();
        ASSERT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }, 60000));
        const int requests = Server.RequestCount();
        if (!replyIn) {
            // The untouched editor's large response: the whole save goes on the writer, and the
            // click's save of the post queues behind it.
            w.Button4->click();
            w.Edit1->SetText(Server.Url("/new"));
            w.Memo2->SetText(QStringLiteral("<new/>"));
            w.Button1->click();
            EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Stop"));
        } else {
            w.Edit1->SetText(Server.Url("/new"));
            w.Memo2->SetText(QStringLiteral("<new/>"));
            Server.Enqueue(TLoopbackReply::Http("200 OK", reply));
            QSignalSpy replied(&w, &TForm1::PostReplied);
            w.Button1->click();
            ASSERT_TRUE(replied.wait(30000));
        }
        CloseWindow();
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
        EXPECT_EQ(TestEnv::ReadFile(SlotUrlFileName(0)), Server.Url("/new").toUtf8() + "\r\n");
        EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(0)), QByteArray("<new/>"));
        const QByteArray response = TestEnv::ReadFile(SlotResponseFileName(0));
        EXPECT_TRUE(response == (replyIn ? reply : strippedReply)) << response.left(100).toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(Server.RequestCount() - requests, replyIn ? 1 : 0);
        EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden).size(), 3);
    }
}

TEST_F(Post, StopOrASlotChangeWhileTheReplyGoesInAbandonsOnlyItsDisplay)
{
    const QByteArray reply = LargeReply(300000).first;
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "slot change");
        TForm1& w = WindowOn(Server.Url("/"));
        Server.Enqueue(TLoopbackReply::Http("200 OK", reply));
        QSignalSpy ended(&w, &TForm1::PostEnded);
        w.Button1->click();
        // The reply is in its file and on its way into the editor; the window is still posting.
        ASSERT_TRUE(WaitUntil([&] { return w.Memo1->Loading(); }, 20000));
        EXPECT_TRUE(w.Posting());
        EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Stop"));
        if (stop) {
            w.Button1->click();
        } else {
            w.TrackBar1->setFocus();
            QTest::keyClick(w.TrackBar1, Qt::Key_Right);
        }
        // The post ends once the reply is in its file; its display is dropped at once.
        ASSERT_TRUE(ended.count() > 0 || ended.wait(10000));
        EXPECT_EQ(ended.count(), 1);
        EXPECT_FALSE(w.Posting());
        EXPECT_FALSE(w.Memo1->Loading());
        EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Post"));
        EXPECT_EQ(w.Memo1->Text(), QString());
        EXPECT_EQ(w.LabelWhite->Caption(), QString());
        EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), reply);
        EXPECT_TRUE(Errors.isEmpty());
        CloseWindow();
    }
}

// Large byte arrays compared without a line diff of megabytes.
testing::AssertionResult SameBytes(const QByteArray& got, const QByteArray& want)
{
    if (got == want) return testing::AssertionSuccess();
    qsizetype i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return testing::AssertionFailure()
           << got.size() << " bytes where " << want.size() << " were wanted, first difference at " << i;
}

// Stopping a reply's display must leave nothing that an ordinary click could lose: the emptied
// editor stands for the reply in its file until the user changes it.
TEST_F(Post, AfterAStoppedDisplayTheNextClickKeepsTheReply)
{
    const auto [reply, shown] = LargeReply(300000);
    const QByteArray kept = shown.toUtf8();
    enum class TThen { Save, PostAgain, ClearThenSave, TypeThenSave, SlotBackThenSave };
    const struct {
        const char* name;
        TThen then;
        QByteArray file;  // the response file once the click's save has ended
    } cases[] = {
        {"Save", TThen::Save, kept},
        {"Post", TThen::PostAgain, kept},
        {"x, then Save", TThen::ClearThenSave, QByteArray()},
        {"typing, then Save", TThen::TypeThenSave, "typed"},
        {"slot change and back, then Save", TThen::SlotBackThenSave, kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm1& w = WindowOn(Server.Url("/"));
        Server.Enqueue(TLoopbackReply::Http("200 OK", reply));
        QSignalSpy ended(&w, &TForm1::PostEnded);
        w.Button1->click();
        ASSERT_TRUE(WaitUntil([&] { return w.Memo1->Loading(); }, 20000));
        if (c.then == TThen::SlotBackThenSave) {
            w.TrackBar1->setFocus();
            QTest::keyClick(w.TrackBar1, Qt::Key_Right);
            QTest::keyClick(w.TrackBar1, Qt::Key_Left);
            EXPECT_TRUE(w.Memo1->Text() == shown);
        } else {
            w.Button1->click();
        }
        ASSERT_TRUE(ended.count() > 0 || ended.wait(10000));
        ASSERT_TRUE(SameBytes(TestEnv::ReadFile(SlotResponseFileName(0)), reply));
        if (c.then != TThen::SlotBackThenSave) {
            EXPECT_EQ(w.Memo1->Text(), QString());
        }
        switch (c.then) {
        case TThen::ClearThenSave:
            w.Button3->click();
            w.Button4->click();
            break;
        case TThen::TypeThenSave:
            w.Memo1->setFocus();
            QTest::keyClicks(w.Memo1, QStringLiteral("typed"));
            w.Button4->click();
            break;
        case TThen::PostAgain: {
            const int sent = Server.RequestCount();
            Server.Enqueue(TLoopbackReply::NeverAnswer());
            w.Button1->click();
            // The request goes once the click's save is in its file.
            ASSERT_TRUE(Server.WaitForRequests(sent + 1, 20000));
            EXPECT_TRUE(SameBytes(TestEnv::ReadFile(SlotResponseFileName(0)), c.file));
            break;
        }
        default:
            w.Button4->click();
        }
        // Closing waits for a save still on its way.
        CloseWindow();
        EXPECT_TRUE(SameBytes(TestEnv::ReadFile(SlotResponseFileName(0)), c.file));
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    }
}

// A failed post leaves the editor empty; a save after it keeps what the file held.
TEST_F(Post, SaveAfterAFailedPostKeepsTheSavedResponse)
{
    TForm1& w = WindowOn(Server.Url("/"));
    Server.Enqueue(TLoopbackReply::Http("500 Internal Server Error", "broken"));
    ASSERT_TRUE(PostAndWait(w));
    EXPECT_EQ(Errors, QStringList{QStringLiteral("HTTP/1.1 500 Internal Server Error.")});
    EXPECT_EQ(w.Memo1->Text(), QString());
    w.Button4->click();
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), QByteArray("old response\r\n"));
}

// A reply of one long line, as minified XML comes: the editor lays it out part by part, yet holds
// one line, and a save after an edit writes that line with no break the reply did not have.
TEST_F(Post, AOneLineReplyStaysOneLine)
{
    QByteArray reply;
    for (int i = 0; i < 20000; ++i) reply += "<item n=\"" + QByteArray::number(i) + "\">caf\xC3\xA9</item>";
    const QString line = QString::fromUtf8(reply);
    TForm1& w = WindowOn(Server.Url("/"));
    Server.Enqueue(TLoopbackReply::Http("200 OK", reply));
    ASSERT_TRUE(PostAndWait(w, 30000));
    EXPECT_TRUE(SameBytes(TestEnv::ReadFile(SlotResponseFileName(0)), reply));
    EXPECT_TRUE(w.Memo1->Text() == line + QStringLiteral("\r\n"));
    EXPECT_EQ(w.Memo1->LineCount(), 1);
    EXPECT_GT(w.Memo1->document()->blockCount(), 100);
    EXPECT_TRUE(w.Memo1->WordWrap());
    w.Memo1->setFocus();
    QTest::keyClick(w.Memo1, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(w.Memo1, QStringLiteral("x"));
    w.Button4->click();
    CloseWindow();
    EXPECT_TRUE(SameBytes(TestEnv::ReadFile(SlotResponseFileName(0)), "x" + reply + "\r\n"));
    EXPECT_TRUE(Errors.isEmpty());
}

}  // namespace
