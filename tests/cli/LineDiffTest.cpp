#include "cli/LineDiff.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

QList<QByteArray> L(const char* text)
{
    QList<QByteArray> lines = QByteArray(text).split('\n');
    if (lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The length of the longest common subsequence, by the textbook table.
qsizetype Lcs(const QList<QByteArray>& a, const QList<QByteArray>& b)
{
    std::vector<std::vector<qsizetype>> t(size_t(a.size() + 1), std::vector<qsizetype>(size_t(b.size() + 1)));
    for (qsizetype i = a.size() - 1; i >= 0; --i)
        for (qsizetype j = b.size() - 1; j >= 0; --j)
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    return t[0][0];
}

// Replays the script: it must give back both sides whole and in order.
void ExpectScriptRebuilds(const QList<TDiffStep>& steps, const QList<QByteArray>& a,
                          const QList<QByteArray>& b)
{
    QList<QByteArray> fromOld;
    QList<QByteArray> fromNew;
    qsizetype o = 0;
    qsizetype n = 0;
    for (const TDiffStep& s : steps) {
        ASSERT_EQ(s.Old, o);
        ASSERT_EQ(s.New, n);
        if (s.Kind == TDiffKind::Same) {
            ASSERT_EQ(a[o], b[n]);
        }
        if (s.Kind != TDiffKind::Added) fromOld << a[o++];
        if (s.Kind != TDiffKind::Removed) fromNew << b[n++];
    }
    EXPECT_EQ(fromOld, a);
    EXPECT_EQ(fromNew, b);
}

TEST(LineDiff, UnifiedDiffOfKnownCases)
{
    const struct {
        const char* Name;
        const char* Old;
        const char* New;
        const char* Diff;
    } cases[] = {
        {"Equal", "a\nb\n", "a\nb\n", ""},
        {"BothEmpty", "", "", ""},
        {"OneLineChanged", "a\nb\nc\n", "a\nB\nc\n", "--- old\n+++ new\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
        {"FromNothing", "", "x\ny\n", "--- old\n+++ new\n@@ -0,0 +1,2 @@\n+x\n+y\n"},
        {"ToNothing", "x\n", "", "--- old\n+++ new\n@@ -1 +0,0 @@\n-x\n"},
        {"AddedAtTheEndAfterContext", "1\n2\n3\n4\n5\n", "1\n2\n3\n4\n5\n6\n",
         "--- old\n+++ new\n@@ -3,3 +3,4 @@\n 3\n 4\n 5\n+6\n"},
        {"InsertedAfterTheFirstLine", "1\n2\n", "1\nx\n2\n",
         "--- old\n+++ new\n@@ -1,2 +1,3 @@\n 1\n+x\n 2\n"},
        // Changes seven lines apart are two hunks; six apart share one.
        {"TwoHunks", "a\n1\n2\n3\n4\n5\n6\n7\nb\n", "A\n1\n2\n3\n4\n5\n6\n7\nB\n",
         "--- old\n+++ new\n@@ -1,4 +1,4 @@\n-a\n+A\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-b\n+B\n"},
        {"OneHunkAcrossSixLines", "a\n1\n2\n3\n4\n5\n6\nb\n", "A\n1\n2\n3\n4\n5\n6\nB\n",
         "--- old\n+++ new\n@@ -1,8 +1,8 @@\n-a\n+A\n 1\n 2\n 3\n 4\n 5\n 6\n-b\n+B\n"},
        // Bytes compare exactly: letter case, a trailing blank, bytes that are not UTF-8.
        {"BytesExactly", "caf\xe9\nx \n", "caf\xc3\xa9\nx \n",
         "--- old\n+++ new\n@@ -1,2 +1,2 @@\n-caf\xe9\n+caf\xc3\xa9\n x \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(UnifiedDiff(L(c.Old), L(c.New), "old", "new").toStdString(), c.Diff);
    }
}

TEST(LineDiff, TheScriptIsAShortestOneOnRandomLines)
{
    std::mt19937 random(21);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Few distinct lines, so that matches are many and ambiguous.
        std::uniform_int_distribution<int> length(0, 25);
        std::uniform_int_distribution<int> letter(0, 3);
        QList<QByteArray> a;
        QList<QByteArray> b;
        for (int i = length(random); i > 0; --i) a << QByteArray(1, char('a' + letter(random)));
        for (int i = length(random); i > 0; --i) b << QByteArray(1, char('a' + letter(random)));
        const QList<TDiffStep> steps = DiffLines(a, b);
        ExpectScriptRebuilds(steps, a, b);
        const qsizetype same = std::count_if(steps.begin(), steps.end(),
                                             [](const TDiffStep& s) { return s.Kind == TDiffKind::Same; });
        EXPECT_EQ(same, Lcs(a, b));
    }
}

TEST(LineDiff, PastItsBoundsTheMiddleIsOneBlock)
{
    // Ten edits between a common head and tail, searched with room for only four, or for only a
    // few comparisons.
    QList<QByteArray> a{"head"};
    QList<QByteArray> b{"head"};
    for (int i = 0; i < 5; ++i) {
        a << "same"
          << "old" + QByteArray::number(i);
        b << "same"
          << "new" + QByteArray::number(i);
    }
    a << "tail";
    b << "tail";
    const struct {
        const char* Name;
        int Edits;
        qint64 Work;
    } bounds[] = {{"Edits", 4, KDiffWorkBound}, {"Work", KDiffEditBound, 3}};
    for (const auto& bound : bounds) {
        SCOPED_TRACE(bound.Name);
        const QList<TDiffStep> steps = DiffLines(a, b, bound.Edits, bound.Work);
        ExpectScriptRebuilds(steps, a, b);
        // "head" and the first "same" are the common head, "tail" the tail; nine lines between.
        ASSERT_EQ(steps.size(), 2 + 9 + 9 + 1);
        for (int i : {0, 1, 20}) EXPECT_EQ(steps[i].Kind, TDiffKind::Same) << i;
        for (int i = 2; i <= 10; ++i) EXPECT_EQ(steps[i].Kind, TDiffKind::Removed) << i;
        for (int i = 11; i <= 19; ++i) EXPECT_EQ(steps[i].Kind, TDiffKind::Added) << i;
    }
    // With its default bounds the same lists keep their common lines.
    const QList<TDiffStep> steps = DiffLines(a, b);
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
                            [](const TDiffStep& s) { return s.Kind == TDiffKind::Same; }),
              7);
}

TEST(LineDiff, ALargeReplyWithFewChangesKeepsItsContext)
{
    // A hundred thousand lines with two changed far apart: two hunks of three context lines.
    QList<QByteArray> a;
    for (int i = 0; i < 100000; ++i) a << "<v>" + QByteArray::number(i) + "</v>";
    QList<QByteArray> b = a;
    b[10] = "<v>ten</v>";
    b[90000] = "<v>ninety thousand</v>";
    const QByteArray diff = UnifiedDiff(a, b, "old", "new");
    EXPECT_EQ(diff.toStdString(),
              std::string("--- old\n+++ new\n"
                          "@@ -8,7 +8,7 @@\n <v>7</v>\n <v>8</v>\n <v>9</v>\n-<v>10</v>\n+<v>ten</v>\n"
                          " <v>11</v>\n <v>12</v>\n <v>13</v>\n"
                          "@@ -89998,7 +89998,7 @@\n <v>89997</v>\n <v>89998</v>\n <v>89999</v>\n"
                          "-<v>90000</v>\n+<v>ninety thousand</v>\n <v>90001</v>\n <v>90002</v>\n"
                          " <v>90003</v>\n"));
}

}  // namespace
