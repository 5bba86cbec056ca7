// Posts through a proxy: the loopback server standing in for one shows the exact bytes (absolute
// form, CONNECT, Proxy-Authorization) and plays its refusals; tinyproxy from Debian is the real
// one, in front of loopback targets and nginx's TLS servers. Everything on 127.0.0.1 and ::1.
#include "net/HttpClient.h"

#include "tests/support/core/LoopbackServer.h"
#include "tests/support/core/RefusedPort.h"
#include "tests/support/core/TestEnv.h"
#include "tests/support/core/TinyProxy.h"
#include "tests/support/core/TlsServers.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

THttpOutcome PostTo(THttpClient& client, const QString& url, const QByteArray& body = "<r/>",
                    int timeoutMs = 30000)
{
    std::optional<THttpOutcome> outcome;
    QObject scope;
    QObject::connect(&client, &THttpClient::Finished, &scope, [&](const THttpOutcome& o) { outcome = o; });
    client.Post(url, body);
    EXPECT_TRUE(WaitUntil([&] { return outcome.has_value(); }, timeoutMs))
        << "no outcome for " << url.toStdString();
    return outcome.value_or(THttpOutcome());
}

TConnectionOptions Custom(const QString& url, const QString& noProxy = QString())
{
    TConnectionOptions options;
    options.Proxy.Mode = TProxyOptions::TMode::Custom;
    options.Proxy.Url = url;
    options.Proxy.NoProxy = noProxy;
    return options;
}

// "http://" + userInfo + "127.0.0.1:PORT" of a loopback server standing in for a proxy.
QString ProxyUrl(const TLoopbackServer& proxy, const QString& userInfo = QString())
{
    return QStringLiteral("http://") + userInfo + QStringLiteral("127.0.0.1:") +
           QString::number(proxy.Port());
}

