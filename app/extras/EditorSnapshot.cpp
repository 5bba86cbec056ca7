/*
 * Copies an editor's document into a shared text that no longer changes, one time slice after
 * another, and maps positions between the two. Request starts at position 0; Slice goes on from
 * FNext and queues itself on the event loop until the end, where the part becomes FCurrent and
 * goes out with Ready. An edit drops the finished copy and sends one under way back to 0, so a
 * copy does not mix two states of the text. FNext is also the state: -1 means idle.
 */
#include "app/extras/EditorSnapshot.h"

#include "platform/Controls.h"
#include "platform/DocumentText.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace {

constexpr int KChunkChars = 256 * 1024;
constexpr qint64 KSliceNs = 4'000'000;  // longest copying in one turn of the event loop

}  // namespace

qsizetype TTextCopy::ToDocument(qsizetype at) const
{
    // Adds one for each left-out break at or before at. With "abc" and "def" as parts of one line,
    // Joins is {3}: 'c' at 2 stays 2, 'd' at 3 becomes 4.
    return at + (std::upper_bound(Joins.begin(), Joins.end(), at) - Joins.begin());
}

qsizetype TTextCopy::FromDocument(qsizetype pos) const
{
    // The j-th join (from 0) stands for the document's break at Joins[j] + j.
    qsizetype left = 0;
    for (qsizetype lo = 0, hi = qsizetype(Joins.size()); lo < hi;) {
        const qsizetype mid = (lo + hi) / 2;
        // Counts by halving the breaks that lie wholly before pos. With Joins {3} the break is at
        // document position 3, so its two sides, 3 and 4, both give 3.
        if (Joins[size_t(mid)] + mid < pos) {
            left = mid + 1;
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return pos - left;
}

TEditorSnapshot* TEditorSnapshot::Of(TMemo* memo)
{
    if (auto* s = memo->findChild<TEditorSnapshot*>(QString(), Qt::FindDirectChildrenOnly)) return s;
    return new TEditorSnapshot(memo);
}

TEditorSnapshot::TEditorSnapshot(TMemo* memo) : QObject(memo), FMemo(memo)
{
    connect(memo->document(), &QTextDocument::contentsChange, this, &TEditorSnapshot::Invalidate);
    connect(memo, &TMemo::LoadEnded, this, [this] {
        if (FNext >= 0) Slice();
    });
}

void TEditorSnapshot::Invalidate()
{
    FCurrent.reset();
    // A copy under way starts again from the beginning.
    if (FNext >= 0) {
        FPart = TTextCopy();
        FNext = 0;
    }
}

void TEditorSnapshot::Request()
{
    if (FCurrent) {
        QTimer::singleShot(0, this, [this] {
            if (FCurrent) emit Ready(FCurrent);
        });
        return;
    }
    if (FNext >= 0) return;
    FNext = 0;
    FPart = TTextCopy();
    Slice();
}

void TEditorSnapshot::Slice()
{
    FSliceQueued = false;
    if (FNext < 0 || FMemo->Loading()) return;  // LoadEnded resumes
    QTextDocument* doc = FMemo->document();
    const int end = doc->characterCount() - 1;  // without the document's final separator
    if (FNext == 0) FPart.Text.reserve(end);
    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(doc);
    while (FNext < end) {
        const int to = std::min(end, FNext + KChunkChars);
        cursor.setPosition(FNext);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        QString chunk = cursor.selectedText();
        // The breaks before blocks that continue a line, at their offsets in the chunk.
        std::vector<int> joins;
        for (QTextBlock b = doc->findBlock(FNext).next(); b.isValid() && b.position() - 1 < to; b = b.next())
            if (b.userState() == KBlockContinuesLine && b.position() - 1 >= FNext)
                joins.push_back(b.position() - 1 - FNext);
        for (QChar& ch : chunk)
            if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator) ch = u'\n';
        int kept = 0;
        // Each join cuts the chunk: the text before it goes in, its break is skipped, and Joins
        // takes the length reached so far.
        for (int at : joins) {
            FPart.Text += QStringView(chunk).mid(kept, at - kept);
            FPart.Joins.push_back(FPart.Text.size());
            kept = at + 1;
        }
        FPart.Text += QStringView(chunk).mid(kept);
        FNext = to;
        // The clock is read after a chunk is in, so a turn always gets further, however slow the
        // copying.
        if (clock.nsecsElapsed() > KSliceNs && FNext < end) {
            if (!FSliceQueued) {
                FSliceQueued = true;
                QTimer::singleShot(0, this, &TEditorSnapshot::Slice);
            }
            return;
        }
    }
    FNext = -1;
    FCurrent = std::make_shared<const TTextCopy>(std::move(FPart));
    FPart = TTextCopy();
    emit Ready(FCurrent);
}
