#include "slots/ResponseText.h"
#include "platform/core/TextFile.h"
#include "tests/support/core/QtPrinters.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <random>

namespace {

// What the editor shows of a reply by the plain route: load, decode, strip the decoded lines.
struct TShown {
    QString Text;
    bool Latin1 = false;
    bool Removed = false;
};

TShown ShownByTheTextRoute(const QByteArray& bytes)
{
    const TLoadedText loaded = DecodeText(NormalizeTextBytes(bytes));
    TShown shown;
    shown.Text = StripBlankLines(loaded.Text, &shown.Removed);
    shown.Latin1 = loaded.Latin1;
    return shown;
}

QString JoinedPieces(const QByteArray& bytes, qsizetype pieceBytes, bool* latin1, bool* removed,
                     qsizetype lineBytes = TResponsePieces::KLineBytes)
{
    TResponsePieces pieces(bytes);
    QString joined;
    QString piece;
    while (pieces.Next(&piece, pieceBytes, lineBytes)) {
        // A part of a long line holds at most lineBytes of the reply.
        if (!piece.endsWith(u'\n')) {
            EXPECT_LE(pieces.Latin1() ? piece.toLatin1().size() : piece.toUtf8().size(), lineBytes);
        }
        joined += piece;
    }
    *latin1 = pieces.Latin1();
    *removed = pieces.Removed();
    return joined;
}

// Both byte routes against the text route: the stripped bytes decode to the shown text, and the
// editor's pieces join to it with LF breaks, whatever the piece size.
void ExpectBothRoutesAgree(const QByteArray& bytes, qsizetype pieceBytes)
{
    SCOPED_TRACE(bytes.toHex().toStdString() + " pieces of " + std::to_string(pieceBytes));
    const TShown expected = ShownByTheTextRoute(bytes);

    bool removed = !expected.Removed;
    const TLoadedText decoded = DecodeText(StripBlankLineBytes(bytes, "\r\n", &removed));
    EXPECT_EQ(decoded.Text, expected.Text);
    EXPECT_EQ(decoded.Latin1, expected.Latin1);
    EXPECT_EQ(removed, expected.Removed);

    // Long lines in parts as small as one character, and as the editor takes them.
    for (qsizetype lineBytes : {qsizetype(4), qsizetype(5), qsizetype(9), TResponsePieces::KLineBytes}) {
        SCOPED_TRACE("parts of " + std::to_string(lineBytes));
        bool latin1 = !expected.Latin1;
        removed = !expected.Removed;
        EXPECT_EQ(JoinedPieces(bytes, pieceBytes, &latin1, &removed, lineBytes),
                  QString(expected.Text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        EXPECT_EQ(latin1, expected.Latin1);
        EXPECT_EQ(removed, expected.Removed);
    }
}

TEST(ResponseText, StripBlankLinesKeepsTheOthersUntrimmedWithCrLf)
{
    const struct {
        QString in;
        QString out;
        bool removed;
    } cases[] = {
        {QStringLiteral("<r>\n  \n<v>1</v>\r\n\t\r\n</r>"), QStringLiteral("<r>\r\n<v>1</v>\r\n</r>\r\n"),
         true},
        {QStringLiteral("  a \rb"), QStringLiteral("  a \r\nb\r\n"), false},
        {QStringLiteral("a\r\n"), QStringLiteral("a\r\n"), false},
        {QStringLiteral("a\r\n\r\n"), QStringLiteral("a\r\n"), true},
        {QStringLiteral("\x1f\x01 \n\xa0"), QStringLiteral("\xa0\r\n"), true},
        {QString(), QString(), false},
    };
    for (const auto& c : cases) {
        bool removed = !c.removed;
        EXPECT_EQ(StripBlankLines(c.in, &removed), c.out) << c.in.toStdString();
        EXPECT_EQ(removed, c.removed) << c.in.toStdString();
    }
}

TEST(ResponseText, ByteRoutesAgreeWithTheTextRouteOnEdgeCases)
{
    const QByteArray cases[] = {
        "",
        " \t\r\n\r\n",
        "a\rb\r\nc\nd",
        "a\r",
        "a\r\r\n\n\rb",
        QByteArray("<a/>\r\n\0\r\n  \r\nrest", 17),
        QByteArray("\0<a/>", 5),
        "\xEF\xBB\xBF\r\n  \r\n<a/>",
        "<a/>\n\xEF\xBB\xBF\n",
        "caf\xC3\xA9\r\n \r\n\xE2\x82\xAC\r\n",
        "caf\xE9\r\n \r\n\xA0\r\n",
        "\xC3\n\n\xA9",
        "\xED\xA0\x80\n",
        "\xF4\x90\x80\x80\n \n",
        "\x7F\n\x1F\n",
    };
    for (const QByteArray& bytes : cases)
        for (qsizetype pieceBytes : {1, 2, 3, 7, 1 << 20}) ExpectBothRoutesAgree(bytes, pieceBytes);
}

// A reply of one long line comes in parts cut after a '>' or a blank where one is near the end
// of the part.
TEST(ResponseText, ALongLineIsCutAfterATagOrABlank)
{
    const QByteArray reply = QByteArray("<item>abc</item>").repeated(1000) + "\r\n";
    TResponsePieces pieces(reply);
    QString piece;
    QStringList parts;
    while (pieces.Next(&piece)) parts << piece;
    ASSERT_EQ(parts.size(), 4);  // 16,002 bytes in parts of at most 4,096
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(parts[i].endsWith(u'>')) << parts[i].right(20).toStdString();
        EXPECT_EQ(parts[i].size(), 4096 - 4096 % 16);
    }
    EXPECT_EQ(parts.join(QString()), QString::fromLatin1(reply.chopped(2)) + u'\n');
}

// The start of a longer reply, as the editor shows it when the whole does not fit: a character
// that the end cuts is left out instead of making the rest read one byte per character, and a
// line that the end cuts ends without a break.
TEST(ResponseText, TheStartOfAReplyKeepsItsEncodingAndAnOpenLastLine)
{
    const struct {
        const char* Name;
        QByteArray Bytes;
        QString Shown;
        bool Latin1;
    } cases[] = {
        {"cut at a break", "<a/>\r\n<b/>\r\n", QStringLiteral("<a/>\n<b/>\n"), false},
        {"cut inside a line", "<a/>\r\n<b", QStringLiteral("<a/>\n<b"), false},
        {"cut inside a blank line", "<a/>\r\n  ", QStringLiteral("<a/>\n"), false},
        {"cut after a lone CR", "<a/>\r", QStringLiteral("<a/>\n"), false},
        {"cut inside a character", "<a>\xc3\xa9\xe2\x82", QStringLiteral("<a>\u00e9"), false},
        {"cut inside a four-byte character", "\xf0\x9d\x84\x9e\xf0\x9d\x84", QStringLiteral("\U0001D11E"),
         false},
        {"cut inside a long line", "<v>" + QByteArray(10000, 'x'),
         QStringLiteral("<v>") + QString(10000, u'x'), false},
        {"not UTF-8 before the end", "\xe9<a>\xc3", QStringLiteral("\u00e9<a>\u00c3"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TResponsePieces pieces(c.Bytes, true);
        QString joined;
        QString piece;
        while (pieces.Next(&piece)) joined += piece;
        EXPECT_EQ(joined, c.Shown);
        EXPECT_EQ(pieces.Latin1(), c.Latin1);
    }
}

TEST(ResponseText, ByteRoutesAgreeWithTheTextRouteOnGeneratedReplies)
{
    // Pieces from which replies are drawn: text, blanks, every kind of break, a zero byte, UTF-8
    // of every length, a byte order mark, and sequences that are not UTF-8.
    const QByteArray tokens[] = {
        "<v>",
        "x",
        " ",
        "\t",
        "\r",
        "\n",
        "\r\n",
        QByteArray("\0", 1),
        "\x1F",
        "\x7F",
        "\xC3\xA9",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xEF\xBB\xBF",
        // not UTF-8 from here on
        "\xA0",
        "\xC3",
        "\xE2\x82",
        "\xED\xA0\x80",
        "\xC0\x80",
        "\xF4\x90\x80\x80",
        "\xFF",
    };
    const int tokenCount = int(std::size(tokens));
    std::mt19937 random(20261222);
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes;
        const int length = std::uniform_int_distribution<int>(0, 40)(random);
        // Most replies stay valid UTF-8 without zero bytes, so that both decodings are exercised.
        const int drawFrom = round % 3 == 0 ? tokenCount : 14;
        for (int i = 0; i < length; ++i) {
            const int t = std::uniform_int_distribution<int>(0, drawFrom - 1)(random);
            if (t == 7 && round % 3 != 0) continue;
            bytes += tokens[t];
        }
        ExpectBothRoutesAgree(bytes, std::uniform_int_distribution<int>(1, 24)(random));
        if (HasFailure()) return;
    }
}

}  // namespace
