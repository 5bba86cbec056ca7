// Windows: text that is not UTF-8 is the system's code page, one byte per character, as the
// system's own conversion reads it; every byte comes back as it was, and characters typed beyond
// the page go out as UTF-8. Paths with a drive letter and backslashes name the files.
#include "platform/core/CodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/TextFile.h"
#include "tests/support/core/TestEnv.h"

#include <QDir>
#include <gtest/gtest.h>

#include <windows.h>

namespace {

// The character the system's own conversion makes of the byte.
QChar SystemChar(uchar byte)
{
    const char b = char(byte);
    wchar_t c = 0;
    EXPECT_EQ(MultiByteToWideChar(GetACP(), 0, &b, 1, &c, 1), 1) << int(byte);
    return QChar(char16_t(c));
}

bool SingleByteSystemPage()
{
    CPINFO info{};
    return GetACP() != CP_UTF8 && GetCPInfo(GetACP(), &info) && info.MaxCharSize == 1;
}

TEST(TextFileWindows, TheEightBitPageIsTheSystemsCodePage)
{
    ASSERT_TRUE(SingleByteSystemPage()) << "the system's code page " << GetACP() << " has more than one byte";
    EXPECT_EQ(EightBitCodePage(), int(GetACP()));
}

// Every byte but the zero byte and the line breaks, in a file that is not UTF-8: each is the
// system's character for it, and a save writes the same bytes back.
TEST(TextFileWindows, BytesThatAreNotUtf8AreTheSystemsCharactersAndComeBackAsTheyWere)
{
    ASSERT_TRUE(SingleByteSystemPage());
    TestEnv env;
    QByteArray bytes = "\xff not UTF-8: ";
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n') bytes += char(b);
    TestEnv::WriteFile(QStringLiteral("HTTPXML_00_Request.xml"), bytes);
    const TLoadedText loaded = LoadTextFile(QStringLiteral("HTTPXML_00_Request.xml"));
    ASSERT_TRUE(loaded.Latin1);
    ASSERT_EQ(loaded.Text.size(), bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(loaded.Text[i], SystemChar(uchar(bytes[i]))) << "byte " << int(uchar(bytes[i]));
    SaveTextFile(QStringLiteral("HTTPXML_00_Request.xml"), loaded.Text, loaded.Latin1);
    EXPECT_EQ(TestEnv::ReadFile(QStringLiteral("HTTPXML_00_Request.xml")), bytes);
    // The first line of a one-line file by the same rule.
    TestEnv::WriteFile(QStringLiteral("HTTPXML_00_URL.txt"), "http://h/\x80\xe9\r\nnext");
    const TLoadedText line = LoadFirstLine(QStringLiteral("HTTPXML_00_URL.txt"));
    EXPECT_TRUE(line.Latin1);
    EXPECT_EQ(line.Text, QStringLiteral("http://h/") + SystemChar(0x80) + SystemChar(0xe9));
}

TEST(TextFileWindows, TypedCharactersOfThePageAreItsBytesAndOthersUtf8)
{
    ASSERT_TRUE(SingleByteSystemPage());
    const QChar euro = SystemChar(0x80);  // U+20AC in Western Europe's 1252
    const QString typed = QStringLiteral("a") + euro + QStringLiteral("\u4e2d\U0001F600");
    EXPECT_EQ(EncodeText(typed, true), QByteArray("a\x80") + QStringLiteral("\u4e2d\U0001F600").toUtf8());
    // A file that is valid UTF-8 stays UTF-8, and text of a new file is written as UTF-8.
    EXPECT_EQ(DecodeText("caf\xc3\xa9").Text, QStringLiteral("caf\u00e9"));
    EXPECT_FALSE(DecodeText("caf\xc3\xa9").Latin1);
    EXPECT_EQ(EncodeText(typed, false), typed.toUtf8());
    if (GetACP() == 1252) {
        EXPECT_EQ(euro, QChar(0x20AC));
        EXPECT_EQ(DecodeText("\x80\x9f\xe9").Text, QStringLiteral("\u20ac\u0178\u00e9"));
    }
}

TEST(TextFileWindows, PathsWithADriveLetterAndBackslashesNameTheFiles)
{
    TestEnv env;
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("sub folder")));
    const QString path = QDir::toNativeSeparators(env.Path(QStringLiteral("sub folder/HTTPXML_03_URL.txt")));
    ASSERT_EQ(path.mid(1, 2), QStringLiteral(":\\"));
    WriteFileBytes(path, "http://h/\r\n");
    EXPECT_TRUE(RegularFileExists(path));
    EXPECT_EQ(ReadFileBytes(path), QByteArray("http://h/\r\n"));
    EXPECT_EQ(LoadFirstLine(path).Text, QStringLiteral("http://h/"));
    // Failures name the file as it was given.
    const QString missing = QDir::toNativeSeparators(env.Path(QStringLiteral("sub folder/missing.txt")));
    try {
        ReadFileBytes(missing);
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot open file ") + missing);
    }
}

}  // namespace
