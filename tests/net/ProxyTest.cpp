// The proxy a request takes, as pure functions: the proxy URL, the no-proxy list by curl's rules,
// and the choice by mode and environment (a table of variables, never the process's own).
#include "net/Proxy.h"

#include "tests/support/core/QtPrinters.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

struct TNoProxyCase {
    const char* List;
    const char* Host;
    quint16 Port;
    bool Direct;
};

TEST(Proxy, NoProxyListsMatchByCurlsRules)
{
    const TNoProxyCase cases[] = {
        {"", "example.com", 80, false},
        {"*", "anything.org", 80, true},
        {"other.org, *", "anything.org", 80, true},
        {"example.com", "example.com", 80, true},
        {"example.com", "www.example.com", 80, true},
        {"example.com", "a.b.example.com", 443, true},
        {"example.com", "notexample.com", 80, false},
        {"ample.com", "example.com", 80, false},
        {"com", "example.com", 80, true},
        {".example.com", "example.com", 80, true},
        {".example.com", "www.example.com", 80, true},
        {"EXAMPLE.com", "www.Example.COM", 80, true},
        {"example.com.", "www.example.com", 80, true},
        {"example.com", "example.com.", 80, true},
        {"www.example.com", "example.com", 80, false},
        {"foo, bar.org ,example.com", "x.example.com", 80, true},
        {"foo bar.org\texample.net", "bar.org", 80, true},
        {",,", "example.com", 80, false},
        {"127.0.0.1", "127.0.0.1", 80, true},
        {"127.0.0.1", "127.0.0.2", 80, false},
        {"127.0.0.1", "localhost", 80, false},
        {"localhost", "127.0.0.1", 80, false},
        {"::1", "[::1]", 80, true},
        {"[::1]", "::1", 80, true},
        {"0:0::1", "::1", 80, true},
        {"::1", "::2", 80, false},
        {"1.0.0.127", "127.0.0.1", 80, false},
        {"[::1]:8080", "::1", 8080, true},
        {"[::1]:8080", "::1", 8081, false},
        {"example.com:8080", "example.com", 8080, true},
        {"example.com:8080", "www.example.com", 8080, true},
        {"example.com:8080", "example.com", 80, false},
        {"127.0.0.1:8080", "127.0.0.1", 9, false},
        {"127.0.0.1:8080", "127.0.0.1", 8080, true},
    };
    for (const TNoProxyCase& c : cases)
        EXPECT_EQ(NoProxyMatches(QString::fromUtf8(c.List), QString::fromUtf8(c.Host), c.Port), c.Direct)
            << "[" << c.List << "] " << c.Host << ":" << c.Port;
}

struct TProxyUrlCase {
    const char* Url;
    const char* Host;
    quint16 Port;
    const char* User;
    const char* Password;
    bool HasPassword;
};

TEST(Proxy, ProxyUrlsAreTakenAsCurlTakesThem)
{
    const TProxyUrlCase cases[] = {
        {"http://proxy.corp:3128", "proxy.corp", 3128, "", "", false},
        {"HTTP://Proxy.Corp:80/", "Proxy.Corp", 80, "", "", false},
        {"proxy.corp:3128", "proxy.corp", 3128, "", "", false},
        {"proxy.corp", "proxy.corp", 1080, "", "", false},
        {" http://proxy.corp/ignored/path ", "proxy.corp", 1080, "", "", false},
        {"http://proxy.corp:", "proxy.corp", 1080, "", "", false},
        {"http://user:p%40ss%3Aw@proxy:8080", "proxy", 8080, "user", "p@ss:w", true},
        {"http://us%20er:pa@ss@proxy:8080", "proxy", 8080, "us er", "pa@ss", true},
        {"http://user@proxy:8080", "proxy", 8080, "user", "", false},
        {"http://user:@proxy", "proxy", 1080, "user", "", true},
        {"http://[::1]:3128", "::1", 3128, "", "", false},
        {"[::1]", "::1", 1080, "", "", false},
    };
    for (const TProxyUrlCase& c : cases) {
        SCOPED_TRACE(c.Url);
        TProxy proxy;
        QString error = QStringLiteral("untouched");
        ASSERT_TRUE(ParseProxyUrl(QString::fromUtf8(c.Url), &proxy, &error)) << error.toStdString();
        EXPECT_EQ(proxy.Host, QString::fromUtf8(c.Host));
        EXPECT_EQ(proxy.Port, c.Port);
        EXPECT_EQ(proxy.User, QString::fromUtf8(c.User));
        EXPECT_EQ(proxy.Password, QString::fromUtf8(c.Password));
        EXPECT_EQ(proxy.HasPassword, c.HasPassword);
    }
    TProxy proxy;
    QString error;
    ASSERT_TRUE(ParseProxyUrl(QStringLiteral("http://[::1]:3128"), &proxy, &error));
    EXPECT_EQ(proxy.Endpoint(), QStringLiteral("[::1]:3128"));
}

