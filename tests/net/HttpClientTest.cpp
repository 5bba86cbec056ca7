#include "net/HttpClient.h"

#include "tests/support/core/LoopbackServer.h"
#include "tests/support/core/RefusedPort.h"
#include "tests/support/core/TestEnv.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace {

using TEnd = TLoopbackReply::TEnd;

// One client and the outcome it reports.
struct TPost {
    THttpClient Client;
    std::optional<THttpOutcome> Outcome;
    int FinishedCount = 0;
    QList<qint64> ProgressSeen;

    TPost()
    {
        QObject::connect(&Client, &THttpClient::Finished, &Client, [this](const THttpOutcome& outcome) {
            Outcome = outcome;
            ++FinishedCount;
        });
        QObject::connect(&Client, &THttpClient::Progress, &Client,
                         [this](qint64 bytes) { ProgressSeen.append(bytes); });
    }

    THttpOutcome Run(const QString& url, const QByteArray& body = QByteArray(), int timeoutMs = 10000)
    {
        Client.Post(url, body);
        EXPECT_TRUE(WaitUntil([&] { return Outcome.has_value(); }, timeoutMs))
            << "no outcome for " << url.toStdString();
        return Outcome.value_or(THttpOutcome());
    }
};

QString WithPort(const char* pattern, quint16 port)
{
    return QString::fromUtf8(pattern).replace(QStringLiteral("%PORT%"), QString::number(port));
}

QByteArray ExpectedHead(const QByteArray& requestLine, std::optional<qint64> length, const QByteArray& host,
                        const QByteArray& authorization)
{
    QByteArray head = requestLine + "\r\nConnection: keep-alive\r\n";
    if (length) head += "Content-Length: " + QByteArray::number(*length) + "\r\n";
    head += "Host: " + host +
            "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nAuthorization: " +
            authorization + "\r\n\r\n";
    return head;
}

struct TRequestCase {
    const char* Name;
    const char* Url;
    QByteArray Body;
    QByteArray RequestLine;
    QByteArray Authorization;
};

TEST(HttpClient, SendsTheRequestBytesExactly)
{
    const TRequestCase cases[] = {
        {"ThreeLinesWithoutFinalBreak", "http://127.0.0.1:%PORT%/svc/x.php?a=1#top", "<a>\r\n  <b/>\r\n</a>",
         "POST /svc/x.php?a=1 HTTP/1.0", "Basic Og=="},
        {"EmptyBody", "http://127.0.0.1:%PORT%", "", "POST / HTTP/1.0", "Basic Og=="},
        {"UserAndPassword", "http://user:pass@127.0.0.1:%PORT%/rpc", "x", "POST /rpc HTTP/1.0",
         "Basic dXNlcjpwYXNz"},
        {"PasswordWithoutUserIsDropped", "http://:secret@127.0.0.1:%PORT%/", "x", "POST / HTTP/1.0",
         "Basic Og=="},
        {"UserWithoutPassword", "http://user@127.0.0.1:%PORT%/", "x", "POST / HTTP/1.0", "Basic dXNlcjo="},
        {"BackslashesAndRawCharacters", "http:\\\\127.0.0.1:%PORT%\\a b\\c.php?q=%41&r=x y", "x",
         "POST /a b/c.php?q=%41&r=x y HTTP/1.0", "Basic Og=="},
        {"BinaryBodyUnchanged", "http://127.0.0.1:%PORT%/", QByteArray("\0\x01\r\n\xff\n", 6),
         "POST / HTTP/1.0", "Basic Og=="},
    };
    for (const TRequestCase& c : cases) {
        TLoopbackServer server;
        server.Enqueue(TLoopbackReply::Http("200 OK", "fine"));
        TPost post;
        const THttpOutcome outcome = post.Run(WithPort(c.Url, server.Port()), c.Body);
        EXPECT_TRUE(outcome.Success) << c.Name << ": " << outcome.ErrorText.toStdString();
        ASSERT_EQ(server.RequestCount(), 1) << c.Name;
        const QByteArray host = "127.0.0.1:" + QByteArray::number(server.Port());
        EXPECT_EQ(server.Requests()[0].Raw,
                  ExpectedHead(c.RequestLine, c.Body.size(), host, c.Authorization) + c.Body)
            << c.Name;
    }
}

TEST(HttpClient, GoesStraightToTheHostWhateverProxyIsSet)
{
    // A proxy named by the environment or by Qt would refuse the connection; none is used.
    const TRefusedPort proxy;
    const QByteArray proxyUrl = proxy.Url().toLatin1();
    const char* const names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    std::vector<std::optional<QByteArray>> saved;
    for (const char* name : names) {
        saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv(name, proxyUrl);
    }
    const QNetworkProxy savedProxy = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", proxy.Port()));

    TLoopbackServer server;
    server.Enqueue(TLoopbackReply::Http("200 OK", "direct"));
    TPost post;
    const THttpOutcome outcome = post.Run(server.Url("/svc"), "x");

    QNetworkProxy::setApplicationProxy(savedProxy);
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i])
            qputenv(names[i], *saved[i]);
        else
            qunsetenv(names[i]);
    }
    EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
    EXPECT_EQ(outcome.Body, QByteArray("direct"));
    ASSERT_EQ(server.RequestCount(), 1);
    EXPECT_TRUE(server.Requests()[0].Raw.startsWith("POST /svc HTTP/1.0\r\n"));
}

struct TUrlBytesCase {
    const char* Name;
    QString Path;  // after the authority
    bool Latin1;   // the URL's file was read one byte per character
    QByteArray RequestLine;
};

TEST(HttpClient, TheRequestLineCarriesTheUrlsBytesAsItsFileHoldsThem)
{
    const TUrlBytesCase cases[] = {
        {"Latin1File", QStringLiteral("/caf\u00e9?q=\u00ff"), true, "POST /caf\xe9?q=\xff HTTP/1.0"},
        {"Utf8File", QStringLiteral("/caf\u00e9?q=\u00ff"), false, "POST /caf\xc3\xa9?q=\xc3\xbf HTTP/1.0"},
#ifndef Q_OS_WIN
        // Typed in beyond what the file's one-byte encoding holds: UTF-8. (Latin-1 has no euro
        // sign; Windows' code page may: HttpUrlWindowsTest.)
        {"Latin1FileWithTypedEuro", QStringLiteral("/\u00e9\u20ac\U0001F600"), true,
         "POST /\xe9\xe2\x82\xac\xf0\x9f\x98\x80 HTTP/1.0"},
#endif
        {"ControlAndDelAsWritten", QStringLiteral("/a\tb\x7f"), false, "POST /a\tb\x7f HTTP/1.0"},
    };
    for (const TUrlBytesCase& c : cases) {
        TLoopbackServer server;
        server.Enqueue(TLoopbackReply::Http("200 OK", "ok"));
        TPost post;
        post.Client.Post(server.Url(c.Path), "x", c.Latin1);
        ASSERT_TRUE(WaitUntil([&] { return post.Outcome.has_value(); })) << c.Name;
        EXPECT_TRUE(post.Outcome->Success) << c.Name << ": " << post.Outcome->ErrorText.toStdString();
        ASSERT_EQ(server.RequestCount(), 1) << c.Name;
        EXPECT_EQ(server.Requests()[0].RequestLine(), c.RequestLine) << c.Name;
    }
}

