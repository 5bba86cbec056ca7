// Windows: a URL read from a file that is not UTF-8 goes on the wire in the system's code page, as
// its file holds it; characters typed beyond the page as UTF-8.
#include "net/HttpUrl.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(HttpUrlWindows, AnEightBitUrlGoesOutInTheSystemsCodePage)
{
    char bytes[] = "\x80\xe9\xff";
    wchar_t chars[3] = {};
    ASSERT_EQ(MultiByteToWideChar(GetACP(), 0, bytes, 3, chars, 3), 3);
    const QString url =
        QStringLiteral("http://h/") + QString::fromWCharArray(chars, 3) + QStringLiteral("\u4e2d");
    EXPECT_EQ(HttpUrlBytes(url, true),
              QByteArray("http://h/\x80\xe9\xff") + QStringLiteral("\u4e2d").toUtf8());
    EXPECT_EQ(HttpUrlBytes(url, false), url.toUtf8());
}

}  // namespace
