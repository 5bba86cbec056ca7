// Faults on the wire and on disk, through the window: each ends with a clear outcome, and the
// slot's three files hold either what the save before the post wrote or the reply as it arrived,
// never a torn file.
#include "platform/core/TextFile.h"
#include "tests/support/core/LoopbackServer.h"
#include "tests/support/widgets/WindowFixture.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>

#include <psapi.h>
#else
#include "tests/support/core/InChild.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

using TEnd = TLoopbackReply::TEnd;

// Slot files that the window shows exactly as they are, so the save before a post rewrites them
// byte for byte.
const QByteArray KRequest = "<req>\r\n<a/>\r\n</req>";
const QByteArray KResponse = "<old/>\r\n";
const QString KResponseShown = QStringLiteral("<old/>\r\n");

TLoopbackReply Raw(const QByteArray& bytes, TEnd end)
{
    TLoopbackReply reply;
    reply.Bytes = bytes;
    reply.End = end;
    return reply;
}

// A value of /proc/self/status in kB, such as VmPeak (peak address space) or VmHWM (peak RSS).
qint64 ProcStatusKb(const QByteArray& key)
{
#ifdef Q_OS_WIN
    // The process's committed memory stands for the address space.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    if (key == "VmPeak") return qint64(counters.PeakPagefileUsage / 1024);
    if (key == "VmHWM") return qint64(counters.PeakWorkingSetSize / 1024);
    if (key == "VmSize") return qint64(counters.PagefileUsage / 1024);
    return -1;
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
#endif
}

class Fault : public WindowFixture {
protected:
    TForm1& OpenSlot(const TLoopbackServer& server)
    {
        UrlBytes = server.Url("/svc").toUtf8() + "\r\n";
        TestEnv::WriteFile(SlotUrlFileName(0), UrlBytes);
        TestEnv::WriteFile(SlotRequestFileName(0), KRequest);
        TestEnv::WriteFile(SlotResponseFileName(0), KResponse);
        return OpenFilled();
    }
    // The window with its slot's response in the editor: a fill's worker thread must not be on
    // its way when a test forks, since the child would wait for it for ever.
    TForm1& OpenFilled()
    {
        TForm1& w = OpenWindow();
        EXPECT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
        return w;
    }
    bool PostAndWait(TForm1& w, int timeoutMs = 15000)
    {
        QSignalSpy ended(&w, &TForm1::PostEnded);
        w.Button1->click();
        return ended.count() > 0 || ended.wait(timeoutMs);
    }
    // The URL and request files as the save wrote them, the response file as given.
    void ExpectSlotFiles(const QByteArray& response, const char* name)
    {
        EXPECT_EQ(TestEnv::ReadFile(SlotUrlFileName(0)), UrlBytes) << name;
        EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(0)), KRequest) << name;
        EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), response) << name;
    }

    QByteArray UrlBytes;
};

struct TWireFault {
    const char* Name;
    QByteArray Reply;
    TEnd End;
    const char* Error;  // null for a success
    QByteArray Body;    // of a success: the response file afterwards
    QString Shown;      // of a success: the response editor
};

QByteArray HeaderLine(qsizetype length)
{
    return "X-Long: " + QByteArray(length - 8, 'h') + "\r\n";
}

std::vector<TWireFault> WireFaults()
{
    QByteArray manyHeaders = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 10000; ++i) manyHeaders += "X-Header-" + QByteArray::number(i) + ": value\r\n";
    // The length comes last, so only a reader that took every line finds the end of the body.
    manyHeaders += "Content-Length: 6\r\n\r\n<many>";
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    return {
        // A reset is a socket error wherever it comes; the earlier response file stays.
        {"ResetInTheHeaders",
         ok + "Content-Length: 20\r\nX-Cut: abc",
         TEnd::Reset,
         "Socket Error # 10054\r\nConnection reset by peer.",
         {},
         {}},
        {"ResetInALengthBody",
         ok + "Content-Length: 20\r\n\r\n<partial>\n<cut",
         TEnd::Reset,
         "Socket Error # 10054\r\nConnection reset by peer.",
         {},
         {}},
        {"ResetInsideAChunk",
         chunked + "6\r\n<r/>\r\n\r\n20\r\n<cut",
         TEnd::Reset,
         "Socket Error # 10054\r\nConnection reset by peer.",
         {},
         {}},
        // An orderly close inside a Content-Length body keeps what arrived.
        {"CloseInALengthBody", ok + "Content-Length: 20\r\n\r\n<partial>\n<cut", TEnd::Close, nullptr,
         "<partial>\n<cut", QStringLiteral("<partial>\r\n<cut\r\n")},
        {"HeaderLineAtTheLimit", ok + HeaderLine(16384) + "Content-Length: 4\r\n\r\n<ok>", TEnd::KeepOpen,
         nullptr, "<ok>", QStringLiteral("<ok>\r\n")},
        {"HeaderLineBeyondTheLimit",
         ok + HeaderLine(16385) + "Content-Length: 4\r\n\r\n<ok>",
         TEnd::KeepOpen,
         "Max line length exceeded.",
         {},
         {}},
        {"TenThousandHeaderLines", manyHeaders, TEnd::KeepOpen, nullptr, "<many>",
         QStringLiteral("<many>\r\n")},
        {"ChunkSizeOf2To64",
         chunked + "10000000000000000\r\n<never/>",
         TEnd::KeepOpen,
         "Invalid chunk size in the reply.",
         {},
         {}},
    };
}

