// The cookie jar of one post: what a Set-Cookie value stores, what replaces or removes it, and
// which requests carry it, by the rules browsers follow.
#include "net/CookieJar.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr qint64 KNow = 1700000000;  // 2023-11-14 22:13:20 UTC

struct TSet {
    const char* Value;
    const char* Host;
    const char* Path;
};

struct TAsk {
    const char* Host;
    const char* Path;
    const char* Header;
    qint64 Later = 0;  // seconds after the cookies were set
};

struct TJarCase {
    const char* Name;
    std::vector<TSet> Sets;
    std::vector<TAsk> Asks;
};

TEST(CookieJar, StoresReplacesRemovesAndMatchesCookies)
{
    const TJarCase cases[] = {
        {"DefaultPathIsTheRequestsFolder",
         {{"a=1", "example.com", "/dir/page"}, {"b=2", "example.com", "/top"}},
         {{"example.com", "/dir/page", "a=1; b=2"},
          {"example.com", "/dir", "a=1; b=2"},
          {"example.com", "/dir/other/x", "a=1; b=2"},
          {"example.com", "/directory", "b=2"},
          {"example.com", "/", "b=2"}}},
        {"PathAttribute",
         {{"a=1; Path=/x", "example.com", "/"},
          {"b=2; Path=/y/", "example.com", "/"},
          {"c=3; Path=nope", "example.com", "/d/e"},        // not a path: the default one
          {"d=4; Path=/z; Path=", "example.com", "/q/r"}},  // the last one counts
         {{"example.com", "/x", "a=1"},
          {"example.com", "/x/y", "a=1"},
          {"example.com", "/xy", ""},
          {"example.com", "/y", ""},
          {"example.com", "/y/1", "b=2"},
          {"example.com", "/d", "c=3"},
          {"example.com", "/z", ""},
          {"example.com", "/q", "d=4"}}},
        {"LongerPathsFirstThenOldestFirst",
         {{"short=1; Path=/", "h", "/"},
          {"long=2; Path=/a/b", "h", "/"},
          {"mid=3; Path=/a", "h", "/"},
          {"short2=4; Path=/", "h", "/"}},
         {{"h", "/a/b/c", "long=2; mid=3; short=1; short2=4"}, {"h", "/a", "mid=3; short=1; short2=4"}}},
        {"SameNameDomainAndPathReplacesInPlace",
         {{"a=1", "h", "/"}, {"b=2", "h", "/"}, {"a=3", "h", "/"}, {"a=4; Path=/p", "h", "/"}},
         {{"h", "/", "a=3; b=2"}, {"h", "/p", "a=4; a=3; b=2"}}},
        {"MaxAge",
         {{"a=1; Max-Age=60", "h", "/"},
          {"b=2; Max-Age=abc; Max-Age=+5", "h", "/"},                            // not numbers: ignored
          {"c=3; Max-Age=60; Expires=Wed, 09 Jun 2021 10:18:14 GMT", "h", "/"},  // Max-Age wins
          {"d=4; Expires=Wed, 09 Jun 2021 10:18:14 GMT; Max-Age=60", "h", "/"}},
         {{"h", "/", "a=1; b=2; c=3; d=4", 59}, {"h", "/", "b=2", 60}}},
        {"ExpiredOrMaxAgeZeroRemoves",
         {{"a=1", "h", "/"},
          {"b=2", "h", "/"},
          {"c=3", "h", "/"},
          {"d=4", "h", "/"},
          {"a=x; Max-Age=0", "h", "/"},
          {"b=x; Max-Age=-5", "h", "/"},
          {"c=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "h", "/"},
          {"new=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT", "h", "/"},
          {"d=x; Max-Age=0; Path=/other", "h", "/"}},  // names another cookie
         {{"h", "/", "d=4"}}},
        {"Expires",
         {{"a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT", "h", "/"}, {"b=2; expires=not a date", "h", "/"}},
         {{"h", "/", "a=1; b=2"},
          {"h", "/", "a=1; b=2", 4116219494 - KNow - 1},  // 2100-06-09 10:18:13
          {"h", "/", "b=2", 4116219494 - KNow}}},
        {"Domain",
         {{"a=1; Domain=example.com", "www.example.com", "/"},
          {"b=2; Domain=.EXAMPLE.com", "www.example.com", "/"},
          {"c=3; Domain=other.com", "www.example.com", "/"},
          {"d=4; Domain=sub.www.example.com", "www.example.com", "/"},
          {"e=5", "WWW.Example.COM", "/"},
          {"f=6; Domain=", "www.example.com", "/"},  // ignored: as without it
          {"g=7; Domain=ample.com", "www.example.com", "/"}},
         {{"www.example.com", "/", "a=1; b=2; e=5; f=6"},
          {"example.com", "/", "a=1; b=2"},
          {"sub.www.example.com", "/", "a=1; b=2"},
          {"badexample.com", "/", ""},
          {"other.com", "/", ""},
          {"ample.com", "/", ""}}},
        {"AddressHosts",
         {{"a=1; Domain=0.0.1", "127.0.0.1", "/"},
          {"b=2; Domain=127.0.0.1", "127.0.0.1", "/"},
          {"c=3", "127.0.0.1", "/"},
          {"d=4", "::1", "/"}},
         {{"127.0.0.1", "/", "b=2; c=3"}, {"localhost", "/", ""}, {"::1", "/", "d=4"}}},
        {"NamesBeyondAscii",
         {{"a=1; Domain=xn--bcher-kva.example",
           "b\xc3\xbc"
           "cher.example",
           "/"},
          {"b=2; Domain=B\xc3\x9c"
           "CHER.example",
           "www.xn--bcher-kva.example", "/"},
          {"c=3; Domain=\xff\xfe",
           "b\xc3\xbc"
           "cher.example",
           "/"}},
         {{"b\xc3\xbc"
           "cher.example",
           "/", "a=1; b=2"},
          {"xn--bcher-kva.example", "/", "a=1; b=2"},
          {"www.b\xc3\xbc"
           "cher.example",
           "/", "a=1; b=2"}}},
        {"MalformedValuesAreIgnored",
         {{"noequals", "h", "/"},
          {"=value", "h", "/"},
          {"  =v; Path=/", "h", "/"},
          {"", "h", "/"},
          {";", "h", "/"},
          {"; a=1", "h", "/"}},
         {{"h", "/", ""}}},
        {"ValuesAreKeptAsSent",
         {{"empty=", "h", "/"},
          {"  sp  =  v w  ; Path=/", "h", "/"},
          {"q=\"quoted\"", "h", "/"},
          {"eq=1=2", "h", "/"},
          {"bytes=\xff\xfe\x80\x01", "h", "/"},
          {"n\xc3\xa9=\xe2\x82\xac\xf0\x9f\x98\x80", "h", "/"},
          {"http=1; HttpOnly; Unknown=2", "h", "/"},
          {"p=1; Path=/\xff", "h", "/"}},
         {{"h", "/",
           "empty=; sp=v w; q=\"quoted\"; eq=1=2; bytes=\xff\xfe\x80\x01; "
           "n\xc3\xa9=\xe2\x82\xac\xf0\x9f\x98\x80; http=1"},
          {"h", "/\xff/x",
           "p=1; empty=; sp=v w; q=\"quoted\"; eq=1=2; bytes=\xff\xfe\x80\x01; "
           "n\xc3\xa9=\xe2\x82\xac\xf0\x9f\x98\x80; http=1"}}},
        // A post never has a secure channel, so a Secure cookie, or one it replaces, is not sent.
        {"SecureIsNeverSent",
         {{"s=1", "h", "/"}, {"t=2", "h", "/"}, {"s=2; Secure", "h", "/"}},
         {{"h", "/", "t=2"}}},
    };
    for (const TJarCase& c : cases) {
        TCookieJar jar;
        for (const TSet& set : c.Sets) jar.Store(set.Value, QString::fromUtf8(set.Host), set.Path, KNow);
        for (const TAsk& ask : c.Asks)
            EXPECT_EQ(jar.Header(QString::fromUtf8(ask.Host), ask.Path, KNow + ask.Later),
                      QByteArray(ask.Header))
                << c.Name << ": " << ask.Host << ask.Path << " +" << ask.Later;
    }
}

// A line break in a value would break the Cookie line of the next request in two, and a zero byte
// ends it early for a server that reads it as a C string: such a value is ignored whole, as if it
// had not come.
TEST(CookieJar, AValueWithALineBreakOrAZeroByteIsIgnored)
{
    const QByteArray values[] = {QByteArrayLiteral("a=1\rX-Injected: 1"),
                                 QByteArrayLiteral("a=1\nX: 1"),
                                 QByteArrayLiteral("a=1; Path=/\r\n"),
                                 QByteArrayLiteral("a=1\0tail"),
                                 QByteArrayLiteral("a\0=1"),
                                 QByteArrayLiteral("a=1; Domain=h\0.evil")};
    for (const QByteArray& value : values) {
        TCookieJar jar;
        jar.Store("a=0", QStringLiteral("h"), "/", KNow);
        jar.Store(value, QStringLiteral("h"), "/", KNow);
        EXPECT_EQ(jar.Header(QStringLiteral("h"), "/", KNow), QByteArray("a=0"))
            << value.toPercentEncoding().constData();
    }
    // A tab and other bytes are kept as sent.
    TCookieJar jar;
    jar.Store("t=a\tb\x01", QStringLiteral("h"), "/", KNow);
    EXPECT_EQ(jar.Header(QStringLiteral("h"), "/", KNow), QByteArray("t=a\tb\x01"));
}

struct TDateCase {
    const char* Text;
    std::optional<qint64> Seconds;
};

TEST(CookieJar, ExpiresDatesInEveryFormServersSend)
{
    const TDateCase cases[] = {
        {"Wed, 09 Jun 2021 10:18:14 GMT", 1623233894},
        {"Wednesday, 09-Jun-21 10:18:14 GMT", 1623233894},
        {"Wed Jun  9 10:18:14 2021", 1623233894},
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"sun, 06 NOV 1994 08:49:37", 784111777},
        {"09 Jun 70 00:00:00", 13737600},
        {"09 Jun 69 00:00:00", 3137961600},
        {"01 Jan 1601 00:00:00 GMT", -11644473600},
        {"31 Apr 2021 10:00:00 GMT", std::nullopt},
        {"Jun 2021 10:18:14 GMT", std::nullopt},
        {"09 Jun 2021 GMT", std::nullopt},
        {"09 Jun 1600 10:18:14 GMT", std::nullopt},
        {"09 Jun 2021 24:00:00 GMT", std::nullopt},
        {"09 Jun 2021 10:60:00 GMT", std::nullopt},
        {"", std::nullopt},
        {"\xff\xfe 09 \x80 Jun", std::nullopt},
    };
    for (const TDateCase& c : cases) EXPECT_EQ(ParseCookieDate(c.Text), c.Seconds) << c.Text;
}

}  // namespace
