#include "net/HttpUrl.h"

#include "tests/support/core/CaseName.h"
#include "tests/support/core/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct TParseCase {
    const char* Url;
    const char* User;
    const char* Password;
    const char* Host;
    const char* Port;
    int PortNumber;
    const char* Target;
    const char* HostHeader;
};

const TParseCase KParseCases[] = {
    {"http://host:8080/svc/x.php?a=1#top", "", "", "host", "8080", 8080, "/svc/x.php?a=1", "host:8080"},
    {"http://host", "", "", "host", "", 80, "/", "host"},
    {"http://host/", "", "", "host", "", 80, "/", "host"},
    {"http://host:80/x", "", "", "host", "80", 80, "/x", "host"},
    {"http://host:/x", "", "", "host", "", 80, "/x", "host"},
    {"http://host#frag", "", "", "host", "", 80, "/", "host"},
    {"http://host?a=1", "", "", "host", "", 80, "/?a=1", "host"},
    {"http:\\\\host\\dir\\file.php?q=\\x", "", "", "host", "", 80, "/dir/file.php?q=/x", "host"},
    {"http://host/a%20b/c d?q=x y&z=%41", "", "", "host", "", 80, "/a%20b/c d?q=x y&z=%41", "host"},
    {"http://user:pa:ss@host/", "user", "pa:ss", "host", "", 80, "/", "host"},
    {"http://u:p@w@host:81/x", "u", "p@w", "host", "81", 81, "/x", "host:81"},
    {"http://user@host/", "user", "", "host", "", 80, "/", "host"},
    {"http://:secret@host/", "", "", "host", "", 80, "/", "host"},
    {"http://host/x?mail=a@b:c", "", "", "host", "", 80, "/x?mail=a@b:c", "host"},
    {"HTTP://Host.Example/", "", "", "Host.Example", "", 80, "/", "Host.Example"},
    {"ftp://host:2121/x", "", "", "host", "2121", 2121, "/x", "host:2121"},
    {"http://[::1]:8080/x", "", "", "[::1]", "8080", 8080, "/x", "[::1]:8080"},
    {"http://host:080/", "", "", "host", "080", 80, "/", "host:080"},
    // https: port 443 unless named, and the Host header leaves out ":443" as http leaves out ":80".
    {"https://host/x?y", "", "", "host", "", 443, "/x?y", "host"},
    {"HTTPS://u:p@Host:443/x", "u", "p", "Host", "443", 443, "/x", "Host"},
    {"https://host:80/", "", "", "host", "80", 80, "/", "host:80"},
    {"https://[::1]:8443/x", "", "", "[::1]", "8443", 8443, "/x", "[::1]:8443"},
    {"ftp://host:443/x", "", "", "host", "443", 443, "/x", "host:443"},
};

void PrintTo(const TParseCase& c, std::ostream* os)
{
    PrintTo(QByteArray(c.Url), os);
}

class HttpUrlParse : public ::testing::TestWithParam<TParseCase> {};

