#include "cli/LineDiff.h"

#include <QHash>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

// Each distinct line as a number, so the search compares integers.
void Intern(const QList<QByteArray>& lines, qsizetype from, qsizetype to, QHash<QByteArray, int>* ids,
            std::vector<int>* out)
{
    out->reserve(size_t(to - from));
    for (qsizetype i = from; i < to; ++i) {
        auto it = ids->find(lines[i]);
        if (it == ids->end()) it = ids->insert(lines[i], int(ids->size()));
        out->push_back(it.value());
    }
}

// The furthest x reached on diagonal k after one more edit, from the furthest points of the
// round before (indexed (k + d - 1) / 2), staying inside the n by m grid; -1 when none is.
// *fromK tells the diagonal it came from.
int Step(const std::vector<int>& before, int d, int k, int n, int m, int* fromK)
{
    const auto at = [&](int kk) -> int {
        if (kk < -(d - 1) || kk > d - 1) return -1;
        return before[size_t((kk + d - 1) / 2)];
    };
    int best = -1;
    // Down: a line of the new side added, x stays.
    if (const int x = at(k + 1); x >= 0 && x - k <= m) {
        best = x;
        *fromK = k + 1;
    }
    // Right: a line of the old side removed.
    if (const int x = at(k - 1); x >= 0 && x + 1 <= n && x + 1 > best) {
        best = x + 1;
        *fromK = k - 1;
    }
    return best;
}

// Myers' greedy search with its rounds kept for the walk back. False when a bound is passed.
bool Search(const std::vector<int>& a, const std::vector<int>& b, int editBound, qint64 workBound,
            std::vector<TDiffKind>* script)
{
    const int n = int(a.size());
    const int m = int(b.size());
    std::vector<std::vector<int>> rounds;
    qint64 work = 0;
    int found = -1;
    for (int d = 0; d <= editBound && found < 0; ++d) {
        std::vector<int> round(size_t(d + 1), -1);
        for (int i = 0; i <= d; ++i) {
            const int k = -d + 2 * i;
            int fromK = 0;
            int x = d == 0 ? 0 : Step(rounds.back(), d, k, n, m, &fromK);
            if (x < 0) continue;
            int y = x - k;
            if (y < 0 || y > m) continue;
            while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) {
                ++x;
                ++y;
                ++work;
            }
            work += 1;
            round[size_t(i)] = x;
            if (x == n && y == m) found = d;
        }
        rounds.push_back(std::move(round));
        if (work > workBound) return false;
    }
    if (found < 0) return false;

    // Walk back from the end, collecting the script in reverse.
    int x = n;
    int y = m;
    std::vector<TDiffKind> reversed;
    for (int d = found; d > 0; --d) {
        const int k = x - y;
        int fromK = 0;
        Step(rounds[size_t(d - 1)], d, k, n, m, &fromK);
        const int px = rounds[size_t(d - 1)][size_t((fromK + d - 1) / 2)];
        const int py = px - fromK;
        const int startX = fromK == k + 1 ? px : px + 1;
        for (; x > startX; --x, --y) reversed.push_back(TDiffKind::Same);
        reversed.push_back(fromK == k + 1 ? TDiffKind::Added : TDiffKind::Removed);
        x = px;
        y = py;
    }
    for (; x > 0; --x) reversed.push_back(TDiffKind::Same);
    script->assign(reversed.rbegin(), reversed.rend());
    return true;
}

QByteArray Range(qsizetype start, qsizetype length)
{
    // One line is written without its length, an empty range by the line before it.
    if (length == 1) return QByteArray::number(start + 1);
    return QByteArray::number(length == 0 ? start : start + 1) + ',' + QByteArray::number(length);
}

}  // namespace

