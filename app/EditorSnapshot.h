#pragma once
// A copy of an editor's text for work off the GUI thread (searching, formatting). The document
// may only be read on the GUI thread, so the copy is taken there in short slices between events;
// one copy serves every reader until the text changes. Position i of the copy is position i of
// the document: line breaks are single "\n" characters, as the document counts them.
#include <QObject>
#include <QString>

#include <memory>

class TMemo;

using TSnapshotText = std::shared_ptr<const QString>;

class TEditorSnapshot : public QObject {
    Q_OBJECT
public:
    // The snapshot keeper of the editor, made on first use.
    static TEditorSnapshot* Of(TMemo* memo);

    // The copy of the text as it stands; null while none is current.
    TSnapshotText Current() const { return FCurrent; }
    // Starts taking a copy unless one is current or under way; Ready follows (at once, from the
    // event loop, when one is current). An editor still filling is copied once the fill ends.
    void Request();

signals:
    void Ready(TSnapshotText text);

private:
    explicit TEditorSnapshot(TMemo* memo);
    void Invalidate();
    void Slice();

    TMemo* FMemo;
    TSnapshotText FCurrent;
    QString FPart;  // the copy under way
    int FNext = -1; // next position to copy; -1 when no copy is under way
    bool FSliceQueued = false;
};
