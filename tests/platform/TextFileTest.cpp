/*
 * Covers the path of text between file and editor: bytes are normalized and decoded on load, and
 * encoded again on save. The Latin1 flag found by the load must be handed to the save, or the file
 * would change its encoding. File errors and the extraction of a first line are checked as well.
 */
#include "platform/Exception.h"
#include "platform/TextFile.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

struct NormalizeCase {
    QByteArray in;
    QByteArray out;
};

TEST(TextFile, NormalizesLineBreaksAndCutsAtZeroByte)
{
    // CR LF counts as one break but LF CR as two, so \r\r\n\n splits into CR, CR LF and LF and
    // gives three. Inputs with a zero byte need an explicit length, since a plain literal would
    // end there.
    const NormalizeCase cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\rb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\n\rb", "a\r\n\r\nb"},
        {"\r\r\n\n", "\r\n\r\n\r\n"},
        {QByteArray("ab\0cd\nef", 8), "ab"},
        {QByteArray("\0x", 2), ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NormalizeTextBytes(c.in), c.out) << c.in.toHex().constData();
}

TEST(TextFile, Latin1BytesSurviveLoadAndSaveUnchanged)
{
    TestEnv env;
    // The byte e9 followed by a space is not valid UTF-8, which makes the load choose Latin1. The
    // break is already CR LF, so normalizing leaves it alone.
    const QByteArray bytes("caf\xe9 \xff\r\nna\xefve");
    TestEnv::WriteFile(env.Path("t.txt"), bytes);
    const TLoadedText loaded = LoadTextFile(env.Path("t.txt"));
    EXPECT_TRUE(loaded.Latin1);
    SaveTextFile(env.Path("u.txt"), loaded.Text, loaded.Latin1);
    EXPECT_EQ(TestEnv::ReadFile(env.Path("u.txt")), bytes);
}

TEST(TextFile, Utf8IsDecodedAndWrittenBackAsUtf8)
{
    TestEnv env;
    const QByteArray bytes = QStringLiteral("gr\u00fc\u00dfe \u20ac").toUtf8();
    TestEnv::WriteFile(env.Path("t.txt"), bytes);
    const TLoadedText loaded = LoadTextFile(env.Path("t.txt"));
    EXPECT_FALSE(loaded.Latin1);
    EXPECT_EQ(loaded.Text, QStringLiteral("gr\u00fc\u00dfe \u20ac"));
    SaveTextFile(env.Path("t.txt"), loaded.Text, loaded.Latin1);
    EXPECT_EQ(TestEnv::ReadFile(env.Path("t.txt")), bytes);
}

TEST(TextFile, TypedCharactersBeyondOneByteKeepTheOtherBytesOfALatin1File)
{
    // U+00E9 fits one byte and stays e9; U+20AC does not, so it becomes its three UTF-8 bytes.
    EXPECT_EQ(EncodeText(QStringLiteral("\u00e9\u20ac"), true), QByteArray("\xe9\xe2\x82\xac"));
}

TEST(TextFile, FailuresNameTheFile)
{
    TestEnv env;
    try {
        LoadTextFile(QStringLiteral("missing.txt"));
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot open file missing.txt"));
    }
    // A directory of that name makes opening the path for writing fail.
    QDir().mkdir(QStringLiteral("adir"));
    try {
        SaveTextFile(QStringLiteral("adir"), QStringLiteral("x"), false);
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot create file adir"));
    }
}

TEST(TextFile, FirstLineEndsAtAnyBreakAndIsCutAt4096)
{
    EXPECT_EQ(FirstLine(QStringLiteral("a\r\nb")), QStringLiteral("a"));
    EXPECT_EQ(FirstLine(QStringLiteral("a\nb")), QStringLiteral("a"));
    EXPECT_EQ(FirstLine(QStringLiteral("a\rb")), QStringLiteral("a"));
    EXPECT_EQ(FirstLine(QString(5000, u'x')).size(), 4096);
    EXPECT_EQ(FirstLine(QString()), QString());
}

}  // namespace
