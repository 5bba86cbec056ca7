#include "slots/PostTarget.h"

#include <gtest/gtest.h>

namespace {

TEST(SubstituteHost, ReplacesSchemeAndHostOfHttpUrls)
{
    const QString url = QStringLiteral("http://server/vastel/syscommand.php");
    const struct {
        QString url, base, expected;
    } cases[] = {
        {url, QStringLiteral("http://other:8080/"),
         QStringLiteral("http://other:8080/vastel/syscommand.php")},
        {url, QStringLiteral("http://other"), QStringLiteral("http://othervastel/syscommand.php")},
        {QStringLiteral("http://server"), QStringLiteral("http://other/"),
         QStringLiteral("http://other/server")},
        {QStringLiteral("http://server/"), QStringLiteral("http://other/"), QStringLiteral("http://other/")},
        {QStringLiteral("http://user:pw@server/a?q=1#f"), QStringLiteral("http://b/"),
         QStringLiteral("http://b/a?q=1#f")},
        {QStringLiteral("https://server/a"), QStringLiteral("http://b/"), QStringLiteral("https://server/a")},
        {QStringLiteral("HTTP://server/a"), QStringLiteral("http://b/"), QStringLiteral("HTTP://server/a")},
        {QStringLiteral("http:/"), QStringLiteral("http://b/"), QStringLiteral("http:/")},
        {QStringLiteral("http://server/a"), QString(), QStringLiteral("a")},
        {QStringLiteral("http://"), QStringLiteral("B"), QStringLiteral("B")},
    };
    for (const auto& c : cases) EXPECT_EQ(SubstituteHost(c.url, c.base), c.expected) << c.url.toStdString();
}

TEST(SubstituteHost, KeepsAtMost999CharactersAfterTheScheme)
{
    const QString rest = QStringLiteral("h/") + QString(1198, u'p');  // 1200 characters after "http://"
    const QString out = SubstituteHost(QStringLiteral("http://") + rest, QStringLiteral("B/"));
    EXPECT_EQ(out, QStringLiteral("B/") + QString(997, u'p'));
}

TEST(HostFileNameFor, ReplacesTheLastExtensionOfTheFileName)
{
    EXPECT_EQ(HostFileNameFor(QStringLiteral("/opt/t/Poster.exe")), QStringLiteral("/opt/t/Poster_url.txt"));
    EXPECT_EQ(HostFileNameFor(QStringLiteral("/opt/t/WynHTTPXMLPost")),
              QStringLiteral("/opt/t/WynHTTPXMLPost_url.txt"));
    EXPECT_EQ(HostFileNameFor(QStringLiteral("/opt/a.b/prog")), QStringLiteral("/opt/a.b/prog_url.txt"));
    EXPECT_EQ(HostFileNameFor(QStringLiteral("/opt/t/x.tar.gz")), QStringLiteral("/opt/t/x.tar_url.txt"));
}

}  // namespace