TEST(Proxy, AProxyUrlThatCannotBeUsedSaysWhyWithItsPasswordMasked)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://u:secret@proxy:443",
         "The proxy URL “https://u:***@proxy:443” cannot be used: only http:// proxies are supported."},
        {"socks5://proxy:1080",
         "The proxy URL “socks5://proxy:1080” cannot be used: only http:// proxies are "
         "supported."},
        {"http://:8080", "The proxy URL “http://:8080” names no host."},
        {"http://u:secret@", "The proxy URL “http://u:***@” names no host."},
        {"http://proxy:0",
         "The proxy URL “http://proxy:0” has no valid port: give a number from 1 to 65535."},
        {"http://proxy:99999",
         "The proxy URL “http://proxy:99999” has no valid port: give a number from 1 to "
         "65535."},
        {"http://proxy:3l28", "The proxy URL “http://proxy:3l28” has no valid port: give a number from 1 to "
                              "65535."},
        {"http://[::1:3128", "The proxy URL “http://[::1:3128” cannot be used: its IPv6 address lacks the "
                             "closing \"]\"."},
        {"http://[::1]x",
         "The proxy URL “http://[::1]x” cannot be used: only a port may follow its address."},
    };
    for (const auto& [url, text] : cases) {
        TProxy proxy;
        QString error;
        EXPECT_FALSE(ParseProxyUrl(QString::fromUtf8(url), &proxy, &error)) << url;
        EXPECT_EQ(error, QString::fromUtf8(text)) << url;
        EXPECT_TRUE(proxy.IsNull()) << url;
    }
}

struct TChoiceCase {
    const char* Name;
    TProxyOptions::TMode Mode;
    const char* Url;      // for Custom
    const char* NoProxy;  // for Custom
    QMap<QByteArray, QByteArray> Environment;
    const char* Target;
    const char* Proxy;  // its endpoint, "" for direct
    const char* Error;
};

