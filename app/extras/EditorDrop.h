#pragma once
// Files dropped on an editor: their content goes in at the drop point by the loading rules of
// the text files (lone CR and lone LF as line breaks, the text ends at the first zero byte,
// UTF-8 when valid, else one byte per character), instead of their file:// address. Any other
// drop keeps the editor's own handling. A drop that brings text is an edit: Dropped tells.
#include <QObject>
#include <QStringList>

class TMemo;

class TEditorDrop : public QObject {
    Q_OBJECT
public:
    // Larger files are refused: the editor takes the text in whole on the GUI thread, and a
    // request is a document typed and read by hand.
    static constexpr qint64 KMaxBytes = 16 * 1024 * 1024;

    explicit TEditorDrop(TMemo* memo);

    // Inserts the files' texts, in order, at the editor's position pos (viewport coordinates).
    // Every file is checked and read before anything goes in, so a refused drop changes nothing.
    // Throws Exception with the text for the error box.
    void Insert(const QStringList& files, const QPoint& pos);

signals:
    // Text went in.
    void Dropped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMemo* FMemo;
};

TEditorDrop* InstallEditorDrop(TMemo* memo);
