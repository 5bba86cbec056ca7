#pragma once
// A copy of an editor's text for work off the GUI thread (searching, formatting). The document
// may only be read on the GUI thread, so the copy is taken there in short slices between events;
// one copy serves every reader until the text changes. Line breaks are single "\n" characters;
// the break between two blocks that are parts of one long line is left out, so the copy holds the
// text's own lines, and positions are mapped between the copy and the document.
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TMemo;

struct TTextCopy {
    QString Text;
    std::vector<qsizetype> Joins;  // ascending positions of the copy where a part break was left out

    // The document position of the copy's position at (a character of the copy).
    qsizetype ToDocument(qsizetype at) const;
    // The copy's position of a document position (a place between characters).
    qsizetype FromDocument(qsizetype pos) const;
};

using TSnapshotText = std::shared_ptr<const TTextCopy>;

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
    TTextCopy FPart;  // the copy under way
    int FNext = -1;   // next position to copy; -1 when no copy is under way
    bool FSliceQueued = false;
};