struct TLocationCase {
    const char* Name;
    QByteArray Location;
    QByteArray RequestLine;  // of the request that follows the redirect
};

TEST(HttpClient, ARedirectsLocationGoesOutAsSentWithWhatCannotStandEncoded)
{
    const TLocationCase cases[] = {
        {"BlanksAndControls",
         "/a b\tc\x01"
         "d\x7f"
         "e",
         "GET /a%20b%09c%01d%7Fe HTTP/1.0"},
        {"Latin1Bytes", "/caf\xe9?q=\xff", "GET /caf\xe9?q=\xff HTTP/1.0"},
        {"Utf8Bytes", "/caf\xc3\xa9", "GET /caf\xc3\xa9 HTTP/1.0"},
        {"PercentAndQuotesKept", "/p%41th?\"x\"=<y>", "GET /p%41th?\"x\"=<y> HTTP/1.0"},
        {"RelativeWithABlank", "next page", "GET /dir/next%20page HTTP/1.0"},
    };
    for (const TLocationCase& c : cases) {
        TLoopbackServer server;
        server.Enqueue(TLoopbackReply::Http("302 Found", "", {{"Location", c.Location}}));
        server.Enqueue(TLoopbackReply::Http("200 OK", "there"));
        TPost post;
        const THttpOutcome outcome = post.Run(server.Url("/dir/first"), "x");
        EXPECT_TRUE(outcome.Success) << c.Name << ": " << outcome.ErrorText.toStdString();
        ASSERT_EQ(server.RequestCount(), 2) << c.Name;
        EXPECT_EQ(server.Requests()[1].RequestLine(), c.RequestLine) << c.Name;
    }
}

struct TOutcomeCase {
    const char* Name;
    const char* Url;
    TLoopbackReply Reply;
    bool Success;
    const char* Error;
    QByteArray Body;
    int Status;
    THttpFailure Failure;
};

TLoopbackReply Raw(const QByteArray& bytes, TEnd end = TEnd::Close)
{
    TLoopbackReply reply;
    reply.Bytes = bytes;
    reply.End = end;
    return reply;
}

TEST(HttpClient, OutcomeOfEachKindOfReply)
{
    const char* plain = "http://127.0.0.1:%PORT%/svc";
    const char* withUser = "http://user:pass@127.0.0.1:%PORT%/svc";
    const TOutcomeCase cases[] = {
        {"Ok", plain, TLoopbackReply::Http("200 OK", "<r>1</r>"), true, "", "<r>1</r>", 200,
         THttpFailure::None},
        {"ZeroByteBody", plain, TLoopbackReply::Http("200 OK", ""), true, "", "", 200, THttpFailure::None},
        {"NoContent", plain, Raw("HTTP/1.1 204 No Content\r\n\r\n"), true, "", "", 204, THttpFailure::None},
        {"NotFoundShowsTheStatusLine", plain, TLoopbackReply::Http("404 Not Found", "<html>gone</html>"),
         false, "HTTP/1.1 404 Not Found", "", 404, THttpFailure::Status},
        {"UnauthorizedWithCredentialsIsASuccess", withUser,
         TLoopbackReply::Http("401 Unauthorized", "<denied/>"), true, "", "<denied/>", 401,
         THttpFailure::None},
        {"UnauthorizedWithoutUserInfo", plain, TLoopbackReply::Http("401 Unauthorized", "<denied/>"), false,
         "HTTP/1.1 401 Unauthorized", "", 401, THttpFailure::Status},
        {"UnauthorizedWithBlankPassword", "http://user:  @127.0.0.1:%PORT%/",
         TLoopbackReply::Http("401 Unauthorized", "x"), false, "HTTP/1.1 401 Unauthorized", "", 401,
         THttpFailure::Status},
        {"StatusNotANumber", plain, TLoopbackReply::Http("OK", "x"), false, "HTTP/1.1 OK", "", -1,
         THttpFailure::Status},
        {"ServerError", plain, TLoopbackReply::Http("500 Internal Server Error", "trace"), false,
         "HTTP/1.1 500 Internal Server Error", "", 500, THttpFailure::Status},
        {"RedirectStatusWithoutLocation", plain, TLoopbackReply::Http("301 Moved Permanently", "x"), false,
         "HTTP/1.1 301 Moved Permanently", "", 301, THttpFailure::Status},
        {"Chunked", plain,
         Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n<r>1\r\n5\r\n</r>\n\r\n0\r\n\r\n"),
         true, "", "<r>1</r>\n", 200, THttpFailure::None},
        {"ReadUntilClose", plain, Raw("HTTP/1.0 200 OK\r\n\r\nuntil\nclose"), true, "", "until\nclose", 200,
         THttpFailure::None},
        {"EarlyCloseInLengthBodyKeepsWhatArrived", plain,
         Raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial"), true, "", "partial", 200,
         THttpFailure::None},
        {"ContentEncodingNotUndone", plain,
         TLoopbackReply::Http("200 OK", QByteArray("\x1f\x8b\x08\0", 4), {{"Content-Encoding", "gzip"}}),
         true, "", QByteArray("\x1f\x8b\x08\0", 4), 200, THttpFailure::None},
        {"ContinueSkipped", plain,
         Raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), true, "", "ok",
         200, THttpFailure::None},
        {"ClosedBeforeTheStatusLine", plain, Raw(""), false, "Connection Closed Gracefully.", "", 0,
         THttpFailure::Closed},
        {"ClosedInTheHeaders", plain, Raw("HTTP/1.1 200 OK\r\nContent-"), false,
         "Connection Closed Gracefully.", "", 200, THttpFailure::Closed},
        {"HeaderLineTooLong", plain, Raw("HTTP/1.1 200 OK\r\nX-Long: " + QByteArray(16384, 'v') + "\r\n\r\n"),
         false, "Max line length exceeded.", "", 200, THttpFailure::Reply},
        {"ChunkSizeOverflows", plain,
         Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\nxyz", TEnd::KeepOpen),
         false, "Invalid chunk size in the reply.", "", 200, THttpFailure::Reply},
    };
    for (const TOutcomeCase& c : cases) {
        TLoopbackServer server;
        server.Enqueue(c.Reply);
        TPost post;
        const THttpOutcome outcome = post.Run(WithPort(c.Url, server.Port()), "<q/>");
        EXPECT_EQ(outcome.Success, c.Success) << c.Name;
        EXPECT_EQ(outcome.ErrorText.toStdString(), c.Error) << c.Name;
        EXPECT_EQ(outcome.Body, c.Body) << c.Name;
        EXPECT_EQ(outcome.StatusCode, c.Status) << c.Name;
        EXPECT_EQ(outcome.Failure, c.Failure) << c.Name;
        EXPECT_EQ(server.RequestCount(), 1) << c.Name;
    }
}