TEST_F(Fault, WireFaultsEndThePostWithAClearOutcomeAndWholeFiles)
{
#ifdef Q_OS_WIN
    QStringList leftOut;
#endif
    for (const TWireFault& c : WireFaults()) {
#ifdef Q_OS_WIN
        if (c.End == TEnd::Reset && UnderWine()) {
            leftOut << QString::fromLatin1(c.Name);
            continue;
        }
#endif
        TLoopbackServer server;
        server.Enqueue(Raw(c.Reply, c.End));
        TForm1& w = OpenSlot(server);
        Errors.clear();
        ASSERT_TRUE(PostAndWait(w)) << c.Name;
        if (c.Error) {
            EXPECT_EQ(Errors, QStringList{QString::fromLatin1(c.Error)}) << c.Name;
            EXPECT_EQ(w.Memo1->Text(), QString()) << c.Name;
            ExpectSlotFiles(KResponse, c.Name);
        } else {
            EXPECT_TRUE(Errors.isEmpty()) << c.Name << ": " << Errors.join(u'|').toStdString();
            EXPECT_EQ(w.Memo1->Text(), c.Shown) << c.Name;
            ExpectSlotFiles(c.Body, c.Name);
        }
        EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Post")) << c.Name;
        // One request, and the client leaves no connection behind, also where the server kept it.
        EXPECT_EQ(server.RequestCount(), 1) << c.Name;
        EXPECT_TRUE(WaitUntil([&] { return server.OpenConnectionCount() == 0; })) << c.Name;
        CloseWindow();
    }
#ifdef Q_OS_WIN
    if (!leftOut.isEmpty())
        GTEST_SKIP() << KWineReadsAResetAsAnEnd << ": " << leftOut.join(u' ').toStdString();
#endif
}