TEST_P(HttpUrlParse, TakesTheUrlApartAsWritten)
{
    const TParseCase& c = GetParam();
    THttpUrl url;
    QString error = QStringLiteral("untouched");
    ASSERT_TRUE(ParseHttpUrl(QString::fromUtf8(c.Url), &url, &error)) << c.Url << " " << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(url.User.toStdString(), c.User);
    EXPECT_EQ(url.Password.toStdString(), c.Password);
    EXPECT_EQ(url.Host.toStdString(), c.Host);
    EXPECT_EQ(url.Port.toStdString(), c.Port);
    EXPECT_EQ(url.PortNumber, c.PortNumber);
    EXPECT_EQ(url.Target.toStdString(), c.Target);
    EXPECT_EQ(url.HostHeader().toStdString(), c.HostHeader);
    EXPECT_EQ(url.Tls, QByteArray(c.Url).toLower().startsWith("https:"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpUrlParse, ::testing::ValuesIn(KParseCases),
                         NameCasesBy(KParseCases, [](const TParseCase& c) { return c.Url; }));

TEST(HttpUrl, ConnectHostDropsTheBracketsOfAnIpv6Literal)
{
    THttpUrl url;
    QString error;
    ASSERT_TRUE(ParseHttpUrl(QStringLiteral("http://[::1]/"), &url, &error));
    EXPECT_EQ(url.ConnectHost(), QStringLiteral("::1"));
    ASSERT_TRUE(ParseHttpUrl(QStringLiteral("http://host/"), &url, &error));
    EXPECT_EQ(url.ConnectHost(), QStringLiteral("host"));
}

struct TErrorCase {
    const char* Url;
    const char* Error;
};

const TErrorCase KErrorCases[] = {
    {"a", "Unknown Protocol"},
    {"", "Unknown Protocol"},
    {"host/x.php", "Unknown Protocol"},
    {"ftp://host/x", "Unknown Protocol"},
    {"https:///x", ""},
    {"https://host:70000/", "Invalid port number: 70000"},
    {"http:///x", ""},
    {"http://user:pw@/x", ""},
    {"http://:8080/x", ""},
    {"http://host:99999/", "Invalid port number: 99999"},
    {"http://host:0/", "Invalid port number: 0"},
    {"http://host:8o/", "Invalid port number: 8o"},
    // A password holding "/" ends the authority early; the error does not show its start.
    {"http://user:pa/ss@host/x", "Invalid port number: ***"},
    {"http://user:pw@host:8o/", "Invalid port number: 8o"},
    {"http://host/a\r\nX-Injected: 1", "Invalid character in URL"},
};

void PrintTo(const TErrorCase& c, std::ostream* os)
{
    PrintTo(QByteArray(c.Url), os);
}

class HttpUrlError : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(HttpUrlError, GivesThePostsErrorText)
{
    THttpUrl url;
    QString error = QStringLiteral("untouched");
    EXPECT_FALSE(ParseHttpUrl(QString::fromUtf8(GetParam().Url), &url, &error)) << GetParam().Url;
    EXPECT_EQ(error.toStdString(), GetParam().Error);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpUrlError, ::testing::ValuesIn(KErrorCases),
                         NameCasesBy(KErrorCases, [](const TErrorCase& c) { return c.Url; }));

struct TResolveCase {
    const char* Base;
    const char* Location;
    const char* Expected;
};

const TResolveCase KResolveCases[] = {
    {"http://h:81/a/b/c.php?x=1#f", "http://other/x", "http://other/x"},
    {"http://h:81/a/b/c.php?x=1#f", "//other:82/y", "http://other:82/y"},
    {"http://h:81/a/b/c.php?x=1#f", "/p?q=1", "http://h:81/p?q=1"},
    {"http://h:81/a/b/c.php?x=1#f", "d.php", "http://h:81/a/b/d.php"},
    {"http://h:81/a/b/c.php?x=1#f", "../d", "http://h:81/a/d"},
    {"http://h:81/a/b/c.php?x=1#f", "../../../../d", "http://h:81/d"},
    {"http://h:81/a/b/c.php?x=1#f", "./", "http://h:81/a/b/"},
    {"http://h:81/a/b/c.php?x=1#f", "?y=2", "http://h:81/a/b/c.php?y=2"},
    {"http://h:81/a/b/c.php?x=1#f", "", "http://h:81/a/b/c.php?x=1"},
    {"http://h:81/a/b/c.php?x=1#f", "/x/./y/../z", "http://h:81/x/z"},
    {"http://h:81/a/b/c.php?x=1#f", "e?u=http://y/", "http://h:81/a/b/e?u=http://y/"},
    {"http://u:p@h/a", "b", "http://u:p@h/b"},
    {"http://h", "x", "http://h/x"},
    {"http://h", "?q", "http://h/?q"},
};

void PrintTo(const TResolveCase& c, std::ostream* os)
{
    PrintTo(QByteArray(c.Location), os);
}

class HttpUrlResolve : public ::testing::TestWithParam<TResolveCase> {};

TEST_P(HttpUrlResolve, ResolvesLocationsAgainstTheCurrentUrl)
{
    const TResolveCase& c = GetParam();
    EXPECT_EQ(ResolveHttpLocation(QString::fromUtf8(c.Base), QString::fromUtf8(c.Location)).toStdString(),
              c.Expected)
        << c.Base << " + " << c.Location;
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpUrlResolve, ::testing::ValuesIn(KResolveCases),
                         NameCasesBy(KResolveCases, [](const TResolveCase& c) { return c.Location; }));

struct TMaskCase {
    const char* Url;
    const char* Shown;
};

const TMaskCase KMaskCases[] = {
    {"http://user:secret@host/x", "http://user:***@host/x"},
    {"http://u:p@w@host:81/", "http://u:***@host:81/"},
    {"http:\\\\u:p@h\\x", "http:\\\\u:***@h\\x"},
    {"http://:secret@host/", "http://:***@host/"},
    {"http://user@host/x", "http://user@host/x"},
    {"http://u:@host/", "http://u:@host/"},
    {"http://host/x?p=a:b@c", "http://host/x?p=a:b@c"},
    {"http://host:8080/x", "http://host:8080/x"},
    {"no url at all", "no url at all"},
    // A password holding "/", "?" or "#", which end the authority before its "@".
    {"http://user:pa/ss@host/x", "http://user:***@host/x"},
    {"http://user:p?w@host/", "http://user:***@host/"},
    {"http://user:p#w@host/", "http://user:***@host/"},
    {"http:\\\\user:pa\\ss@host\\x", "http:\\\\user:***@host\\x"},
    {"http://user:12/34@host/", "http://user:***@host/"},
    // A port, then an address in the query or fragment.
    {"http://host:8080/x?to=a@b", "http://host:8080/x?to=a@b"},
    {"http://host:8080/x#a@b", "http://host:8080/x#a@b"},
    // Texts that are no URL the post can use are masked all the same.
    {"https://user:secret@host/", "https://user:***@host/"},
    {"user:secret@host/x", "user:***@host/x"},
    {"ftp://user:se/cret@host", "ftp://user:***@host"},
};

void PrintTo(const TMaskCase& c, std::ostream* os)
{
    PrintTo(QByteArray(c.Url), os);
}

class HttpUrlMask : public ::testing::TestWithParam<TMaskCase> {};

TEST_P(HttpUrlMask, ShowsThePasswordAsStars)
{
    EXPECT_EQ(MaskUrlPassword(QString::fromUtf8(GetParam().Url)).toStdString(), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpUrlMask, ::testing::ValuesIn(KMaskCases),
                         NameCasesBy(KMaskCases, [](const TMaskCase& c) { return c.Url; }));

}  // namespace