TEST(HttpClient, FailureCarriesTheStatusLineAsReceived)
{
    TLoopbackServer server;
    server.Enqueue(Raw("HTTP/1.0 418 I'm a teapot \r\nContent-Length: 0\r\n\r\n"));
    TPost post;
    const THttpOutcome outcome = post.Run(server.Url());
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.ErrorText, QStringLiteral("HTTP/1.0 418 I'm a teapot "));
    EXPECT_EQ(outcome.StatusLine, outcome.ErrorText);
}

TEST(HttpClient, AFailingStatusKeepsItsBodyOnlyWhenAsked)
{
    const QByteArray fault("<Fault>\r\n\xff\0</Fault>", 18);
    const struct {
        const char* Name;
        TLoopbackReply Reply;
        QByteArray Kept;  // the body when failure bodies are kept
    } cases[] = {
        {"SoapFault",
         TLoopbackReply::Http("500 Internal Server Error", fault, {{"Content-Type", "text/xml"}}), fault},
        {"ChunkedNotFound",
         Raw("HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n"
             "3\r\nno \r\n4\r\nsuch\r\n0\r\n\r\n"),
         "no such"},
        {"UntilClose", Raw("HTTP/1.0 503 Busy\r\n\r\ntry later"), "try later"},
        {"UnauthorizedWithoutUserInfo", TLoopbackReply::Http("401 Unauthorized", "<denied/>"), "<denied/>"},
        {"RedirectStatusWithoutLocation", TLoopbackReply::Http("301 Moved Permanently", "moved"), "moved"},
        // A 304 has no body by its nature; what a server sends after it is not one.
        {"NotModified", Raw("HTTP/1.1 304 Not Modified\r\nContent-Length: 3\r\n\r\nabc"), ""},
    };
    for (const auto& c : cases) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (keep ? " kept" : " dropped"));
            TLoopbackServer server;
            server.Enqueue(c.Reply);
            TPost post;
            EXPECT_FALSE(post.Client.KeepFailureBody());
            post.Client.SetKeepFailureBody(keep);
            const THttpOutcome outcome = post.Run(server.Url(), "<q/>");
            EXPECT_FALSE(outcome.Success);
            EXPECT_EQ(outcome.Failure, THttpFailure::Status);
            EXPECT_EQ(outcome.ErrorText, outcome.StatusLine);
            EXPECT_EQ(outcome.Body, keep ? c.Kept : QByteArray());
        }
    }
}