TEST_F(Fault, DrippedReplyKeepsTheWindowUsableAndArrivesWhole)
{
    TLoopbackServer server;
    // Some sixty bytes at one byte every 50 ms: about three seconds of waiting.
    TLoopbackReply reply = TLoopbackReply::Http("200 OK", "<r>\r\n<drip>1</drip>\r\n</r>");
    reply.DripMs = 50;
    server.Enqueue(reply);
    TForm1& w = OpenSlot(server);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QSignalSpy ended(&w, &TForm1::PostEnded);
    w.Button1->click();
    ASSERT_TRUE(server.WaitForRequests(1));

    // Input reaches the window from its event loop while the post waits.
    QTimer::singleShot(0, &w, [&] {
        QTest::mouseClick(w.HostSub, Qt::LeftButton);
        w.Memo2->setFocus();
        QTest::keyClick(w.Memo2, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(w.Memo2, QStringLiteral("x"));
    });
    EXPECT_TRUE(WaitUntil([&] { return w.HostSub->Checked(); }, 2000));
    EXPECT_TRUE(w.StatusBar1->PanelText(1).startsWith(QStringLiteral("URL: ")));
    // The one-second timer ticks during the wait and shows the edit.
    EXPECT_TRUE(WaitUntil([&] { return w.StatusBar1->PanelText(0) == QStringLiteral("Modified"); }, 2000));
    EXPECT_TRUE(w.Posting());
    EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Stop"));
    EXPECT_TRUE(ended.isEmpty());

    ASSERT_TRUE(ended.count() > 0 || ended.wait(10000));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    EXPECT_EQ(w.Memo1->Text(), QStringLiteral("<r>\r\n<drip>1</drip>\r\n</r>\r\n"));
    // The typed character is in the editor, not yet in the file.
    EXPECT_EQ(w.Memo2->Text(), QString::fromLatin1(KRequest) + u'x');
    ExpectSlotFiles("<r>\r\n<drip>1</drip>\r\n</r>", "drip");
}

TEST_F(Fault, ServerThatNeverAnswersIsEndedWithStopAndTheNextPostWorks)
{
    TLoopbackServer server;
    server.Enqueue(TLoopbackReply::NeverAnswer());
    server.Enqueue(TLoopbackReply::Http("200 OK", "<second/>"));
    TForm1& w = OpenSlot(server);
    w.Button1->click();
    ASSERT_TRUE(server.WaitForRequests(1));
    ASSERT_EQ(w.Button1->Caption(), QStringLiteral("Stop"));
    w.Button1->click();
    EXPECT_FALSE(w.Posting());
    EXPECT_TRUE(Errors.isEmpty());
    // Stop closes the connection at once; nothing is left waiting on the wire.
    EXPECT_TRUE(WaitUntil([&] { return server.OpenConnectionCount() == 0; }));
    ExpectSlotFiles(KResponse, "stopped");

    ASSERT_TRUE(PostAndWait(w));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    EXPECT_EQ(server.RequestCount(), 2);
    EXPECT_EQ(w.Memo1->Text(), QStringLiteral("<second/>\r\n"));
    ExpectSlotFiles("<second/>", "second post");
}

TEST_F(Fault, TenGigabytesAnnouncedKeepWhatArrivedWithoutALargeAllocation)
{
    QByteArray body;
    for (int i = 0; body.size() < 256 * 1024; ++i) body += "<line n=\"" + QByteArray::number(i) + "\"/>\r\n";
    TLoopbackServer server;
    server.Enqueue(Raw("HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\n" + body, TEnd::Close));
    TForm1& w = OpenSlot(server);
    // A reservation that is never touched shows in the address space, not in the resident set.
    const qint64 addressSpaceBefore = ProcStatusKb("VmPeak");
    const qint64 residentBefore = ProcStatusKb("VmHWM");
    ASSERT_GT(addressSpaceBefore, 0);
    ASSERT_TRUE(PostAndWait(w, 30000));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    ExpectSlotFiles(body, "ten gigabytes");
    EXPECT_EQ(w.Memo1->Text(), QString::fromLatin1(body));
    EXPECT_LT(ProcStatusKb("VmPeak") - addressSpaceBefore, 1024 * 1024);
    EXPECT_LT(ProcStatusKb("VmHWM") - residentBefore, 256 * 1024);
}

TEST_F(Fault, EndlessRedirectsOnOneKeptConnectionEndAsAnEmptySuccess)
{
    TLoopbackServer server;
    server.SetResponder([](const TLoopbackRequest&) {
        return TLoopbackReply::Http("307 Temporary Redirect", "<moved/>",
                                    {{"Location", "/loop"}, {"Connection", "keep-alive"}})
            .KeepAlive();
    });
    TForm1& w = OpenSlot(server);
    ASSERT_TRUE(PostAndWait(w));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
    EXPECT_EQ(server.RequestCount(), 15);
    EXPECT_EQ(server.ConnectionCount(), 1);
    for (const TLoopbackRequest& r : server.Requests()) EXPECT_EQ(r.Body(), KRequest);
    EXPECT_EQ(w.Memo1->Text(), QString());
    ExpectSlotFiles(QByteArray(), "redirects");
    EXPECT_TRUE(WaitUntil([&] { return server.OpenConnectionCount() == 0; }));
}

// ---- files -----------------------------------------------------------------------------------

// Runs work in a forked child with the resource limited to limitBytes (for RLIMIT_AS: that much
// beyond what the child already maps), with SIGXFSZ ignored so that a write beyond a file-size
// limit fails instead of killing the process. Returns what work returned, or nothing when the
// child did not finish.
#ifndef Q_OS_WIN
// POSIX: the next cases run the window in a forked child, under a limit or as another user.
std::optional<QByteArray> InChildWithLimit(int resource, rlim_t limitBytes,
                                           const std::function<QByteArray()>& work)
{
    return InChild(
        [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(resource, &limit);
            limit.rlim_cur =
                resource == RLIMIT_AS ? rlim_t(ProcStatusKb("VmSize")) * 1024 + limitBytes : limitBytes;
            return ::setrlimit(resource, &limit) == 0;
        },
        work);
}

// Whether the file is head followed by filler repeated count times, read in blocks.
bool FileIsFiller(const QString& name, const QByteArray& filler, qint64 count)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly) || file.size() != filler.size() * count) return false;
    const QByteArray block = filler.repeated(qsizetype((1 << 20) / filler.size()));
    while (!file.atEnd()) {
        const QByteArray read = file.read(block.size());
        if (read != block.first(read.size())) return false;
    }
    return true;
}