TEST(Proxy, TheModeAndTheEnvironmentChooseTheProxy)
{
    using TMode = TProxyOptions::TMode;
    const TChoiceCase cases[] = {
        {"NoneIgnoresTheEnvironment",
         TMode::None,
         "http://p:1",
         "",
         {{"http_proxy", "http://e:2"}},
         "http://h/",
         "",
         ""},
        {"HttpProxyForHttp",
         TMode::Environment,
         "",
         "",
         {{"http_proxy", "http://e:2"}},
         "http://h/",
         "e:2",
         ""},
        {"UpperCaseHttpProxyIsNotRead",
         TMode::Environment,
         "",
         "",
         {{"HTTP_PROXY", "http://e:2"}},
         "http://h/",
         "",
         ""},
        {"HttpProxyIsNotForHttps",
         TMode::Environment,
         "",
         "",
         {{"http_proxy", "http://e:2"}},
         "https://h/",
         "",
         ""},
        {"HttpsProxyForHttps", TMode::Environment, "", "", {{"https_proxy", "s:3"}}, "https://h/", "s:3", ""},
        {"UpperCaseHttpsProxyForHttps",
         TMode::Environment,
         "",
         "",
         {{"HTTPS_PROXY", "S:4"}},
         "https://h/",
         "S:4",
         ""},
        {"LowerCaseHttpsProxyFirst",
         TMode::Environment,
         "",
         "",
         {{"https_proxy", "s:3"}, {"HTTPS_PROXY", "S:4"}},
         "https://h/",
         "s:3",
         ""},
        {"HttpsProxyIsNotForHttp", TMode::Environment, "", "", {{"https_proxy", "s:3"}}, "http://h/", "", ""},
        {"EmptyIsUnset",
         TMode::Environment,
         "",
         "",
         {{"https_proxy", " "}, {"HTTPS_PROXY", "S:4"}},
         "https://h/",
         "S:4",
         ""},
        {"NoProxyBypasses",
         TMode::Environment,
         "",
         "",
         {{"http_proxy", "e:2"}, {"no_proxy", "other, .h.example"}},
         "http://www.h.example:81/",
         "",
         ""},
        {"UpperCaseNoProxyBypasses",
         TMode::Environment,
         "",
         "",
         {{"http_proxy", "e:2"}, {"NO_PROXY", "h.example"}},
         "http://h.example/",
         "",
         ""},
        {"LowerCaseNoProxyFirst",
         TMode::Environment,
         "",
         "",
         {{"http_proxy", "e:2"}, {"no_proxy", "other"}, {"NO_PROXY", "h.example"}},
         "http://h.example/",
         "e:2",
         ""},
        {"NoProxyForAll",
         TMode::Environment,
         "",
         "",
         {{"https_proxy", "s:3"}, {"no_proxy", "*"}},
         "https://h/",
         "",
         ""},
        {"NoProxyByPort",
         TMode::Environment,
         "",
         "",
         {{"https_proxy", "s:3"}, {"no_proxy", "h:443"}},
         "https://h:8443/",
         "s:3",
         ""},
        {"UnusableEnvironmentProxy",
         TMode::Environment,
         "",
         "",
         {{"https_proxy", "socks5://s:3"}},
         "https://h/",
         "",
         "The proxy URL “socks5://s:3” cannot be used: only http:// proxies are supported (from "
         "https_proxy)."},
        {"CustomIgnoresTheEnvironment",
         TMode::Custom,
         "http://c:5",
         "",
         {{"http_proxy", "e:2"}},
         "https://h/",
         "c:5",
         ""},
        {"CustomForHttpToo", TMode::Custom, "http://c:5", "", {}, "http://h/", "c:5", ""},
        {"CustomNoProxy",
         TMode::Custom,
         "http://c:5",
         "localhost 127.0.0.1 [::1]",
         {},
         "http://[::1]:8/",
         "",
         ""},
        {"CustomNoProxyOthersStillProxied",
         TMode::Custom,
         "http://c:5",
         "localhost 127.0.0.1",
         {},
         "http://h/",
         "c:5",
         ""},
        {"CustomWithoutUrl",
         TMode::Custom,
         "",
         "",
         {},
         "http://h/",
         "",
         "No proxy URL is set in the proxy settings. Enter the proxy's URL, or choose no proxy."},
        {"CustomUnusable",
         TMode::Custom,
         "http://c:0",
         "",
         {},
         "http://h/",
         "",
         "The proxy URL “http://c:0” has no valid port: give a number from 1 to 65535 (from the proxy "
         "settings)."},
    };
    for (const TChoiceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TProxyOptions options;
        options.Mode = c.Mode;
        options.Url = QString::fromUtf8(c.Url);
        options.NoProxy = QString::fromUtf8(c.NoProxy);
        THttpUrl target;
        QString error;
        ASSERT_TRUE(ParseHttpUrl(QString::fromUtf8(c.Target), &target, &error));
        const auto environment = [&](const char* name) { return c.Environment.value(name); };
        TProxy proxy;
        EXPECT_EQ(ChooseProxy(options, target, &proxy, &error, environment), *c.Error == '\0');
        EXPECT_EQ(error, QString::fromUtf8(c.Error));
        EXPECT_EQ(proxy.IsNull() ? QString() : proxy.Endpoint(), QString::fromUtf8(c.Proxy));
    }
}

}  // namespace