TEST(HttpClient, TheExchangeBoundEndsAPostThatNeverEnds)
{
    const QByteArray half = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nhalf";
    TLoopbackReply dripping = TLoopbackReply::Http("200 OK", QByteArray(100000, 'd'));
    dripping.DripMs = 5;
    dripping.DripBytes = 10;
    TLoopbackReply halfReply;
    halfReply.Bytes = half;
    halfReply.End = TEnd::KeepOpen;
    const struct {
        const char* Name;
        TLoopbackReply Reply;
        bool Stall;
        const char* Error;  // %1: the bytes received
        qint64 Received;    // -1: some, how many depends on the machine's pace
    } cases[] = {
        // Head and part of the body, then the connection stays open: no reply end ever comes.
        {"HalfAReplyOnAnOpenConnection", halfReply, false, "Timed out after 0.3 s; %1 bytes received.",
         half.size()},
        // Never silent, so no bound on silence would end it.
        {"ADripThatWouldTakeMinutes", dripping, false, "Timed out after 0.3 s; %1 bytes received.", -1},
        {"AConnectThatHangs", TLoopbackReply::NeverAnswer(), true,
         "Timed out after 0.3 s while connecting; %1 bytes received.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TLoopbackServer server;
        if (c.Stall) server.StallConnects();
        server.Enqueue(c.Reply);
        TPost post;
        EXPECT_EQ(post.Client.ExchangeTimeout(), 0);
        post.Client.SetExchangeTimeout(300);
        const THttpOutcome outcome = post.Run(server.Url(), "x");
        EXPECT_FALSE(outcome.Success);
        EXPECT_EQ(outcome.Failure, THttpFailure::Timeout);
        EXPECT_EQ(outcome.ErrorText, QString::fromUtf8(c.Error).arg(outcome.Received));
        if (c.Received >= 0)
            EXPECT_EQ(outcome.Received, c.Received);
        else
            EXPECT_GT(outcome.Received, 0);
        EXPECT_TRUE(outcome.Body.isEmpty());
    }
}

TEST(HttpClient, TheExchangeBoundSpansEveryRedirectAndTheReadBoundOnlySilence)
{
    // Every wait below is far within the bound of 0.5 s; each post as a whole is not.
    const auto redirects = [](const TLoopbackRequest&) {
        // Endless, on one kept connection, each answered after 80 ms.
        TLoopbackReply reply = TLoopbackReply::Http("307 Temporary Redirect", "",
                                                    {{"Location", "/again"}, {"Connection", "keep-alive"}})
                                   .KeepAlive();
        reply.DelayMs = 80;
        return reply;
    };
    const auto dripped = [](const TLoopbackRequest&) {
        // Two bytes every 40 ms, head and body: 1.6 s.
        TLoopbackReply reply = TLoopbackReply::Http("200 OK", QByteArray(40, 'd'));
        reply.DripMs = 40;
        reply.DripBytes = 2;
        return reply;
    };
    const struct {
        const char* Name;
        TLoopbackServer::TResponder Responder;
        bool ExchangeBound;  // else the read timeout is the one set
        int Redirects;       // of a success: the chain ran to its end, the drip to its last byte
        QByteArray Body;
    } cases[] = {
        // The bound runs from the post, not from the latest redirect.
        {"ExchangeOverRedirects", redirects, true, 0, {}},
        // Silence is counted anew from each request and each byte that arrives.
        {"ReadOverRedirects", redirects, false, THttpClient::KRedirectLimit, {}},
        {"ReadOverADrip", dripped, false, 0, QByteArray(40, 'd')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TLoopbackServer server;
        server.SetResponder(c.Responder);
        TPost post;
        if (c.ExchangeBound)
            post.Client.SetExchangeTimeout(500);
        else
            post.Client.SetReadTimeout(500);
        const THttpOutcome outcome = post.Run(server.Url("/start"), "x");
        EXPECT_EQ(server.ConnectionCount(), 1);
        if (c.ExchangeBound) {
            EXPECT_FALSE(outcome.Success);
            EXPECT_EQ(outcome.Failure, THttpFailure::Timeout);
            EXPECT_EQ(outcome.ErrorText,
                      QStringLiteral("Timed out after 0.5 s; %1 bytes received.").arg(outcome.Received));
            EXPECT_GE(outcome.Redirects, 1);
            EXPECT_LT(outcome.Redirects, THttpClient::KRedirectLimit);
        } else {
            EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
            EXPECT_EQ(outcome.Redirects, c.Redirects);
            EXPECT_EQ(outcome.Body, c.Body);
        }
    }
}

TEST(HttpClient, NotModifiedWaitsOnlyBrieflyForABody)
{
    // No length and a connection left open: the body never begins, and the wait is bounded.
    TLoopbackServer server;
    server.Enqueue(Raw("HTTP/1.1 304 Not Modified\r\n\r\n", TEnd::KeepOpen));
    TPost post;
    EXPECT_EQ(post.Client.BodyWaitTimeout(), 5000);  // five seconds unless a caller says otherwise
    post.Client.SetBodyWaitTimeout(200);
    const THttpOutcome outcome = post.Run(server.Url());
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.ErrorText, QStringLiteral("HTTP/1.1 304 Not Modified"));
}

struct TRedirectCase {
    QByteArray Status;
    QByteArray Method;
};

TEST(HttpClient, RedirectChoosesGetOrRepeatsThePost)
{
    const TRedirectCase cases[] = {
        {"302 Found", "GET"},
        {"303 See Other", "GET"},
        {"301 Moved Permanently", "POST"},
        {"307 Temporary Redirect", "POST"},
        {"308 Permanent Redirect", "POST"},
        {"201 Created", "POST"},
        {"200 OK", "POST"},
    };
    const QByteArray body = "<call>\r\n</call>";
    for (const TRedirectCase& c : cases) {
        TLoopbackServer server;
        server.Enqueue(TLoopbackReply::Http(c.Status, "moved away", {{"Location", "next.php?step=2"}}));
        server.Enqueue(TLoopbackReply::Http("200 OK", "arrived"));
        TPost post;
        const THttpOutcome outcome = post.Run(server.Url("/dir/first.php"), body);
        EXPECT_TRUE(outcome.Success) << c.Status.constData() << ": " << outcome.ErrorText.toStdString();
        EXPECT_EQ(outcome.Body, QByteArray("arrived")) << c.Status.constData();
        EXPECT_EQ(outcome.Redirects, 1);
        ASSERT_EQ(server.RequestCount(), 2) << c.Status.constData();
        const TLoopbackRequest& second = server.Requests()[1];
        EXPECT_EQ(second.RequestLine(), c.Method + " /dir/next.php?step=2 HTTP/1.0") << c.Status.constData();
        const bool post_ = c.Method == "POST";
        EXPECT_EQ(second.Header("Content-Length").isNull(), !post_) << c.Status.constData();
        EXPECT_EQ(second.Body(), post_ ? body : QByteArray()) << c.Status.constData();
        EXPECT_FALSE(second.HeaderNames().contains("Cookie"));
    }
}

TEST(HttpClient, AGetStaysAGetAlongTheChain)
{
    TLoopbackServer server;
    server.Enqueue(TLoopbackReply::Http("303 See Other", "", {{"Location", "/b"}}));
    server.Enqueue(TLoopbackReply::Http("307 Temporary Redirect", "", {{"Location", "/c"}}));
    server.Enqueue(TLoopbackReply::Http("200 OK", "c"));
    TPost post;
    EXPECT_TRUE(post.Run(server.Url("/a"), "body").Success);
    ASSERT_EQ(server.RequestCount(), 3);
    EXPECT_EQ(server.Requests()[2].RequestLine(), QByteArray("GET /c HTTP/1.0"));
}

TEST(HttpClient, EndlessRedirectsEndInAnEmptySuccessAfterFifteen)
{
    TLoopbackServer server;
    server.SetResponder([](const TLoopbackRequest&) {
        return TLoopbackReply::Http("302 Found", "again", {{"Location", "/loop"}});
    });
    TPost post;
    const THttpOutcome outcome = post.Run(server.Url("/start"), "x");
    EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
    EXPECT_TRUE(outcome.Body.isEmpty());
    EXPECT_EQ(outcome.Redirects, 15);
    EXPECT_EQ(server.RequestCount(), 15);
}

TEST(HttpClient, EndlessRedirectsOnOneKeptConnection)
{
    TLoopbackServer server;
    server.SetResponder([](const TLoopbackRequest&) {
        return TLoopbackReply::Http("307 Temporary Redirect", "",
                                    {{"Location", "/loop"}, {"Connection", "keep-alive"}})
            .KeepAlive();
    });
    TPost post;
    const THttpOutcome outcome = post.Run(server.Url("/start"), "x");
    EXPECT_TRUE(outcome.Success);
    EXPECT_EQ(server.RequestCount(), 15);
    EXPECT_EQ(server.ConnectionCount(), 1);
}

struct TReuseCase {
    const char* Name;
    THeaderList Headers;
    int Connections;
};

TEST(HttpClient, KeepAliveReusesTheConnectionElseReconnects)
{
    const TReuseCase cases[] = {
        {"KeepAlive", {{"Connection", "keep-alive"}}, 1},
        {"LetterCaseAndBlanks", {{"Connection", "  Keep-Alive  "}}, 1},
        {"ProxyConnection", {{"Proxy-Connection", "KEEP-ALIVE"}}, 1},
        {"Close", {{"Connection", "close"}}, 2},
        {"NoConnectionHeader", {}, 2},
        {"KeepAliveWithOtherTokens", {{"Connection", "keep-alive, Upgrade"}}, 2},
    };
    for (const TReuseCase& c : cases) {
        TLoopbackServer server;
        THeaderList headers = c.Headers;
        headers.append(qMakePair(QByteArray("Location"), QByteArray("/second")));
        server.Enqueue(
            TLoopbackReply::Http("307 Temporary Redirect", "body of the redirect", headers).KeepAlive());
        server.Enqueue(TLoopbackReply::Http("200 OK", "second"));
        TPost post;
        const THttpOutcome outcome = post.Run(server.Url("/first"), "x");
        EXPECT_TRUE(outcome.Success) << c.Name;
        EXPECT_EQ(outcome.Body, QByteArray("second")) << c.Name;
        EXPECT_EQ(server.RequestCount(), 2) << c.Name;
        EXPECT_EQ(server.ConnectionCount(), c.Connections) << c.Name;
    }
}

TEST(HttpClient, RedirectWhoseBodyNeverBeginsIsFollowedOnANewConnection)
{
    TLoopbackServer server;
    // No length and the connection left open: the body would run to a close that never comes.
    server.Enqueue(
        Raw("HTTP/1.1 302 Found\r\nLocation: /next\r\nConnection: keep-alive\r\n\r\n", TEnd::KeepOpen));
    server.Enqueue(TLoopbackReply::Http("200 OK", "next"));
    TPost post;
    post.Client.SetBodyWaitTimeout(200);
    const THttpOutcome outcome = post.Run(server.Url("/"), "x");
    EXPECT_TRUE(outcome.Success);
    EXPECT_EQ(outcome.Body, QByteArray("next"));
    EXPECT_EQ(server.ConnectionCount(), 2);
}

TEST(HttpClient, CookiesOfEarlierRepliesFollowTheRedirect)
{
    TLoopbackServer server;
    server.Enqueue(TLoopbackReply::Http(
        "302 Found", "",
        {{"Set-Cookie", "sid=abc123; Path=/"}, {"Set-Cookie", "lang=en"}, {"Location", "/two"}}));
    server.Enqueue(TLoopbackReply::Http("307 Temporary Redirect", "",
                                        {{"Set-Cookie", "step=2; Path=/"}, {"Location", "/three"}}));
    server.Enqueue(TLoopbackReply::Http("200 OK", "three"));
    TPost post;
    ASSERT_TRUE(post.Run(server.Url("/one"), "x").Success);
    ASSERT_EQ(server.RequestCount(), 3);
    EXPECT_TRUE(server.Requests()[0].Header("Cookie").isNull());
    EXPECT_EQ(server.Requests()[1].Header("Cookie"), QByteArray("sid=abc123; lang=en"));
    EXPECT_EQ(server.Requests()[2].Header("Cookie"), QByteArray("sid=abc123; lang=en; step=2"));
    EXPECT_EQ(server.Requests()[2].HeaderNames().last(), QByteArray("Cookie"));

    // Nothing carries over into the next post.
    TLoopbackServer again;
    again.Enqueue(TLoopbackReply::Http("302 Found", "", {{"Location", "/b"}}));
    again.Enqueue(TLoopbackReply::Http("200 OK", "b"));
    ASSERT_TRUE(post.Client.Busy() == false);
    post.Outcome.reset();
    ASSERT_TRUE(post.Run(again.Url("/a"), "x").Success);
    ASSERT_EQ(again.RequestCount(), 2);
    EXPECT_TRUE(again.Requests()[1].Header("Cookie").isNull());
}

TEST(HttpClient, CredentialsStayWithTheHostAndPortTheyWereWrittenFor)
{
    TLoopbackServer first;
    TLoopbackServer other;
    first.Enqueue(TLoopbackReply::Http("307 Temporary Redirect", "", {{"Location", "/same"}}));
    first.Enqueue(
        TLoopbackReply::Http("307 Temporary Redirect", "", {{"Location", other.Url("/elsewhere").toUtf8()}}));
    other.Enqueue(TLoopbackReply::Http(
        "307 Temporary Redirect", "",
        {{"Location", WithPort("http://127.0.0.1:%PORT%/back", first.Port()).toUtf8()}}));
    first.Enqueue(TLoopbackReply::Http("200 OK", "home"));
    TPost post;
    const THttpOutcome outcome =
        post.Run(WithPort("http://user:pass@127.0.0.1:%PORT%/start", first.Port()), "x");
    ASSERT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
    ASSERT_EQ(first.RequestCount(), 3);
    ASSERT_EQ(other.RequestCount(), 1);
    EXPECT_EQ(first.Requests()[0].Header("Authorization"), QByteArray("Basic dXNlcjpwYXNz"));
    EXPECT_EQ(first.Requests()[1].Header("Authorization"), QByteArray("Basic dXNlcjpwYXNz"));
    EXPECT_EQ(other.Requests()[0].Header("Authorization"), QByteArray("Basic Og=="));
    EXPECT_EQ(other.Requests()[0].Header("Host"), "127.0.0.1:" + QByteArray::number(other.Port()));
    EXPECT_EQ(first.Requests()[2].Header("Authorization"), QByteArray("Basic dXNlcjpwYXNz"));
}

TEST(HttpClient, TheSlotsOwnHeadersGoOutInTheirPlaces)
{
    const QByteArray fixedTail = "Accept: text/html, */*\r\nAccept-Encoding: identity\r\n";
    const struct {
        const char* Name;
        QList<QByteArray> Extra;
        QByteArray Head;  // after the Host line
    } cases[] = {
        {"None",
         {},
         fixedTail + "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nAuthorization: Basic Og==\r\n"},
        {"SoapAfterTheFixedOnes",
         {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"urn:Get\""},
         fixedTail + "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nAuthorization: Basic Og==\r\n"
                     "Content-Type: text/xml; charset=utf-8\r\nSOAPAction: \"urn:Get\"\r\n"},
        {"UserAgentReplaced",
         {"User-Agent: probe/1.0"},
         fixedTail + "User-Agent: probe/1.0\r\nAuthorization: Basic Og==\r\n"},
        {"TokenInPlaceOfTheEmptyBasicForm",
         {"X-Trace: 7", "Authorization: Bearer abc.def"},
         fixedTail + "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nAuthorization: Bearer "
                     "abc.def\r\nX-Trace: 7\r\n"},
    };
    for (const auto& c : cases) {
        TLoopbackServer server;
        server.Enqueue(TLoopbackReply::Http("200 OK", "fine"));
        TPost post;
        post.Client.SetExtraHeaders(c.Extra);
        const THttpOutcome outcome = post.Run(server.Url("/svc"), "<r/>");
        EXPECT_TRUE(outcome.Success) << c.Name << ": " << outcome.ErrorText.toStdString();
        ASSERT_EQ(server.RequestCount(), 1) << c.Name;
        EXPECT_EQ(server.Requests()[0].Raw, "POST /svc HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: "
                                            "4\r\nHost: 127.0.0.1:" +
                                                QByteArray::number(server.Port()) + "\r\n" + c.Head +
                                                "\r\n<r/>")
            << c.Name;
    }
}

TEST(HttpClient, TheSlotsOwnCredentialsStayWithTheFirstHostAndPort)
{
    // Every hop gets the slot's lines; its Authorization and Cookie only the first host and port,
    // elsewhere the fixed empty Basic form stands in its place.
    TLoopbackServer first;
    TLoopbackServer other;
    first.Enqueue(TLoopbackReply::Http("302 Found", "", {{"Location", "/same"}}).KeepAlive());
    first.Enqueue(
        TLoopbackReply::Http("307 Temporary Redirect", "", {{"Location", other.Url("/elsewhere").toUtf8()}}));
    other.Enqueue(TLoopbackReply::Http(
        "307 Temporary Redirect", "",
        {{"Set-Cookie", "o=1"},
         {"Location", WithPort("http://127.0.0.1:%PORT%/back", first.Port()).toUtf8()}}));
    first.Enqueue(TLoopbackReply::Http("200 OK", "home"));
    TPost post;
    post.Client.SetExtraHeaders({"Authorization: Bearer s3cret", "Cookie: own=1", "Content-Type: text/xml"});
    const THttpOutcome outcome = post.Run(first.Url("/start"), "x");
    ASSERT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
    ASSERT_EQ(first.RequestCount(), 3);
    ASSERT_EQ(other.RequestCount(), 1);
    const auto tail = [](const TLoopbackRequest& r) {
        const QList<QByteArray> lines = r.HeaderLines();
        return lines.mid(lines.indexOf(QByteArray("User-Agent: Mozilla/3.0 (compatible; Indy Library)")) + 1);
    };
    EXPECT_EQ(tail(first.Requests()[0]),
              (QList<QByteArray>{"Authorization: Bearer s3cret", "Cookie: own=1", "Content-Type: text/xml"}));
    EXPECT_EQ(tail(first.Requests()[1]),
              (QList<QByteArray>{"Authorization: Bearer s3cret", "Cookie: own=1", "Content-Type: text/xml"}));
    EXPECT_EQ(tail(other.Requests()[0]),
              (QList<QByteArray>{"Authorization: Basic Og==", "Content-Type: text/xml"}));
    EXPECT_FALSE(other.Requests()[0].Raw.contains("s3cret"));
    EXPECT_FALSE(other.Requests()[0].Raw.contains("own=1"));
    // Back on the first host and port, with the cookie the other host set in the same header.
    EXPECT_EQ(tail(first.Requests()[2]), (QList<QByteArray>{"Authorization: Bearer s3cret",
                                                            "Cookie: own=1; o=1", "Content-Type: text/xml"}));
}

TEST(HttpClient, UnauthorizedFromAnotherHostIsAFailure)
{
    // The credentials were not sent there, so its 401 is not answered by them.
    TLoopbackServer first;
    TLoopbackServer other;
    first.Enqueue(
        TLoopbackReply::Http("307 Temporary Redirect", "", {{"Location", other.Url("/x").toUtf8()}}));
    other.Enqueue(TLoopbackReply::Http("401 Unauthorized", "who?"));
    TPost post;
    const THttpOutcome outcome = post.Run(WithPort("http://user:pass@127.0.0.1:%PORT%/", first.Port()), "x");
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.ErrorText, QStringLiteral("HTTP/1.1 401 Unauthorized"));
}