// What the window shows of a reply made of a filler, as one line for the child's pipe: the
// editor's text a start of the filler's text repeated, the note beside "Response.xml" and
// whether the editor takes edits.
QByteArray ShownPart(TForm1& w, const QString& fillerText)
{
    const QString text = w.Memo1->Text();
    bool start = !text.isEmpty();
    for (qsizetype i = 0; start && i < text.size(); ++i) start = text[i] == fillerText[i % fillerText.size()];
    return (start ? "start of the reply" : "not its start") + QByteArray(", ") +
           w.LabelWhite->Caption().toUtf8() + (w.Memo1->isReadOnly() ? ", read-only" : ", editable");
}

// A reply larger than the memory the window may use (the editor takes several times its size):
// the window lives, the reply is whole in its file, the editor shows its start, read-only, with a
// note, and no Save, failed Post or reload of the slot writes that part over the file.
TEST_F(Fault, AReplyBeyondTheMemoryLeftIsWholeInItsFileAndShownInPart)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer's shadow memory and allocator do not work under an address-space limit";
#endif
    const struct {
        const char* Name;
        QByteArray Filler;
        QString FillerText;  // as the editor shows it
        qint64 Bytes;        // about; a whole number of fillers
    } cases[] = {
        // Held whole by the client, but many times larger in the editor.
        {"short lines", "<x/>\r\n", QStringLiteral("<x/>\r\n"), qint64(64) << 20},
        {"one line of UTF-8", "<v>\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e</v>",
         QStringLiteral("<v>\u00e9\u20ac\U0001D11E</v>"), qint64(96) << 20},
        // Larger than all the memory left.
        {"beyond the address space", "<y/>\r\n\r\n", QStringLiteral("<y/>\r\n"), qint64(640) << 20},
    };
    const QString part =
        QStringLiteral("start of the reply, White space removed. Shown in part: the rest is in "
                       "the file, read-only");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const qint64 count = c.Bytes / c.Filler.size();
        TLoopbackServer server;
        TLoopbackReply reply;
        reply.Bytes =
            "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(c.Filler.size() * count) + "\r\n\r\n";
        reply.Filler = c.Filler;
        reply.FillerBytes = c.Filler.size() * count;
        server.Enqueue(reply);
        TForm1& w = OpenSlot(server);
        Errors.clear();
        const std::optional<QByteArray> childSaw = InChildWithLimit(RLIMIT_AS, rlim_t(512) << 20, [&] {
            QByteArrayList saw;
            const auto step = [&](const char* name) {
                saw << name + QByteArray(": ") + Errors.join(u'|').toUtf8() + (w.Writing() ? " writing" : "");
                Errors.clear();
            };
            const bool ended = PostAndWait(w, 60000);
            step(ended ? "post" : "post without end");
            saw << ShownPart(w, c.FillerText);
            w.Button4->click();
            WaitUntil([&] { return !w.Writing(); }, 60000);
            step("save");
            // A second post that fails: its save before the post leaves the file too.
            PostAndWait(w, 60000);
            step("failed post");
            w.LoadSlot(0);
            WaitUntil([&] { return !w.Memo1->Loading(); }, 60000);
            saw << ShownPart(w, c.FillerText);
            w.Button4->click();
            WaitUntil([&] { return !w.Writing(); }, 60000);
            step("save after the reload");
            return saw.join('\n');
        });
        ASSERT_TRUE(childSaw.has_value());
        const bool blank = c.Filler.endsWith("\r\n\r\n");
        QString shown = part;
        if (!blank) shown.remove(QStringLiteral("White space removed. "));
        EXPECT_EQ(QString::fromUtf8(*childSaw),
                  QStringList({QStringLiteral("post: "), shown, QStringLiteral("save: "),
                               QStringLiteral("failed post: HTTP/1.1 500 No scripted reply."), shown,
                               QStringLiteral("save after the reload: ")})
                      .join(u'\n'));
        EXPECT_EQ(TestEnv::ReadFile(SlotUrlFileName(0)), UrlBytes);
        EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(0)), KRequest);
        EXPECT_TRUE(FileIsFiller(Env.Path(SlotResponseFileName(0)), c.Filler, count));
        CloseWindow();
    }
}

