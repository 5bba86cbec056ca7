#include "app/extras/EditorDrop.h"

#include "platform/Application.h"
#include "platform/Controls.h"
#include "platform/DocumentText.h"
#include "platform/core/Exception.h"
#include "platform/core/TextFile.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace {

// The dropped URLs when every one of them names a local file; empty otherwise.
QStringList DroppedFiles(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) return {};
        files << url.toLocalFile();
    }
    return files;
}

}  // namespace

TEditorDrop::TEditorDrop(TMemo* memo) : QObject(memo), FMemo(memo)
{
    memo->viewport()->installEventFilter(this);
}

void TEditorDrop::Insert(const QStringList& files, const QPoint& pos)
{
    QString text;
    bool anyLatin1 = false;
    bool anyBeyondAscii = false;  // in a file read as UTF-8
    for (const QString& file : files) {
        const QFileInfo info(file);
        // Checked before any open: a FIFO or device would block or never end.
        if (!info.exists()) throw EFileError(QStringLiteral("Cannot open file ") + file);
        if (!info.isFile())
            throw EFileError(file + QStringLiteral(" is not a regular file, so it is not inserted"));
        if (info.size() > KMaxBytes)
            throw EFileError(file + QStringLiteral(" is larger than 16 MiB, so it is not inserted"));
        const TLoadedText loaded = LoadTextFile(file);  // "Cannot open file NAME" when unreadable
        // Each file by its own encoding.
        text += loaded.Text;
        anyLatin1 = anyLatin1 || loaded.Latin1;
        if (!loaded.Latin1)
            anyBeyondAscii = anyBeyondAscii || std::any_of(loaded.Text.begin(), loaded.Text.end(),
                                                           [](QChar c) { return c.unicode() > 0x7F; });
    }
    if (FMemo->isReadOnly()) return;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const bool empty = FMemo->document()->isEmpty();
    if (empty && files.size() == 1) {
        // Into an empty editor a drop is a load: the editor keeps the file's encoding for its
        // save, so the file's bytes come back unchanged.
        FMemo->SetLoadedText(text, anyLatin1);
    } else {
        // As a paste goes in, in one undo step: the characters Qt's document takes for breaks
        // stay themselves. Otherwise the text joins the editor's own encoding.
        QTextCursor cursor = FMemo->cursorForPosition(pos);
        cursor.beginEditBlock();
        InsertExactText(cursor, text);
        cursor.endEditBlock();
        FMemo->setTextCursor(cursor);
        // Files into the empty editor: one byte per character when that gives back the bytes of
        // each (Latin-1 files and plain ASCII), else UTF-8, which keeps every character.
        if (empty) FMemo->SetLatin1(anyLatin1 && !anyBeyondAscii);
    }
    if (!text.isEmpty()) emit Dropped();
}

bool TEditorDrop::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (DroppedFiles(drag->mimeData()).isEmpty()) break;
        if (FMemo->isReadOnly()) {
            drag->ignore();
        } else {
            drag->acceptProposedAction();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = DroppedFiles(drop->mimeData());
        if (files.isEmpty()) break;
        drop->acceptProposedAction();
        const QPoint pos = drop->position().toPoint();
        Application->Guard([&] { Insert(files, pos); });
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

TEditorDrop* InstallEditorDrop(TMemo* memo)
{
    return new TEditorDrop(memo);
}
