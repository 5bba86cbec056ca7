// Line diffs of any two texts. The script walks every line of both sides once, in order, pairing
// only equal lines; when the search finishes within its bounds it is a shortest one; the unified
// diff is empty exactly when the sides are equal and, applied to the old lines, gives the new ones.
#include "cli/LineDiff.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

namespace {

// The line of a failed check goes to standard error before the abort, to tell findings apart.
void Check(bool condition, int line = __builtin_LINE())
{
    if (condition) return;
    std::fprintf(stderr, "check at line %d failed\n", line);
    std::abort();
}

// The input's bytes cut at each LF; no line at all for no bytes.
QList<QByteArray> Lines(FuzzedDataProvider& input)
{
    const std::string bytes = input.ConsumeRandomLengthString(4096);
    if (bytes.empty()) return {};
    return QByteArray(bytes.data(), qsizetype(bytes.size())).split('\n');
}

qsizetype LongestCommon(const QList<QByteArray>& a, const QList<QByteArray>& b)
{
    std::vector<qsizetype> row(size_t(b.size() + 1), 0), next(row.size(), 0);
    for (qsizetype i = a.size() - 1; i >= 0; --i) {
        for (qsizetype j = b.size() - 1; j >= 0; --j)
            next[size_t(j)] =
                a[i] == b[j] ? row[size_t(j + 1)] + 1 : std::max(row[size_t(j)], next[size_t(j + 1)]);
        std::swap(row, next);
    }
    return row[0];
}

qsizetype Number(const QByteArray& text, qsizetype* at)
{
    qsizetype v = 0;
    Check(*at < text.size() && text[*at] >= '0' && text[*at] <= '9');
    while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') v = v * 10 + (text[(*at)++] - '0');
    return v;
}

// "-a,b" or "-a": start and length as the hunk header gives them.
void Range(const QByteArray& text, qsizetype* at, qsizetype* start, qsizetype* length)
{
    *start = Number(text, at);
    *length = 1;
    if (*at < text.size() && text[*at] == ',') {
        ++*at;
        *length = Number(text, at);
    }
}

QList<QByteArray> Apply(const QList<QByteArray>& old, const QByteArray& diff)
{
    QList<QByteArray> lines = diff.split('\n');
    Check(lines.takeLast().isEmpty());  // every line ends with LF
    Check(lines.size() >= 2 && lines[0] == "--- old" && lines[1] == "+++ new");
    QList<QByteArray> out;
    qsizetype oldAt = 0;
    qsizetype i = 2;
    while (i < lines.size()) {
        const QByteArray& head = lines[i++];
        Check(head.startsWith("@@ -") && head.endsWith(" @@"));
        qsizetype at = 4, oldStart, oldLength, newStart, newLength;
        Range(head, &at, &oldStart, &oldLength);
        Check(head.mid(at, 2) == " +");
        at += 2;
        Range(head, &at, &newStart, &newLength);
        Check(at == head.size() - 3);
        // An empty range names the line before it.
        const qsizetype first = oldLength == 0 ? oldStart : oldStart - 1;
        Check(first >= oldAt && first <= old.size());
        while (oldAt < first) out << old[oldAt++];
        Check((newLength == 0 ? newStart : newStart - 1) == out.size());
        qsizetype seenOld = 0, seenNew = 0;
        while (i < lines.size() && !lines[i].startsWith("@@ ")) {
            const QByteArray& l = lines[i++];
            Check(!l.isEmpty());
            const QByteArray body = l.mid(1);
            if (l[0] == ' ' || l[0] == '-') {
                Check(oldAt < old.size() && old[oldAt] == body);
                ++oldAt;
                ++seenOld;
            }
            if (l[0] == ' ' || l[0] == '+') {
                out << body;
                ++seenNew;
            }
            Check(l[0] == ' ' || l[0] == '-' || l[0] == '+');
        }
        Check(seenOld == oldLength && seenNew == newLength);
    }
    while (oldAt < old.size()) out << old[oldAt++];
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int editBound = input.ConsumeIntegralInRange(0, 64);
    const qint64 workBound = input.ConsumeIntegralInRange<qint64>(0, 100000);
    const QList<QByteArray> a = Lines(input);
    const QList<QByteArray> b = Lines(input);

    for (const bool bounded : {true, false}) {
        const QList<TDiffStep> steps = bounded ? DiffLines(a, b, editBound, workBound) : DiffLines(a, b);
        qsizetype oldAt = 0, newAt = 0, edits = 0;
        for (const TDiffStep& s : steps) {
            Check(s.Old == oldAt && s.New == newAt);
            if (s.Kind == TDiffKind::Same)
                Check(oldAt < a.size() && newAt < b.size() && a[oldAt] == b[newAt]);
            if (s.Kind != TDiffKind::Added) ++oldAt;
            if (s.Kind != TDiffKind::Removed) ++newAt;
            if (s.Kind != TDiffKind::Same) ++edits;
        }
        Check(oldAt == a.size() && newAt == b.size());
        // Small inputs stay well inside the default bounds: the script is a shortest one.
        if (!bounded && a.size() + b.size() <= 400)
            Check(edits == a.size() + b.size() - 2 * LongestCommon(a, b));
    }

    const QByteArray diff = UnifiedDiff(a, b, "old", "new", input.ConsumeIntegralInRange(0, 5));
    Check(diff.isEmpty() == (a == b));
    if (!diff.isEmpty()) Check(Apply(a, diff) == b);
    return 0;
}