TEST_F(Fault, SaveBeyondTheFileSizeLimitKeepsTheEarlierFileWhole)
{
    TestEnv::WriteFile(SlotUrlFileName(0), "http://h/old\r\n");
    TestEnv::WriteFile(SlotRequestFileName(0), KRequest);
    TestEnv::WriteFile(SlotResponseFileName(0), KResponse);
    TForm1& w = OpenFilled();
    w.Edit1->SetText(QStringLiteral("http://h/new"));
    w.Memo2->SetText(QString(64 * 1024, u'r'));
    SlotModified = true;

    const std::optional<QByteArray> childErrors = InChildWithLimit(RLIMIT_FSIZE, 4096, [&] {
        w.Button4->click();
        return Errors.join(u'\n').toUtf8() + (SlotModified ? "\nstill modified" : "");
    });
    ASSERT_TRUE(childErrors.has_value());
    EXPECT_EQ(*childErrors, QByteArray("Cannot create file HTTPXML_00_Request.xml.\nstill modified"));
    // The URL file came before the failing one and holds its new line; the request file is the
    // earlier one, whole; the response file was not reached; no partial file is left behind.
    EXPECT_EQ(TestEnv::ReadFile(SlotUrlFileName(0)), QByteArray("http://h/new\r\n"));
    EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(0)), KRequest);
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), KResponse);
    EXPECT_EQ(QDir(Env.Dir()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{SlotRequestFileName(0), SlotResponseFileName(0), SlotUrlFileName(0)}));
}

#endif

struct TUnreadable {
    const char* Name;
    QString File;  // the file of slot 1 that its user may not read
    QString Url;
    QString Request;
    QString Response;
    QString Status;
};

// What the window shows, one field a line, for a comparison across the child's pipe.
QByteArray Shown(TForm1& w, const QStringList& errors)
{
    QStringList colors;
    for (TWinControl* control : std::initializer_list<TWinControl*>{w.Edit1, w.Memo1, w.Memo2})
        colors << QString::number(control->Color());
    return QStringList{w.Edit1->Text(),   w.Memo2->Text(),  w.Memo1->Text(), w.StatusBar1->PanelText(1),
                       colors.join(u' '), errors.join(u' ')}
        .join(u'\x1f')
        .toUtf8();
}

#ifndef Q_OS_WIN
TEST_F(Fault, UnreadableSlotFilesLeaveTheEditorsAsTheLoadingRulesSay)
{
    const QString loaded0 = QStringLiteral("Loaded: HTTPXML_00_Request.xml");
    const TUnreadable cases[] = {
        // The URL file ends the load: the editors keep what slot 0 showed, the field the default.
        {"Url", SlotUrlFileName(1), QStringLiteral("http://127.0.0.1"), QStringLiteral("<zero/>"),
         QStringLiteral("<zero-reply/>\r\n"), loaded0},
        {"Request", SlotRequestFileName(1), QStringLiteral("http://h/one"), QString(),
         QStringLiteral("<one-reply/>\r\n"), loaded0},
        {"Response", SlotResponseFileName(1), QStringLiteral("http://h/one"), QStringLiteral("<one/>"),
         QString(), QStringLiteral("Loaded: HTTPXML_01_Request.xml")},
    };
    // The files are the test's, and only their owner may read them: the window runs as another user.
    ASSERT_EQ(::chmod(QFile::encodeName(Env.Dir()).constData(), 0755), 0);
    for (const TUnreadable& c : cases) {
        TestEnv::WriteFile(SlotUrlFileName(0), "http://h/zero\r\n");
        TestEnv::WriteFile(SlotRequestFileName(0), "<zero/>");
        TestEnv::WriteFile(SlotResponseFileName(0), "<zero-reply/>");
        TestEnv::WriteFile(SlotUrlFileName(1), "http://h/one\r\n");
        TestEnv::WriteFile(SlotRequestFileName(1), "<one/>");
        TestEnv::WriteFile(SlotResponseFileName(1), "<one-reply/>");
        QFile(c.File).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        const std::optional<QByteArray> shown = AsUnprivilegedUser([&] {
            TForm1& w = OpenWindow();
            if (w.StatusBar1->PanelText(1) != loaded0) return QByteArray("slot 0 not loaded");
            w.LoadSlot(1);
            return Shown(w, Errors);
        });
        const QString window = QString::number(clWindow);
        const QByteArray expected =
            QStringList{
                c.Url,    c.Request, c.Response, c.Status, QStringList{window, window, window}.join(u' '),
                QString()}
                .join(u'\x1f')
                .toUtf8();
        EXPECT_EQ(shown, expected) << c.Name;
        // Loading changed no file.
        EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(1)), QByteArray("<one/>")) << c.Name;
        EXPECT_EQ(TestEnv::ReadFile(SlotUrlFileName(1)), QByteArray("http://h/one\r\n")) << c.Name;
        QFile(c.File).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadOther);
    }
}