TEST(HttpClient, RedirectToAnUnusableTargetFails)
{
    TLoopbackServer server;
    server.Enqueue(TLoopbackReply::Http("302 Found", "", {{"Location", "ftp://127.0.0.1/secure"}}));
    TPost post;
    const THttpOutcome outcome = post.Run(server.Url(), "x");
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.ErrorText, QStringLiteral("Unknown Protocol"));
    EXPECT_EQ(outcome.Failure, THttpFailure::Url);
}

struct TErrorCase {
    const char* Name;
    QString Url;
    const char* Error;
    THttpFailure Failure;
};

TEST(HttpClient, ErrorTexts)
{
    const TRefusedPort refused;
    const TErrorCase cases[] = {
        {"Refused", refused.Url(), "Socket Error # 10061\r\nConnection refused.", THttpFailure::Socket},
        // A name the resolver rejects at once, so no query leaves the machine.
        {"HostNotFound", QStringLiteral("http://no..such..host/"), "Socket Error # 11001\r\nHost not found.",
         THttpFailure::Socket},
        {"NoScheme", QStringLiteral("127.0.0.1/x"), "Unknown Protocol", THttpFailure::Url},
        {"OtherSchemeWithoutPort", QStringLiteral("ftp://127.0.0.1/x"), "Unknown Protocol",
         THttpFailure::Url},
#ifndef Q_OS_WIN
        // https is connected like http; TLS starts once the connection is made. Windows builds have
        // no TLS module yet (theirs, over Schannel, is to come): there https fails with its text.
        {"HttpsRefused",
         QString(refused.Url()).replace(QStringLiteral("http://"), QStringLiteral("https://")),
         "Socket Error # 10061\r\nConnection refused.", THttpFailure::Socket},
#endif
        {"EmptyHost", QStringLiteral("http:///x"), "", THttpFailure::Url},
    };
    for (const TErrorCase& c : cases) {
        TPost post;
        post.Client.Post(c.Url, "x");
        EXPECT_FALSE(post.Outcome.has_value()) << c.Name << ": reported inside Post";
        ASSERT_TRUE(WaitUntil([&] { return post.Outcome.has_value(); }, 10000)) << c.Name;
        EXPECT_FALSE(post.Outcome->Success) << c.Name;
        EXPECT_EQ(post.Outcome->ErrorText.toStdString(), c.Error) << c.Name;
        EXPECT_EQ(post.Outcome->StatusCode, 0) << c.Name;
        EXPECT_EQ(post.Outcome->Failure, c.Failure) << c.Name;
        EXPECT_EQ(post.FinishedCount, 1) << c.Name;
    }
}