// Sets environment variables for a scope, and puts back what was there.
class TEnvironmentScope {
public:
    TEnvironmentScope(std::initializer_list<std::pair<const char*, QByteArray>> values)
    {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
            FSaved.push_back(
                {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            qunsetenv(name);
        }
        for (const auto& [name, value] : values) qputenv(name, value);
    }
    ~TEnvironmentScope()
    {
        for (const auto& [name, value] : FSaved) value ? qputenv(name, *value) : qunsetenv(name);
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> FSaved;
};

TEST(ProxyPost, PlainTargetsGoToTheProxyInAbsoluteFormWithTheRestOfTheHeadAsADirectPost)
{
    TLoopbackServer target;
    target.Enqueue(TLoopbackReply::Http("200 OK", "direct"));
    const QString url = QStringLiteral("http://user:pass@127.0.0.1:%1/svc?a=1#top").arg(target.Port());
    const QList<QByteArray> extra = {"Cookie: a=1", "X-Trace: 7"};
    THttpClient direct;
    direct.SetExtraHeaders(extra);
    ASSERT_TRUE(PostTo(direct, url).Success);

    TLoopbackServer proxy;
    proxy.Enqueue(TLoopbackReply::Http("302 Found", "", {{"Location", "http://other.example:8080/next"}}));
    proxy.Enqueue(TLoopbackReply::Http("200 OK", "through"));
    THttpClient client;
    client.SetExtraHeaders(extra);
    client.SetConnectionOptions(Custom(ProxyUrl(proxy)));
    const THttpOutcome outcome = PostTo(client, url);
    EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
    EXPECT_EQ(outcome.Body, QByteArray("through"));
    ASSERT_EQ(proxy.RequestCount(), 2);
    QByteArray expected = target.Requests()[0].Raw;
    expected.replace("POST /svc?a=1 HTTP/1.0",
                     "POST http://127.0.0.1:" + QByteArray::number(target.Port()) + "/svc?a=1 HTTP/1.0");
    EXPECT_EQ(proxy.Requests()[0].Raw, expected);
    // The redirect's host is another: no credentials, no cookie line of the slot; the proxy
    // resolves the name, so no lookup is made here.
    const TLoopbackRequest& next = proxy.Requests()[1];
    EXPECT_EQ(next.RequestLine(), QByteArray("GET http://other.example:8080/next HTTP/1.0"));
    EXPECT_EQ(next.Header("Host"), QByteArray("other.example:8080"));
    EXPECT_EQ(next.Header("Authorization"), QByteArray("Basic Og=="));
    EXPECT_TRUE(next.Header("Cookie").isNull());
    EXPECT_EQ(next.Header("X-Trace"), QByteArray("7"));

    proxy.Enqueue(TLoopbackReply::Http("200 OK", "v6"));
    const THttpOutcome v6 = PostTo(client, QStringLiteral("http://[::1]:81/x"));
    EXPECT_TRUE(v6.Success) << v6.ErrorText.toStdString();
    EXPECT_EQ(proxy.Requests().last().RequestLine(), QByteArray("POST http://[::1]:81/x HTTP/1.0"));
    EXPECT_EQ(proxy.Requests().last().Header("Host"), QByteArray("[::1]:81"));
}

struct TProxyReplyCase {
    const char* Name;
    TLoopbackReply Reply;
    THttpFailure Failure;
    const char* Text;  // {P} stands for the proxy's port
};

TEST(ProxyPost, TheProxysOwnRefusalsAreReportedAsTheProxysAndTheServersAsTheServers)
{
    TLoopbackServer proxy;
    const QByteArray port = QByteArray::number(proxy.Port());
    const TProxyReplyCase cases[] = {
        {"AuthenticationRequired",
         TLoopbackReply::Http("407 Proxy Authentication Required", "",
                              {{"Proxy-Authenticate", "Basic realm=\"p\""}}),
         THttpFailure::Proxy,
         "The proxy 127.0.0.1:{P} requires a user name and password (407 Proxy Authentication Required). "
         "Name the user in the proxy's URL, as http://user@127.0.0.1:{P}: the window then asks for the "
         "password, and wynpost takes it with --proxy-password-env."},
        {"BadGateway", TLoopbackReply::Http("502 Bad Gateway", "x"), THttpFailure::Proxy,
         "The proxy 127.0.0.1:{P} could not get an answer from target.example:80: HTTP/1.1 502 Bad Gateway. "
         "Check the URL's host and port; the server may be down or out of the proxy's reach."},
        {"GatewayTimeout", TLoopbackReply::Http("504 Gateway Timeout"), THttpFailure::Proxy,
         "The proxy 127.0.0.1:{P} could not get an answer from target.example:80: HTTP/1.1 504 Gateway "
         "Timeout. "
         "Check the URL's host and port; the server may be down or out of the proxy's reach."},
        {"ProxyUnavailable", TLoopbackReply::Http("503 Service Unavailable"), THttpFailure::Proxy,
         "The proxy 127.0.0.1:{P} could not get an answer from target.example:80: HTTP/1.1 503 Service "
         "Unavailable. Check the URL's host and port; the server may be down or out of the proxy's reach."},
        // Passed on by the proxy (its Via): the server's own.
        {"ServerUnavailable", TLoopbackReply::Http("503 Service Unavailable", "", {{"Via", "1.1 proxy"}}),
         THttpFailure::Status, "HTTP/1.1 503 Service Unavailable"},
        {"ServerFault", TLoopbackReply::Http("500 Internal Server Error", "<fault/>"), THttpFailure::Status,
         "HTTP/1.1 500 Internal Server Error"},
        {"ServerUnauthorized",
         TLoopbackReply::Http(
             "401 Unauthorized", "",
             {{"Server", "tinyproxy/1.11.1"}, {"WWW-Authenticate", "Basic realm=\"Tinyproxy\""}}),
         THttpFailure::Status, "HTTP/1.1 401 Unauthorized"},
    };
    for (const TProxyReplyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        proxy.Enqueue(c.Reply);
        THttpClient client;
        client.SetConnectionOptions(Custom(ProxyUrl(proxy)));
        const THttpOutcome outcome = PostTo(client, QStringLiteral("http://target.example/x"));
        EXPECT_FALSE(outcome.Success);
        EXPECT_EQ(outcome.Failure, c.Failure);
        EXPECT_EQ(outcome.ErrorText,
                  QString::fromUtf8(c.Text).replace(QStringLiteral("{P}"), QString::fromLatin1(port)));
        EXPECT_EQ(outcome.StatusCode, c.Reply.Bytes.mid(9, 3).toInt());
    }
}

TEST(ProxyPost, A407IsAnsweredOnceWithTheProxyCredentialsAndTheyGoWithTheRestOfThePost)
{
    TLoopbackServer proxy;
    proxy.Enqueue(TLoopbackReply::Http("407 Proxy Authentication Required", "who?"));
    proxy.Enqueue(TLoopbackReply::Http("302 Found", "", {{"Location", "/next"}}));
    proxy.Enqueue(TLoopbackReply::Http("200 OK", "ok"));
    THttpClient client;
    client.SetConnectionOptions(Custom(ProxyUrl(proxy, QStringLiteral("al%20ice:s%3Acret@"))));
    const THttpOutcome outcome = PostTo(client, QStringLiteral("http://u:p@target.example/svc"), "<body/>");
    EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
    EXPECT_EQ(outcome.Redirects, 1);
    ASSERT_EQ(proxy.RequestCount(), 3);
    const QByteArray credentials = "Basic " + QByteArray("al ice:s:cret").toBase64();
    EXPECT_TRUE(proxy.Requests()[0].Header("Proxy-Authorization").isNull());
    // The same request again, the credentials after the Authorization line.
    QByteArray expected = proxy.Requests()[0].Raw;
    expected.replace("Authorization: Basic dTpw\r\n",
                     "Authorization: Basic dTpw\r\nProxy-Authorization: " + credentials + "\r\n");
    EXPECT_EQ(proxy.Requests()[1].Raw, expected);
    EXPECT_EQ(proxy.Requests()[1].Body(), QByteArray("<body/>"));
    EXPECT_EQ(proxy.Requests()[2].RequestLine(), QByteArray("GET http://target.example/next HTTP/1.0"));
    EXPECT_EQ(proxy.Requests()[2].Header("Proxy-Authorization"), credentials);

    // A second 407 means the credentials were refused.
    proxy.Enqueue(TLoopbackReply::Http("407 Proxy Authentication Required"));
    proxy.Enqueue(TLoopbackReply::Http("407 Proxy Authentication Required"));
    const THttpOutcome refused = PostTo(client, QStringLiteral("http://target.example/svc"));
    EXPECT_EQ(refused.Failure, THttpFailure::Proxy);
    EXPECT_EQ(refused.ErrorText,
              QStringLiteral("The proxy 127.0.0.1:%1 did not accept the credentials (407 Proxy "
                             "Authentication Required). Check the proxy's user name and password.")
                  .arg(proxy.Port()));
    EXPECT_EQ(refused.StatusCode, 407);
    EXPECT_EQ(proxy.RequestCount(), 5);
}

TEST(ProxyPost, AProxyUserWithoutPasswordIsAskedForItOncePerPost)
{
    TLoopbackServer proxy;
    QStringList asked;
    QByteArray answer = "pw";
    TConnectionOptions options = Custom(ProxyUrl(proxy, QStringLiteral("alice@")));
    options.ProxyPassword = [&](const QString& endpoint, const QString& user) {
        asked << endpoint + u' ' + user;
        return answer;
    };
    THttpClient client;
    client.SetConnectionOptions(options);
    proxy.Enqueue(TLoopbackReply::Http("407 Proxy Authentication Required"));
    proxy.Enqueue(TLoopbackReply::Http("200 OK", "ok"));
    const THttpOutcome outcome = PostTo(client, QStringLiteral("http://target.example/"));
    EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
    EXPECT_EQ(asked, QStringList{QStringLiteral("127.0.0.1:%1 alice").arg(proxy.Port())});
    ASSERT_EQ(proxy.RequestCount(), 2);
    EXPECT_EQ(proxy.Requests()[1].Header("Proxy-Authorization"),
              "Basic " + QByteArray("alice:pw").toBase64());

    // No answer: the post fails with the proxy's demand, and nothing more is sent.
    answer = QByteArray();
    proxy.Enqueue(TLoopbackReply::Http("407 Proxy Authentication Required"));
    const THttpOutcome unanswered = PostTo(client, QStringLiteral("http://target.example/"));
    EXPECT_EQ(unanswered.Failure, THttpFailure::Proxy);
    EXPECT_TRUE(
        unanswered.ErrorText.startsWith(QStringLiteral("The proxy 127.0.0.1:%1 requires a user name and "
                                                       "password (407 Proxy Authentication Required).")
                                            .arg(proxy.Port())))
        << unanswered.ErrorText.toStdString();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(proxy.RequestCount(), 3);
}

struct TTunnelCase {
    const char* Name;
    const char* Url;
    QList<TLoopbackReply> Replies;
    QList<QByteArray> Requests;  // as the proxy receives them
    THttpFailure Failure;
    const char* Text;  // {P}: the proxy's port
};

TEST(ProxyPost, HttpsTargetsAskTheProxyForATunnelAndItsRefusalsAreTheProxys)
{
    const QByteArray connect = "CONNECT localhost:8443 HTTP/1.1\r\nHost: localhost:8443\r\n\r\n";
    const QByteArray authorized =
        "CONNECT localhost:8443 HTTP/1.1\r\nHost: localhost:8443\r\nProxy-Authorization: " +
        BasicAuthorization("alice", "pw") + "\r\n\r\n";
    const TLoopbackReply demand = TLoopbackReply::Http("407 Proxy Authentication Required");
    const TTunnelCase cases[] = {
        {"Refused",
         "https://localhost:8443/x",
         {TLoopbackReply::Http("403 Forbidden", "no")},
         {connect},
         THttpFailure::Proxy,
         "The proxy 127.0.0.1:{P} refused the tunnel to localhost:8443: HTTP/1.1 403 Forbidden."},
        {"Ipv6DefaultPort",
         "https://[::1]/",
         {TLoopbackReply::Http("403 Forbidden")},
         {"CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n\r\n"},
         THttpFailure::Proxy,
         "The proxy 127.0.0.1:{P} refused the tunnel to [::1]:443: HTTP/1.1 403 Forbidden."},
        {"CredentialsOnANewConnection",
         "https://localhost:8443/x",
         {demand, TLoopbackReply::Http("403 Forbidden")},
         {connect, authorized},
         THttpFailure::Proxy,
         "The proxy 127.0.0.1:{P} refused the tunnel to localhost:8443: HTTP/1.1 403 Forbidden."},
        {"CredentialsRefused",
         "https://localhost:8443/x",
         {demand, demand},
         {connect, authorized},
         THttpFailure::Proxy,
         "The proxy 127.0.0.1:{P} did not accept the credentials (407 Proxy Authentication Required). Check "
         "the "
         "proxy's user name and password."},
        {"ClosedWithoutAnswer",
         "https://localhost:8443/x",
         {TLoopbackReply{}},
         {connect},
         THttpFailure::Proxy,
         "The proxy 127.0.0.1:{P} closed the connection without answering the tunnel request to "
         "localhost:8443."},
        {"NotHttp",
         "https://localhost:8443/x",
         {TLoopbackReply{QByteArray(20000, 'x')}},
         {connect},
         THttpFailure::Proxy,
         "The proxy 127.0.0.1:{P} did not answer the tunnel request to localhost:8443 in HTTP: Max line "
         "length "
         "exceeded."},
        {"MoreThanTheAnswer",
         "https://localhost:8443/x",
         {TLoopbackReply{"HTTP/1.1 200 OK\r\n\r\nearly"}},
         {connect},
         THttpFailure::Proxy,
         "The proxy 127.0.0.1:{P} sent more than its answer to the tunnel request to localhost:8443, so the "
         "tunnel "
         "cannot be used."},
    };
    for (const TTunnelCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLoopbackServer proxy;
        for (const TLoopbackReply& reply : c.Replies) proxy.Enqueue(reply);
        THttpClient client;
        const bool credentials = c.Requests.size() > 1;
        client.SetConnectionOptions(
            Custom(ProxyUrl(proxy, credentials ? QStringLiteral("alice:pw@") : QString())));
        const THttpOutcome outcome = PostTo(client, QString::fromLatin1(c.Url));
        EXPECT_EQ(outcome.Failure, c.Failure);
        EXPECT_EQ(outcome.ErrorText,
                  QString::fromUtf8(c.Text).replace(QStringLiteral("{P}"), QString::number(proxy.Port())));
        ASSERT_EQ(proxy.RequestCount(), c.Requests.size());
        for (qsizetype i = 0; i < c.Requests.size(); ++i) {
            EXPECT_EQ(proxy.Requests()[i].Raw, c.Requests[i]);
            EXPECT_EQ(proxy.Requests()[i].Connection, i);
        }
    }
}

TEST(ProxyPost, AProxyThatStallsTheTunnelEndsAtTheConnectTimeout)
{
    TLoopbackServer proxy;
    proxy.Enqueue(TLoopbackReply::NeverAnswer());
    THttpClient client;
    client.SetConnectTimeout(300);
    client.SetConnectionOptions(Custom(ProxyUrl(proxy)));
    const THttpOutcome outcome = PostTo(client, QStringLiteral("https://localhost:8443/"));
    EXPECT_EQ(outcome.Failure, THttpFailure::ConnectTimeout);
    EXPECT_EQ(outcome.ErrorText, QStringLiteral("The proxy 127.0.0.1:%1 did not answer the tunnel request to "
                                                "localhost:8443 in time (the connect timeout, 0.3 s).")
                                     .arg(proxy.Port()));
}

TEST(ProxyPost, AProxyThatCannotBeReachedIsNamedAndTheNoProxyListGoesAroundIt)
{
    const TRefusedPort refused;
    TLoopbackServer target;
    const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(target.Port());
    for (const QString& where : {url, QStringLiteral("https://localhost:8443/")}) {
        THttpClient client;
        client.SetConnectionOptions(Custom(QStringLiteral("127.0.0.1:%1").arg(refused.Port())));
        const THttpOutcome outcome = PostTo(client, where);
        EXPECT_EQ(outcome.Failure, THttpFailure::Proxy);
        EXPECT_EQ(
            outcome.ErrorText,
            QStringLiteral("Cannot reach the proxy 127.0.0.1:%1: Socket Error # 10061\r\nConnection refused.")
                .arg(refused.Port()));
    }
    target.Enqueue(TLoopbackReply::Http("200 OK", "direct"));
    THttpClient client;
    client.SetConnectionOptions(
        Custom(QStringLiteral("127.0.0.1:%1").arg(refused.Port()), QStringLiteral("localhost, 127.0.0.1")));
    const THttpOutcome outcome = PostTo(client, url);
    EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
    ASSERT_EQ(target.RequestCount(), 1);
    EXPECT_EQ(target.Requests()[0].RequestLine(), QByteArray("POST /x HTTP/1.0"));
}

TEST(ProxyPost, EnvironmentModeTakesTheProxyFromCurlsVariables)
{
    TLoopbackServer proxy;
    TLoopbackServer target;
    const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(target.Port());
    TConnectionOptions options;
    options.Proxy.Mode = TProxyOptions::TMode::Environment;
    const struct {
        const char* Name;
        std::initializer_list<std::pair<const char*, QByteArray>> Variables;
        bool Proxied;
    } cases[] = {
        {"HttpProxy", {{"http_proxy", ProxyUrl(proxy).toLatin1()}}, true},
        {"UpperCaseIsNotRead", {{"HTTP_PROXY", ProxyUrl(proxy).toLatin1()}}, false},
        {"NoProxy",
         {{"http_proxy", ProxyUrl(proxy).toLatin1()}, {"NO_PROXY", "example.org,127.0.0.1"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TEnvironmentScope environment(c.Variables);
        (c.Proxied ? proxy : target).Enqueue(TLoopbackReply::Http("200 OK", "ok"));
        THttpClient client;
        client.SetConnectionOptions(options);
        const THttpOutcome outcome = PostTo(client, url);
        EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
        const TLoopbackServer& reached = c.Proxied ? proxy : target;
        ASSERT_GT(reached.RequestCount(), 0);
        EXPECT_EQ(reached.Requests().last().RequestLine(),
                  c.Proxied ? ("POST " + url.toLatin1() + " HTTP/1.0") : QByteArray("POST /x HTTP/1.0"));
    }
}

class TinyproxyPost : public ::testing::Test {
protected:
    void SetUp() override
    {
        Proxy = std::make_unique<TTinyProxy>(Env.Path(QStringLiteral("proxy")), QStringLiteral("alice"),
                                             QStringLiteral("s3cret"));
        ASSERT_TRUE(Proxy->Started()) << Proxy->Error().toStdString();
        Servers = std::make_unique<TTlsServers>(Env.Path(QStringLiteral("tls")));
        ASSERT_TRUE(Servers->Started()) << Servers->Error().toStdString();
        FOldCertDir = qgetenv("SSL_CERT_DIR");
        qputenv("SSL_CERT_DIR", Servers->TrustDir().toLocal8Bit());
    }

    void TearDown() override
    {
        Servers.reset();
        Proxy.reset();
        FOldCertDir.isNull() ? qunsetenv("SSL_CERT_DIR") : qputenv("SSL_CERT_DIR", FOldCertDir);
    }

    THttpOutcome Through(const QString& userInfo, const QString& url, const QString& noProxy = QString())
    {
        THttpClient client;
        client.SetConnectionOptions(Custom(Proxy->Url(userInfo), noProxy));
        return PostTo(client, url, "<through/>");
    }

    QString Https(const char* host, TTlsServer server, const char* path = "/") const
    {
        return QStringLiteral("https://%1:%2%3")
            .arg(QLatin1String(host))
            .arg(Servers->Port(server))
            .arg(QLatin1String(path));
    }

    TestEnv Env;
    std::unique_ptr<TTinyProxy> Proxy;
    std::unique_ptr<TTlsServers> Servers;

private:
    QByteArray FOldCertDir;
};

TEST_F(TinyproxyPost, PlainPostsGoThroughWhole)
{
    TLoopbackServer target;
    target.Enqueue(TLoopbackReply::Http("200 OK", "<answer/>"));
    const THttpOutcome outcome =
        Through(QStringLiteral("alice:s3cret@"),
                QStringLiteral("http://u:p@127.0.0.1:%1/svc?a=1").arg(target.Port()));
    EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString() << Proxy->Log().toStdString();
    EXPECT_EQ(outcome.Body, QByteArray("<answer/>"));
    ASSERT_EQ(target.RequestCount(), 1);
    const TLoopbackRequest& request = target.Requests()[0];
    // tinyproxy passes the request on in origin form, with its Via.
    EXPECT_EQ(request.RequestLine(), QByteArray("POST /svc?a=1 HTTP/1.0"));
    EXPECT_EQ(request.Header("Host"), QStringLiteral("127.0.0.1:%1").arg(target.Port()).toLatin1());
    EXPECT_EQ(request.Header("Authorization"), QByteArray("Basic dTpw"));
    EXPECT_TRUE(request.Header("Via").contains("tinyproxy"));
    EXPECT_TRUE(request.Header("Proxy-Authorization").isNull());
    EXPECT_EQ(request.Body(), QByteArray("<through/>"));
}

TEST_F(TinyproxyPost, HttpsGoesThroughTheTunnelVerifiedAgainstTheTarget)
{
    const THttpOutcome good =
        Through(QStringLiteral("alice:s3cret@"), Https("localhost", TTlsServer::Good, "/echo"));
    EXPECT_TRUE(good.Success) << good.ErrorText.toStdString() << Proxy->Log().toStdString();
    EXPECT_EQ(good.Body, "line=[POST /echo HTTP/1.0] host=[localhost:" +
                             QByteArray::number(Servers->Port(TTlsServer::Good)) +
                             "] auth=[Basic Og==] cookie=[] proxyauth=[]\n");

    const THttpOutcome self =
        Through(QStringLiteral("alice:s3cret@"), Https("127.0.0.1", TTlsServer::SelfSigned));
    EXPECT_EQ(self.Failure, THttpFailure::Tls);
    EXPECT_TRUE(self.ErrorText.startsWith(QStringLiteral("The certificate of 127.0.0.1 is self-signed")))
        << self.ErrorText.toStdString();
    EXPECT_TRUE(self.CertificateCanBePinned);
    EXPECT_EQ(self.TlsHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(self.TlsPort, Servers->Port(TTlsServer::SelfSigned));
    EXPECT_EQ(self.PeerCertificate.Sha256, Servers->Fingerprint(TTlsServer::SelfSigned));
}

TEST_F(TinyproxyPost, CredentialsMissingOrWrongAreTheProxysRefusal)
{
    TLoopbackServer target;
    const QString plain = QStringLiteral("http://127.0.0.1:%1/").arg(target.Port());
    const QString https = Https("localhost", TTlsServer::Good);
    const QString port = QString::number(Proxy->Port());
    for (const QString& url : {plain, https}) {
        SCOPED_TRACE(url.toStdString());
        const THttpOutcome missing = Through(QString(), url);
        EXPECT_EQ(missing.Failure, THttpFailure::Proxy);
        EXPECT_EQ(missing.ErrorText,
                  QStringLiteral("The proxy 127.0.0.1:%1 requires a user name and password (407 "
                                 "Proxy Authentication Required). Name the user in the proxy's URL, "
                                 "as http://user@127.0.0.1:%1: the window then asks for the password, "
                                 "and wynpost takes it with --proxy-password-env.")
                      .arg(port));
        // tinyproxy answers wrong credentials with a 401 of its own.
        const THttpOutcome wrong = Through(QStringLiteral("alice:wrong@"), url);
        EXPECT_EQ(wrong.Failure, THttpFailure::Proxy);
        EXPECT_EQ(wrong.ErrorText,
                  QStringLiteral("The proxy 127.0.0.1:%1 did not accept the credentials (401 "
                                 "Unauthorized). Check the proxy's user name and password.")
                      .arg(port));
    }
    EXPECT_EQ(target.RequestCount(), 0);
}

TEST_F(TinyproxyPost, ATargetTheProxyCannotReachIsReportedAsSuch)
{
    const TRefusedPort refused;
    const QString port = QString::number(Proxy->Port());
    const THttpOutcome plain = Through(QStringLiteral("alice:s3cret@"), refused.Url());
    EXPECT_EQ(plain.Failure, THttpFailure::Proxy);
    EXPECT_EQ(plain.ErrorText,
              QStringLiteral("The proxy 127.0.0.1:%1 could not get an answer from 127.0.0.1:%2: "
                             "HTTP/1.0 500 Unable to connect. Check the URL's host and port; the "
                             "server may be down or out of the proxy's reach.")
                  .arg(port)
                  .arg(refused.Port()));
    const THttpOutcome tunnel =
        Through(QStringLiteral("alice:s3cret@"), QStringLiteral("https://127.0.0.1:%1/").arg(refused.Port()));
    EXPECT_EQ(tunnel.Failure, THttpFailure::Proxy);
    EXPECT_EQ(tunnel.ErrorText,
              QStringLiteral("The proxy 127.0.0.1:%1 refused the tunnel to 127.0.0.1:%2: HTTP/1.1 "
                             "500 Unable to connect.")
                  .arg(port)
                  .arg(refused.Port()));
}

TEST_F(TinyproxyPost, TheNoProxyListGoesStraightToTheHost)
{
    TLoopbackServer target;
    target.Enqueue(TLoopbackReply::Http("200 OK", "direct"));
    const THttpOutcome outcome =
        Through(QString(), QStringLiteral("http://127.0.0.1:%1/x").arg(target.Port()),
                QStringLiteral(".example.org 127.0.0.1"));
    EXPECT_TRUE(outcome.Success) << outcome.ErrorText.toStdString();
    ASSERT_EQ(target.RequestCount(), 1);
    EXPECT_TRUE(target.Requests()[0].Header("Via").isNull());
    const THttpOutcome https =
        Through(QString(), Https("localhost", TTlsServer::Good), QStringLiteral("localhost"));
    EXPECT_TRUE(https.Success) << https.ErrorText.toStdString();
}

}  // namespace