// The slot's headers cannot be read: the post fails with the file's name rather than go without
// them, sends nothing, and no save replaces the file until the headers are edited.
TEST_F(Fault, AnUnreadableHeadersFileFailsThePostAndIsKept)
{
    ASSERT_EQ(::chmod(QFile::encodeName(Env.Dir()).constData(), 0777), 0);
    TLoopbackServer server;
    TestEnv::WriteFile(SlotUrlFileName(0), server.Url("/").toUtf8() + "\r\n");
    TestEnv::WriteFile(SlotRequestFileName(0), "<zero/>");
    TestEnv::WriteFile(SlotHeadersFileName(0), "X-Secret: 1");
    for (const QString& name : {SlotUrlFileName(0), SlotRequestFileName(0)})
        QFile(name).setPermissions(QFile::permissions(name) | QFileDevice::WriteOther);
    QFile(SlotHeadersFileName(0)).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The server lives in this process, which waits for the child: a request would hang there, so
    // the child tells what it saw before any reply could come.
    const std::optional<QByteArray> seen = AsUnprivilegedUser([&] {
        TForm1& w = OpenWindow();
        QSignalSpy ended(&w, &TForm1::PostEnded);
        w.Button1->click();
        if (ended.count() == 0 && !ended.wait(5000)) return QByteArray("the post did not end");
        w.Button4->click();
        return Errors.join(u'|').toUtf8();
    });
    EXPECT_EQ(seen, QByteArray("Cannot open file HTTPXML_00_Headers.txt."));
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_EQ(TestEnv::ReadFile(SlotHeadersFileName(0)), QByteArray("X-Secret: 1"));
}

