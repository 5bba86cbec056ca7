// Load then save, and load then post, over generated inputs of every kind, in the window and in
// wynpost: what reaches the file and the wire is the file's bytes, apart from the loading rules
// (line breaks made CR LF, the text cut at a zero byte) and, for the response, the removal of
// blank lines.
#include "cli/WynPostCli.h"
#include "tests/support/core/LoopbackServer.h"
#include "tests/support/core/TextCases.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QBuffer>
#include <QSignalSpy>

namespace {

class EveryByteKept : public WindowFixture {
protected:
    bool PostAndWait(TForm1& w)
    {
        QSignalSpy ended(&w, &TForm1::PostEnded);
        w.Button1->click();
        return ended.count() > 0 || ended.wait(20000);
    }
    // Clicks "Save" and waits until its files are written: a save with a large response runs
    // on the window's writer.
    void SaveAndWait(TForm1& w)
    {
        w.Button4->click();
        EXPECT_TRUE(WaitUntil([&] { return !w.Writing(); }, 20000));
    }
    int RunWynPost(const QStringList& args, QByteArray* out)
    {
        QBuffer outBuffer;
        QBuffer err;
        outBuffer.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        TWynPostIo io;
        io.Out = &outBuffer;
        io.Err = &err;
        const int status = ::RunWynPost(args, io);
        *out = outBuffer.data();
        return status;
    }
    TLoopbackServer Server;
};

TEST_F(EveryByteKept, RequestAndResponseFilesInTheWindow)
{
    const QByteArray url = Server.Url("/svc").toUtf8() + "\r\n";
    for (const TByteCase& c : EveryKindOfBytes()) {
        SCOPED_TRACE(c.Name.toStdString());
        TestEnv::WriteFile(SlotUrlFileName(0), url);
        TestEnv::WriteFile(SlotRequestFileName(0), c.Bytes);
        TestEnv::WriteFile(SlotResponseFileName(0), c.Bytes);
        TForm1& w = OpenWindow();
        SaveAndWait(w);
        EXPECT_TRUE(TestEnv::ReadFile(SlotRequestFileName(0)) == CrLfLines(BeforeZero(c.Bytes)));
        EXPECT_TRUE(TestEnv::ReadFile(SlotResponseFileName(0)) == WithoutBlankLines(c.Bytes));
        EXPECT_TRUE(TestEnv::ReadFile(SlotUrlFileName(0)) == url);

        // The post sends the saved request; its reply, shown, is saved as the editor shows it.
        Server.Enqueue(TLoopbackReply::Http("200 OK", c.Bytes));
        const int before = Server.RequestCount();
        ASSERT_TRUE(PostAndWait(w));
        ASSERT_EQ(Server.RequestCount(), before + 1);
        EXPECT_TRUE(Server.Requests().last().Body() == CrLfLines(BeforeZero(c.Bytes)));
        EXPECT_TRUE(TestEnv::ReadFile(SlotResponseFileName(0)) == c.Bytes);
        SaveAndWait(w);
        EXPECT_TRUE(TestEnv::ReadFile(SlotResponseFileName(0)) == WithoutBlankLines(c.Bytes));
        EXPECT_EQ(Errors, QStringList());
        CloseWindow();
    }
}

TEST_F(EveryByteKept, UrlAndBaseFilesInTheWindow)
{
    const QString base = Env.Path("bin/WynHTTPXMLPost_url.txt");
    for (const TByteCase& c : EveryKindOfBytes()) {
        SCOPED_TRACE(c.Name.toStdString());
        // Their first line, at most a few hundred characters here, is what they keep.
        const QByteArray line = FirstLineBytes(c.Bytes);
        ASSERT_LT(line.size(), 4096);
        TestEnv::WriteFile(SlotUrlFileName(0), c.Bytes);
        TestEnv::WriteFile(base, c.Bytes);
        TForm1& w = OpenWindow();
        w.Button4->click();
        EXPECT_EQ(TestEnv::ReadFile(SlotUrlFileName(0)), line + "\r\n");
        CloseWindow();
        EXPECT_EQ(TestEnv::ReadFile(base), line + "\r\n");
        EXPECT_EQ(Errors, QStringList());
    }
}

// The URL file's first line as the path of a target on the loopback server: the line's bytes
// without "#" (which starts the fragment) and "\" (which counts as "/").
QByteArray PathOf(const TByteCase& c)
{
    QByteArray path = FirstLineBytes(c.Bytes);
    return path.replace('#', QByteArray()).replace('\\', QByteArray());
}

TEST_F(EveryByteKept, UrlLineOnTheWireFromTheWindowAndFromWynpost)
{
    const QByteArray origin = Server.Url("/").toUtf8();
    for (const TByteCase& c : EveryKindOfBytes()) {
        SCOPED_TRACE(c.Name.toStdString());
        const QByteArray path = PathOf(c);
        ASSERT_LT(path.size(), 3000);  // well within the 4096 characters a URL line keeps
        TestEnv::WriteFile(SlotUrlFileName(0), origin + path + "\r\nsecond line\r\n");
        TestEnv::WriteFile(SlotRequestFileName(0), "<a/>");
        const QByteArray line = "POST /" + path + " HTTP/1.0";

        Server.Enqueue(TLoopbackReply::Http("200 OK", "<r/>"));
        TForm1& w = OpenWindow();
        ASSERT_TRUE(PostAndWait(w));
        EXPECT_EQ(Errors, QStringList());
        EXPECT_TRUE(Server.Requests().last().RequestLine() == line);
        // The save before the post wrote the line back as the file held it.
        EXPECT_TRUE(TestEnv::ReadFile(SlotUrlFileName(0)) == origin + path + "\r\n");
        CloseWindow();

        Server.Enqueue(TLoopbackReply::Http("200 OK", "<r/>"));
        QByteArray out;
        ASSERT_EQ(RunWynPost({QStringLiteral("0")}, &out), KWynPostOk);
        EXPECT_TRUE(Server.Requests().last().RequestLine() == line);
    }
}

TEST_F(EveryByteKept, RequestAndResponseFilesInWynpost)
{
    TestEnv::WriteFile(SlotUrlFileName(0), Server.Url("/svc").toUtf8() + "\r\n");
    for (const TByteCase& c : EveryKindOfBytes()) {
        SCOPED_TRACE(c.Name.toStdString());
        // wynpost posts the request file as it stands, every byte of it.
        TestEnv::WriteFile(SlotRequestFileName(0), c.Bytes);
        Server.Enqueue(TLoopbackReply::Http("200 OK", c.Bytes));
        QByteArray out;
        ASSERT_EQ(RunWynPost({QStringLiteral("--print"), QStringLiteral("0")}, &out), KWynPostOk);
        EXPECT_TRUE(Server.Requests().last().Body() == c.Bytes);
        EXPECT_TRUE(TestEnv::ReadFile(SlotResponseFileName(0)) == c.Bytes);
        EXPECT_TRUE(out == WithoutBlankLines(c.Bytes));
    }
}

}  // namespace
