#pragma once
// Line diffs for wynpost --check: Myers' shortest edit script on whole lines, and its unified
// form. Lines compare as bytes. The cost is bounded, so a huge or wholly different reply still
// gets an answer at once: past KDiffEditBound edits or KDiffWorkBound line comparisons in the
// part between the common head and tail, that part is given as one block removed and one added
// (still a correct diff, only not the shortest).
#include <QByteArray>
#include <QList>

constexpr int KDiffEditBound = 1000;
constexpr qint64 KDiffWorkBound = 50'000'000;

enum class TDiffKind { Same, Removed, Added };

// One line of the script. Old and New are the positions in the two lists at this step: the line's
// own index for the side it comes from, the count of that side's lines passed for the other.
struct TDiffStep {
    TDiffKind Kind = TDiffKind::Same;
    qsizetype Old = 0;
    qsizetype New = 0;
    bool operator==(const TDiffStep&) const = default;
};

// Walks from the old lines to the new ones: every line of both appears once, in order.
QList<TDiffStep> DiffLines(const QList<QByteArray>& oldLines, const QList<QByteArray>& newLines,
                           int editBound = KDiffEditBound, qint64 workBound = KDiffWorkBound);

// The unified diff ("--- oldName", "+++ newName", "@@ -a,b +c,d @@" hunks with context lines
// around each change), each line ended by LF; empty when the lists are equal.
QByteArray UnifiedDiff(const QList<QByteArray>& oldLines, const QList<QByteArray>& newLines,
                       const QByteArray& oldName, const QByteArray& newName, int context = 3);