// A listening socket's file, left behind when the socket closes.
bool MakeSocket(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray local = QFile::encodeName(path);
    if (local.size() >= qsizetype(sizeof address.sun_path)) return false;
    std::copy(local.begin(), local.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

#endif

// What is at the path: its file type.
unsigned KindOf(const QString& path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return info.isDir() ? 1 : info.isFile() ? 2 : 0;
#else
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & S_IFMT;
#endif
}

struct TNotRegular {
    const char* Kind;
    std::function<bool(const QString& path)> Make;
};

// A path that is not a regular file is no file: the slot reads as if it were missing, at once.
TEST_F(Fault, SlotPathsThatAreNotRegularFilesCountAsMissing)
{
    const TNotRegular kinds[] = {
        {"folder", [](const QString& p) { return QDir().mkdir(p); }},
#ifndef Q_OS_WIN
        // POSIX: FIFOs, devices, sockets and symbolic links in the file system.
        {"fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0666) == 0; }},
        {"link to a fifo",
         [](const QString& p) {
             const QByteArray fifo = QFile::encodeName(p + ".fifo");
             return ::mkfifo(fifo.constData(), 0666) == 0 &&
                    ::symlink(fifo.constData(), QFile::encodeName(p).constData()) == 0;
         }},
        {"socket", [](const QString& p) { return MakeSocket(p); }},
        {"link to a folder",
         [](const QString& p) {
             return QDir().mkdir(p + ".d") &&
                    ::symlink(QFile::encodeName(p + ".d").constData(), QFile::encodeName(p).constData()) == 0;
         }},
#endif
    };
    const QString grey = QString::number(16448250);
    const QString window = QString::number(clWindow);
    for (const TNotRegular& kind : kinds) {
        for (const QString& file : {SlotUrlFileName(1), SlotRequestFileName(1), SlotResponseFileName(1)}) {
            const QString name = QStringLiteral("%1 as %2").arg(QLatin1String(kind.Kind), file);
            TestEnv env;
            TestEnv::WriteFile(SlotUrlFileName(0), "http://h/zero\r\n");
            TestEnv::WriteFile(SlotRequestFileName(0), "<zero/>");
            TestEnv::WriteFile(SlotResponseFileName(0), "<zero-reply/>");
            for (const QString& other :
                 {SlotUrlFileName(1), SlotRequestFileName(1), SlotResponseFileName(1)}) {
                if (other == file) continue;
                TestEnv::WriteFile(other, other == SlotUrlFileName(1) ? "http://h/one\r\n" : "<1/>");
            }
            ASSERT_TRUE(kind.Make(file)) << qPrintable(name);
            const bool url = file == SlotUrlFileName(1);
            const bool request = file == SlotRequestFileName(1);
            QStringList expected;
            if (url) {
                expected = {QStringLiteral("http://127.0.0.1"), QString(), QString(),
                            QStringLiteral("Loaded: HTTPXML_00_Request.xml"),
                            QStringList{grey, grey, grey}.join(u' ')};
            } else {
                expected = {QStringLiteral("http://h/one"), request ? QString() : QStringLiteral("<1/>"),
                            request ? QStringLiteral("<1/>\r\n") : QString(),
                            request ? QStringLiteral("Loaded: HTTPXML_00_Request.xml")
                                    : QStringLiteral("Loaded: HTTPXML_01_Request.xml"),
                            QStringList{window, window, window}.join(u' ')};
            }
            expected << QString();
            TForm1& w = OpenWindow();
            w.LoadSlot(1);
            EXPECT_EQ(Shown(w, Errors), expected.join(u'\x1f').toUtf8()) << qPrintable(name);
            // A save meets the path, refuses it and leaves it what it was.
            const unsigned before = KindOf(file);
            w.TrackBar1->SetPosition(1);
            w.Button4->click();
            EXPECT_EQ(Errors, QStringList{QStringLiteral("Cannot create file ") + file + u'.'})
                << qPrintable(name);
            EXPECT_EQ(KindOf(file), before) << qPrintable(name);
            Errors.clear();
            CloseWindow();
        }
    }
}

TEST_F(Fault, ByteOrderMarkOfAFileSurvivesLoadAndSave)
{
    const QByteArray request = "\xef\xbb\xbf<req/>\r\n<a/>";
    const QByteArray response = "\xef\xbb\xbf<r/>\r\n";
    TestEnv::WriteFile(SlotUrlFileName(0), "http://h/\r\n");
    TestEnv::WriteFile(SlotRequestFileName(0), request);
    TestEnv::WriteFile(SlotResponseFileName(0), response);
    TForm1& w = OpenWindow();
    w.Button4->click();
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_EQ(TestEnv::ReadFile(SlotRequestFileName(0)), request);
    EXPECT_EQ(TestEnv::ReadFile(SlotResponseFileName(0)), response);
}

}  // namespace

namespace {

TEST_F(Fault, AReplyGoesToItsFileAsItArrivesAndOneBrokenOffLeavesTheEarlierFileAndNoTemporaryFile)
{
    // Several megabytes, so that the reply's temporary file has taken blocks of it.
    const QByteArray filler = "<v>\xc3\xa9\xff</v>\r\n";
    const qint64 size = filler.size() * qint64(400000);
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n";
    const struct {
        const char* Name;
        qint64 Sent;
        TEnd End;
        QStringList Errors;
    } cases[] = {
        {"whole", size, TEnd::Close, {}},
        {"reset half-way",
         size / 2,
         TEnd::Reset,
         {QStringLiteral("Socket Error # 10054\r\nConnection reset by peer.")}},
    };
#ifdef Q_OS_WIN
    QStringList leftOut;
#endif
    for (const auto& c : cases) {
#ifdef Q_OS_WIN
        if (c.End == TEnd::Reset && UnderWine()) {
            leftOut << QString::fromLatin1(c.Name);
            continue;
        }
#endif
        TLoopbackServer server;
        TLoopbackReply reply = Raw(head, c.End);
        reply.Filler = filler;
        reply.FillerBytes = c.Sent;
        server.Enqueue(reply);
        TForm1& w = OpenSlot(server);
        Errors.clear();
        ASSERT_TRUE(PostAndWait(w, 30000)) << c.Name;
        EXPECT_EQ(Errors, c.Errors) << c.Name;
        ExpectSlotFiles(c.Errors.isEmpty() ? filler.repeated(400000) : KResponse, c.Name);
        EXPECT_EQ(QDir(Env.Dir()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{SlotRequestFileName(0), SlotResponseFileName(0), SlotUrlFileName(0)}))
            << c.Name;
        CloseWindow();
    }
#ifdef Q_OS_WIN
    if (!leftOut.isEmpty())
        GTEST_SKIP() << KWineReadsAResetAsAnEnd << ": " << leftOut.join(u' ').toStdString();
#endif
}

// A kill -9 while the reply streams into its file: with unnamed temporary files the folder holds
// just what it held; without, the next save clears what the killed one left, and nothing else.
#ifndef Q_OS_WIN
// POSIX: the window in a forked child, killed.
TEST_F(Fault, AKillWhileTheReplyStreamsLeavesTheFolderAsItWasOrTheNextSaveClearsIt)
{
    const auto entries = [&] { return QDir(Env.Dir()).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
    const QRegularExpression temporary(QStringLiteral("^\\.HTTPXML_00_Response\\.xml\\.[0-9a-z]+\\.tmp$"));
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        // 16 MiB of a 64 MiB body, then the server waits: the child is killed in the middle.
        TLoopbackServer server;
        TLoopbackReply reply = Raw("HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n", TEnd::KeepOpen);
        reply.Filler = "<v>\xc3\xa9</v>\n";
        reply.FillerBytes = 16 * 1024 * 1024;
        server.Enqueue(reply);
        TForm1& w = OpenSlot(server);
        // Of the same naming, for another slot's file: no save of this slot's touches it.
        TestEnv::WriteFile(QStringLiteral(".HTTPXML_01_Response.xml.1a2b.tmp"), "another slot's");
        const QStringList before = entries();
        // The child's copy of the server answers it.
        const bool killed = KillChildWhenReady(
            [unnamed] {
                SetUnnamedTemporaryFiles(unnamed);
                return true;
            },
            [&](const std::function<void()>& ready) {
                QObject::connect(&w, &TForm1::PostProgress, &w, [&](qint64 bytes) {
                    if (bytes >= 16 * 1024 * 1024) ready();
                });
                w.Button1->click();
                QEventLoop().exec();
            });
        ASSERT_TRUE(killed);
        ExpectSlotFiles(KResponse, "killed");
        if (unnamed) {
            EXPECT_EQ(entries(), before);
        } else {
            const QStringList left = entries().filter(temporary);
            ASSERT_EQ(left.size(), 1) << entries().join(u' ').toStdString();
            EXPECT_GE(QFileInfo(left[0]).size(), 8 * 1024 * 1024);
        }
        // The window in the parent saves the slot.
        w.Button4->click();
        EXPECT_TRUE(WaitUntil([&] { return !w.Writing(); }));
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join(u'|').toStdString();
        EXPECT_EQ(entries(), before);
        ExpectSlotFiles(KResponse, "saved");
        CloseWindow();
        QFile::remove(QStringLiteral(".HTTPXML_01_Response.xml.1a2b.tmp"));
    }
}
#endif

TEST_F(Fault, StopWhileTheReplyArrivesLeavesTheEarlierFileAndNoTemporaryFile)
{
    // 2 MiB of a 10 MiB body, then the server waits: the temporary file holds the first blocks.
    TLoopbackServer server;
    TLoopbackReply reply = Raw("HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n", TEnd::KeepOpen);
    reply.Filler = "<v>\xc3\xa9</v>\n";
    reply.FillerBytes = 2 * 1024 * 1024;
    server.Enqueue(reply);
    TForm1& w = OpenSlot(server);
    const QStringList slotFiles{SlotRequestFileName(0), SlotResponseFileName(0), SlotUrlFileName(0)};
    const auto entries = [&] { return QDir(Env.Dir()).entryList(QDir::Files | QDir::Hidden); };
    qint64 received = 0;
    QObject::connect(&w, &TForm1::PostProgress, &w, [&](qint64 bytes) { received = bytes; });
    w.Button1->click();
    // The reply's temporary file holds the blocks that came.
    ASSERT_TRUE(WaitUntil([&] { return received >= 2 * 1024 * 1024; }, 15000)) << received;
    EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Stop"));
    w.Button1->click();
    EXPECT_EQ(w.Button1->Caption(), QStringLiteral("Post"));
    EXPECT_EQ(entries(), slotFiles);
    ExpectSlotFiles(KResponse, "stopped");
    EXPECT_TRUE(Errors.isEmpty());
}

}  // namespace
