/*
 * Copies an editor's document into one shared string, chunk by chunk, giving the event loop a turn
 * when a slice runs over its time. Request starts at position 0; Slice queues itself again until
 * the end is reached, then publishes the text through Ready. FNext carries the progress between
 * turns, and an edit sets it back through Invalidate.
 */
#include "app/EditorSnapshot.h"

#include "platform/Controls.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace {

constexpr int KChunkChars = 256 * 1024;
constexpr qint64 KSliceNs = 4'000'000; // longest copying in one turn of the event loop

} // namespace

TEditorSnapshot* TEditorSnapshot::Of(TMemo* memo) {
    if (auto* s = memo->findChild<TEditorSnapshot*>(QString(), Qt::FindDirectChildrenOnly)) return s;
    return new TEditorSnapshot(memo);
}

TEditorSnapshot::TEditorSnapshot(TMemo* memo) : QObject(memo), FMemo(memo) {
    connect(memo->document(), &QTextDocument::contentsChange, this, &TEditorSnapshot::Invalidate);
    connect(memo, &TMemo::LoadEnded, this, [this] {
        if (FNext >= 0) Slice();
    });
}

void TEditorSnapshot::Invalidate() {
    // Drops only this object's reference; a reader that holds the old copy keeps it.
    FCurrent.reset();
    // A copy under way starts again from the beginning.
    if (FNext >= 0) {
        FPart.clear();
        FNext = 0;
    }
}

void TEditorSnapshot::Request() {
    if (FCurrent) {
        QTimer::singleShot(0, this, [this] {
            if (FCurrent) emit Ready(FCurrent);
        });
        return;
    }
    if (FNext >= 0) return;
    FNext = 0;
    FPart.clear();
    // A short text is finished inside this call, so Ready can be emitted before Request returns.
    Slice();
}

void TEditorSnapshot::Slice() {
    FSliceQueued = false;
    if (FNext < 0 || FMemo->Loading()) return; // LoadEnded resumes
    QTextDocument* doc = FMemo->document();
    const int end = doc->characterCount() - 1; // without the document's final separator
    if (FNext == 0) FPart.reserve(end);
    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(doc);
    while (FNext < end) {
        // A text of 600,000 characters is cut at 262,144 and 524,288. The clock is read after each
        // chunk, so a slice copies at least one before it yields.
        const int to = std::min(end, FNext + KChunkChars);
        cursor.setPosition(FNext);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        QString chunk = cursor.selectedText();
        for (QChar& ch : chunk)
            if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator) ch = u'\n';
        FPart += chunk;
        FNext = to;
        if (clock.nsecsElapsed() > KSliceNs && FNext < end) {
            if (!FSliceQueued) {
                FSliceQueued = true;
                QTimer::singleShot(0, this, &TEditorSnapshot::Slice);
            }
            return;
        }
    }
    // Reset before the signal, so a Request made from a Ready handler finds the finished copy.
    FNext = -1;
    FCurrent = std::make_shared<const QString>(std::move(FPart));
    FPart = QString();
    emit Ready(FCurrent);
}