TEST(HttpClient, ConnectTimesOut)
{
    TLoopbackServer server;
    server.StallConnects();
    TPost post;
    EXPECT_EQ(post.Client.ConnectTimeout(), 120000);  // two minutes unless a caller says otherwise
    post.Client.SetConnectTimeout(300);
    const THttpOutcome outcome = post.Run(server.Url(), "x");
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.ErrorText, QStringLiteral("Connect timed out."));
    EXPECT_EQ(outcome.Failure, THttpFailure::ConnectTimeout);
}

TEST(HttpClient, ReadTimeOutWhenOneIsSet)
{
    // None by default; a caller such as a script runner may bound the silence.
    TLoopbackServer server;
    server.Enqueue(TLoopbackReply::NeverAnswer());
    TPost post;
    EXPECT_EQ(post.Client.ReadTimeout(), 0);
    post.Client.SetReadTimeout(200);
    const THttpOutcome outcome = post.Run(server.Url(), "x");
    EXPECT_FALSE(outcome.Success);
    EXPECT_EQ(outcome.ErrorText, QStringLiteral("Read timed out."));
    EXPECT_EQ(outcome.Failure, THttpFailure::ReadTimeout);
}

TEST(HttpClient, AbortWhileWaitingForTheReply)
{
    TLoopbackServer server;
    server.Enqueue(TLoopbackReply::NeverAnswer());
    TPost post;
    post.Client.Post(server.Url(), "x");
    ASSERT_TRUE(server.WaitForRequests(1));
    EXPECT_TRUE(post.Client.Busy());
    post.Client.Abort();
    EXPECT_FALSE(post.Client.Busy());
    EXPECT_TRUE(WaitUntil([&] { return server.OpenConnectionCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(post.FinishedCount, 0);
}

TEST(HttpClient, AbortWhileConnecting)
{
    TLoopbackServer server;
    server.StallConnects();
    TPost post;
    post.Client.Post(server.Url(), "x");
    QCoreApplication::processEvents();
    EXPECT_TRUE(post.Client.Busy());
    post.Client.Abort();
    EXPECT_FALSE(post.Client.Busy());
    QCoreApplication::processEvents();
    EXPECT_EQ(post.FinishedCount, 0);
}

TEST(HttpClient, AbortAfterTheEndButBeforeTheReportSuppressesIt)
{
    TPost post;
    post.Client.Post(QStringLiteral("nonsense"), "x");
    EXPECT_TRUE(post.Client.Busy());
    post.Client.Abort();
    QCoreApplication::processEvents();
    EXPECT_EQ(post.FinishedCount, 0);
}

TEST(HttpClient, ANewPostAbandonsTheOneWaiting)
{
    TLoopbackServer slow;
    slow.Enqueue(TLoopbackReply::NeverAnswer());
    TLoopbackServer quick;
    quick.Enqueue(TLoopbackReply::Http("200 OK", "quick"));
    TPost post;
    post.Client.Post(slow.Url(), "x");
    ASSERT_TRUE(slow.WaitForRequests(1));
    const THttpOutcome outcome = post.Run(quick.Url(), "y");
    EXPECT_EQ(outcome.Body, QByteArray("quick"));
    EXPECT_TRUE(WaitUntil([&] { return slow.OpenConnectionCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(post.FinishedCount, 1);
}

TEST(HttpClient, DrippedReplyArrivesWholeWithProgress)
{
    const QByteArray body = "<reply>\r\n  <value>dripped</value>\r\n</reply>";
    TLoopbackServer server;
    TLoopbackReply reply = TLoopbackReply::Http("200 OK", body);
    reply.DelayMs = 20;
    reply.DripMs = 2;
    reply.DripBytes = 3;
    server.Enqueue(reply);
    TPost post;
    const THttpOutcome outcome = post.Run(server.Url(), "x");
    EXPECT_TRUE(outcome.Success);
    EXPECT_EQ(outcome.Body, body);
    ASSERT_FALSE(post.ProgressSeen.isEmpty());
    EXPECT_TRUE(std::is_sorted(post.ProgressSeen.begin(), post.ProgressSeen.end()));
    EXPECT_EQ(post.ProgressSeen.last(), reply.Bytes.size());
}

TEST(HttpClient, LargeRepliesArriveByteForByte)
{
    std::mt19937 random(7);
    QByteArray body(12 * 1024 * 1024 + 3, Qt::Uninitialized);
    for (char& c : body) c = char(random());
    QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (qsizetype pos = 0; pos < body.size(); pos += 1000003) {
        const qsizetype n = std::min<qsizetype>(1000003, body.size() - pos);
        chunked += QByteArray::number(n, 16) + "\r\n" + body.mid(pos, n) + "\r\n";
    }
    chunked += "0\r\n\r\n";

    const TLoopbackReply replies[] = {TLoopbackReply::Http("200 OK", body),
                                      Raw("HTTP/1.0 200 OK\r\n\r\n" + body), Raw(chunked)};
    for (const TLoopbackReply& reply : replies) {
        TLoopbackServer server;
        server.Enqueue(reply);
        TPost post;
        const THttpOutcome outcome = post.Run(server.Url(), "x", 30000);
        EXPECT_TRUE(outcome.Success);
        EXPECT_TRUE(outcome.Body == body) << "sizes " << outcome.Body.size() << " and " << body.size();
    }
}

struct TResetCase {
    const char* Name;
    QByteArray Sent;  // before the reset
    bool Success;
    QByteArray Body;
};

TEST(HttpClient, AResetIsASocketErrorWhereverItComes)
{
#ifdef Q_OS_WIN
    if (UnderWine()) GTEST_SKIP() << KWineReadsAResetAsAnEnd;
#endif
    // Only a reply complete by its own framing before the reset stands.
    const QByteArray reset = "Socket Error # 10054\r\nConnection reset by peer.";
    const TResetCase cases[] = {
        {"BeforeTheStatusLine", "", false, {}},
        {"InTheStatusLine", "HTTP/1.1 200", false, {}},
        {"InTheHeaders", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nX-Cut: ab", false, {}},
        {"InALengthBody", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n<cut", false, {}},
        {"InAChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n<cut", false, {}},
        {"BetweenChunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n<cu>\r\n", false, {}},
        {"InABodyUntilClose", "HTTP/1.0 200 OK\r\n\r\n<until close", false, {}},
        {"InARedirectBody", "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 9\r\n\r\n<cu", false, {}},
        {"AfterAWholeLengthReply", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n<whole", true, "<whole"},
    };
    for (const TResetCase& c : cases) {
        TLoopbackServer server;
        server.Enqueue(Raw(c.Sent, TEnd::Reset));
        TPost post;
        const THttpOutcome outcome = post.Run(server.Url(), "x");
        EXPECT_EQ(outcome.Success, c.Success) << c.Name;
        EXPECT_EQ(outcome.ErrorText.toUtf8(), c.Success ? QByteArray() : reset) << c.Name;
        EXPECT_EQ(outcome.Failure, c.Success ? THttpFailure::None : THttpFailure::Socket) << c.Name;
        EXPECT_EQ(outcome.Body, c.Body) << c.Name;
        EXPECT_EQ(server.RequestCount(), 1) << c.Name;
    }
}

struct TEndlessHeadCase {
    const char* Name;
    QByteArray Start;
    QByteArray Filler;
};

TEST(HttpClient, AHeadWithoutEndFailsOnceItPassesItsBound)
{
    // 64 MB offered, far beyond the bound; the client stops reading and closes.
    const TEndlessHeadCase cases[] = {
        {"HeaderLines", "HTTP/1.1 200 OK\r\n", "X-Filler: 0123456789abcdef0123456789abcdef\r\n"},
        {"Continuations", "HTTP/1.1 200 OK\r\nX-Folded: a\r\n", " 0123456789abcdef0123456789abcdef\r\n"},
        {"ShortLines", "HTTP/1.1 200 OK\r\n", "a\r\n"},
        {"InterimReplies", "", "HTTP/1.1 100 Continue\r\n\r\n"},
        {"BlankLinesBeforeTheStatus", "", "\r\n"},
    };
    for (const TEndlessHeadCase& c : cases) {
        TLoopbackServer server;
        TLoopbackReply reply = Raw(c.Start, TEnd::Close);
        reply.Filler = c.Filler;
        reply.FillerBytes = 64 * 1024 * 1024;
        server.Enqueue(reply);
        TPost post;
        const THttpOutcome outcome = post.Run(server.Url(), "x", 30000);
        EXPECT_FALSE(outcome.Success) << c.Name;
        EXPECT_EQ(outcome.ErrorText, QStringLiteral("Max header size exceeded.")) << c.Name;
        EXPECT_EQ(outcome.Failure, THttpFailure::Reply) << c.Name;
        // Read no further than a little past the bound.
        ASSERT_FALSE(post.ProgressSeen.isEmpty()) << c.Name;
        EXPECT_LT(post.ProgressSeen.last(), 2 * 1024 * 1024) << c.Name;
        EXPECT_TRUE(WaitUntil([&] { return server.OpenConnectionCount() == 0; }, 10000)) << c.Name;
    }
}

}  // namespace

namespace {

// Takes the body as the client hands it over, and refuses from a given byte on.
class TRecordingSink : public THttpBodySink {
public:
    bool Write(QByteArrayView bytes) override
    {
        if (Bytes.size() + bytes.size() > RefuseBeyond) return false;
        Bytes.append(bytes.data(), bytes.size());
        ++Pieces;
        return true;
    }
    QString ErrorText() const override { return QStringLiteral("Cannot create file sink.xml"); }

    QByteArray Bytes;
    int Pieces = 0;
    qint64 RefuseBeyond = std::numeric_limits<qint64>::max();
};

// Every byte value, 3 MiB of them: more than one block handed over.
QByteArray LargeBody()
{
    QByteArray body(3 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i) body[i] = char(i * 7 % 251);
    return body;
}

QByteArray Chunked(const QByteArray& body)
{
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += 700000) {
        const QByteArray part = body.mid(at, 700000);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

}  // namespace

TEST(HttpClient, TheKeptReplysBodyGoesToTheSinkInOrderHeldOrNot)
{
    const QByteArray body = LargeBody();
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const struct {
        const char* Name;
        QByteArray Reply;
    } replies[] = {
        {"length", ok + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(body)},
        {"until the close", ok + "\r\n" + body},
    };
    for (const auto& r : replies) {
        for (const bool hold : {true, false}) {
            SCOPED_TRACE(std::string(r.Name) + (hold ? ", held" : ", not held"));
            TLoopbackServer server;
            // A redirect's body first: it never reaches the sink.
            server.Enqueue(TLoopbackReply::Http("302 Found", "<moved/>", {{"Location", "/final"}}));
            TLoopbackReply reply;
            reply.Bytes = r.Reply;
            server.Enqueue(reply);
            TPost post;
            TRecordingSink sink;
            post.Client.SetBodySink(&sink);
            post.Client.SetHoldBody(hold);
            const THttpOutcome outcome = post.Run(server.Url("/start"));
            ASSERT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
            EXPECT_TRUE(sink.Bytes == body);
            EXPECT_GT(sink.Pieces, 1);
            EXPECT_EQ(outcome.BodySize, 3 * 1024 * 1024 + 5);
            EXPECT_TRUE(outcome.Body == (hold ? body : QByteArray()));
        }
    }
}

// The window holds only what its editor can show: the outcome keeps the body's start, the sink
// gets every byte, and once the held part is full a refusing sink ends the post.
TEST(HttpClient, AHoldLimitKeepsTheStartOfTheBodyWhileTheSinkTakesItAll)
{
    const QByteArray body = LargeBody();
    const struct {
        qint64 Limit;
        qint64 RefuseBeyond;  // of the sink
        bool Success;
    } cases[] = {
        {0, std::numeric_limits<qint64>::max(), true},
        {1000, std::numeric_limits<qint64>::max(), true},
        {1024 * 1024 + 3, std::numeric_limits<qint64>::max(), true},
        {body.size(), std::numeric_limits<qint64>::max(), true},
        {body.size() + 1, std::numeric_limits<qint64>::max(), true},
        {1000, 2 * 1024 * 1024, false},
        {body.size(), 2 * 1024 * 1024, true},  // all held: the reply is not lost
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Limit) + " held, sink refuses beyond " +
                     std::to_string(c.RefuseBeyond));
        TLoopbackServer server;
        server.Enqueue(TLoopbackReply::Http("200 OK", body));
        TPost post;
        TRecordingSink sink;
        sink.RefuseBeyond = c.RefuseBeyond;
        post.Client.SetBodySink(&sink);
        post.Client.SetHoldLimit(c.Limit);
        const THttpOutcome outcome = post.Run(server.Url("/"));
        ASSERT_EQ(outcome.Success, c.Success) << outcome.ErrorText.toStdString();
        if (c.Success) {
            EXPECT_TRUE(outcome.Body == body.first(std::min<qint64>(c.Limit, body.size())));
            EXPECT_EQ(outcome.BodySize, body.size());
        } else {
            EXPECT_EQ(outcome.Failure, THttpFailure::Store);
            EXPECT_EQ(outcome.ErrorText, QStringLiteral("Cannot create file sink.xml"));
        }
        if (c.RefuseBeyond > body.size()) {
            EXPECT_TRUE(sink.Bytes == body);
        }
    }
}

TEST(HttpClient, ASinkThatRefusesEndsThePostOnlyWhenTheBodyIsNotHeld)
{
    const QByteArray body = LargeBody();
    for (const bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "held" : "not held");
        TLoopbackServer server;
        server.Enqueue(TLoopbackReply::Http("200 OK", body));
        TPost post;
        TRecordingSink sink;
        sink.RefuseBeyond = 1024 * 1024;
        post.Client.SetBodySink(&sink);
        post.Client.SetHoldBody(hold);
        const THttpOutcome outcome = post.Run(server.Url("/"));
        EXPECT_EQ(outcome.Success, hold);
        if (hold) {
            EXPECT_TRUE(outcome.Body == body);  // the reply is not lost; its sink failed
        } else {
            EXPECT_EQ(outcome.Failure, THttpFailure::Store);
            EXPECT_EQ(outcome.ErrorText, QStringLiteral("Cannot create file sink.xml"));
        }
        EXPECT_LE(sink.Bytes.size(), 1024 * 1024);
        EXPECT_TRUE(sink.Bytes == body.first(sink.Bytes.size()));
    }
}
