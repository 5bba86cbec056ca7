#include "cli/ReplyCheck.h"

#include <gtest/gtest.h>

namespace {

QList<QRegularExpression> Patterns(const QStringList& texts)
{
    QList<QRegularExpression> patterns;
    for (const QString& text : texts) patterns << QRegularExpression(text);
    return patterns;
}

TEST(ReplyCheck, LinesAreComparedAsTheWindowShowsThem)
{
    const struct {
        const char* Name;
        QByteArray Bytes;
        QStringList Ignore;
        QList<QByteArray> Lines;
    } cases[] = {
        {"BlankLinesGoAndEveryBreakCounts",
         "<r>\r\n \t\r\n<a/>\r<b/>\n\n</r>",
         {},
         {"<r>", "<a/>", "<b/>", "</r>"}},
        {"NoFinalBreak", "<r/>", {}, {"<r/>"}},
        {"Empty", "", {}, {}},
        {"TheTextEndsAtAZeroByte", QByteArray("a\nb\0c\nd", 7), {}, {"a", "b"}},
        {"TrailingBlanksStay", "x  \r\n", {}, {"x  "}},
        {"IgnoredLinesGoFromAnywhereInTheLine",
         "<r>\n<t>12:00:01</t>\n<id>7f3a</id>\n</r>\n",
         {QStringLiteral("<t>"), QStringLiteral("^<id>[0-9a-f]+</id>$")},
         {"<r>", "</r>"}},
        // The pattern sees characters: é is one, in UTF-8 and in a reply that is not UTF-8.
        {"UTF8Characters", "caf\xc3\xa9\ncafe\n", {QStringLiteral("^caf.$")}, {}},
        {"Latin1Characters", "caf\xe9\ncafe\xff\n", {QStringLiteral("^caf\u00e9$")}, {"cafe\xff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ComparedLines(c.Bytes, Patterns(c.Ignore)), c.Lines);
    }
}

TEST(ReplyCheck, AReplyMatchesItsSavedFormAndADifferenceIsADiff)
{
    // The window saves the response with CR LF and without blank lines; the server sent LF.
    const QByteArray saved = "<r>\r\n<t>11:00:00</t>\r\n<v>1</v>\r\n</r>\r\n";
    const QByteArray same = "<r>\n\n<t>11:00:00</t>\n<v>1</v>\n</r>";
    const QByteArray later = "<r>\n<t>12:30:00</t>\n<v>1</v>\n</r>";
    const QByteArray changed = "<r>\n<t>12:30:00</t>\n<v>2</v>\n</r>";
    const QList<QRegularExpression> none;
    const QList<QRegularExpression> time = Patterns({QStringLiteral("<t>")});
    EXPECT_EQ(CheckReply(same, saved, none, "saved", "reply"), QByteArray());
    EXPECT_EQ(CheckReply(later, saved, time, "saved", "reply"), QByteArray());
    EXPECT_EQ(CheckReply(later, saved, none, "saved", "reply").toStdString(),
              "--- saved\n+++ reply\n@@ -1,4 +1,4 @@\n <r>\n-<t>11:00:00</t>\n+<t>12:30:00</t>\n <v>1</v>\n "
              "</r>\n");
    EXPECT_EQ(CheckReply(changed, saved, time, "saved", "reply").toStdString(),
              "--- saved\n+++ reply\n@@ -1,3 +1,3 @@\n <r>\n-<v>1</v>\n+<v>2</v>\n </r>\n");
}

}  // namespace