QList<TDiffStep> DiffLines(const QList<QByteArray>& oldLines, const QList<QByteArray>& newLines,
                           int editBound, qint64 workBound)
{
    // The common head and tail cost nothing to find and are usually most of a reply.
    qsizetype head = 0;
    const qsizetype shorter = std::min(oldLines.size(), newLines.size());
    while (head < shorter && oldLines[head] == newLines[head]) ++head;
    qsizetype tail = 0;
    while (tail < shorter - head &&
           oldLines[oldLines.size() - 1 - tail] == newLines[newLines.size() - 1 - tail])
        ++tail;
    const qsizetype oldEnd = oldLines.size() - tail;
    const qsizetype newEnd = newLines.size() - tail;

    std::vector<TDiffKind> middle;
    QHash<QByteArray, int> ids;
    std::vector<int> a;
    std::vector<int> b;
    // Lines beyond the reach of int, or lengths further apart than the edits allowed, go straight
    // to the one-block answer.
    const qsizetype oldMiddle = oldEnd - head;
    const qsizetype newMiddle = newEnd - head;
    const bool searchable =
        oldMiddle < INT_MAX / 2 && newMiddle < INT_MAX / 2 && std::abs(oldMiddle - newMiddle) <= editBound;
    if (searchable) {
        Intern(oldLines, head, oldEnd, &ids, &a);
        Intern(newLines, head, newEnd, &ids, &b);
    }
    if (!searchable || !Search(a, b, editBound, workBound, &middle)) {
        middle.assign(size_t(oldEnd - head), TDiffKind::Removed);
        middle.insert(middle.end(), size_t(newEnd - head), TDiffKind::Added);
    }

    QList<TDiffStep> steps;
    steps.reserve(head + qsizetype(middle.size()) + tail);
    qsizetype oldAt = 0;
    qsizetype newAt = 0;
    const auto add = [&](TDiffKind kind) {
        steps.append({kind, oldAt, newAt});
        if (kind != TDiffKind::Added) ++oldAt;
        if (kind != TDiffKind::Removed) ++newAt;
    };
    for (qsizetype i = 0; i < head; ++i) add(TDiffKind::Same);
    for (const TDiffKind kind : middle) add(kind);
    for (qsizetype i = 0; i < tail; ++i) add(TDiffKind::Same);
    return steps;
}

QByteArray UnifiedDiff(const QList<QByteArray>& oldLines, const QList<QByteArray>& newLines,
                       const QByteArray& oldName, const QByteArray& newName, int context)
{
    const QList<TDiffStep> steps = DiffLines(oldLines, newLines);
    QByteArray out;
    const qsizetype count = steps.size();
    qsizetype i = 0;
    while (i < count) {
        while (i < count && steps[i].Kind == TDiffKind::Same) ++i;
        if (i == count) break;
        // A hunk runs from context lines before its first change to context lines after its last,
        // taking in every change closer than twice the context to the one before.
        const qsizetype begin = std::max<qsizetype>(0, i - context);
        qsizetype last = i;
        for (qsizetype j = i + 1; j < count && j <= last + 2 * context + 1; ++j)
            if (steps[j].Kind != TDiffKind::Same) last = j;
        const qsizetype end = std::min(count, last + context + 1);
        qsizetype oldLength = 0;
        qsizetype newLength = 0;
        for (qsizetype j = begin; j < end; ++j) {
            if (steps[j].Kind != TDiffKind::Added) ++oldLength;
            if (steps[j].Kind != TDiffKind::Removed) ++newLength;
        }
        if (out.isEmpty()) out += "--- " + oldName + "\n+++ " + newName + '\n';
        out +=
            "@@ -" + Range(steps[begin].Old, oldLength) + " +" + Range(steps[begin].New, newLength) + " @@\n";
        for (qsizetype j = begin; j < end; ++j) {
            const TDiffStep& s = steps[j];
            switch (s.Kind) {
            case TDiffKind::Same:
                out += ' ' + oldLines[s.Old] + '\n';
                break;
            case TDiffKind::Removed:
                out += '-' + oldLines[s.Old] + '\n';
                break;
            case TDiffKind::Added:
                out += '+' + newLines[s.New] + '\n';
                break;
            }
        }
        i = end;
    }
    return out;
}
