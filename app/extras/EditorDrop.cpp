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
    bool latin1 = false;
    for (const QString& file : files) {
        const QFileInfo info(file);
        // Checked before any open: a FIFO or device would block or never end.
        if (!info.exists()) throw EFileError(QStringLiteral("Cannot open file ") + file);
        if (!info.isFile())
            throw EFileError(file + QStringLiteral(" is not a regular file, so it is not inserted"));
        if (info.size() > KMaxBytes)
            throw EFileError(file + QStringLiteral(" is larger than 16 MiB, so it is not inserted"));
        const TLoadedText loaded = LoadTextFile(file);  // "Cannot open file NAME" when unreadable
        text += loaded.Text;
        latin1 = latin1 || loaded.Latin1;
    }
    if (FMemo->isReadOnly()) return;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Into an empty editor a drop is a load: the editor keeps the file's encoding for its save, so
    // the file's bytes come back unchanged. Otherwise the text joins the editor's own encoding.
    if (FMemo->document()->isEmpty() && files.size() == 1) {
        FMemo->SetLoadedText(text, latin1);
        return;
    }
    // As a paste goes in: the characters Qt's document takes for breaks stay themselves.
    QTextCursor cursor = FMemo->cursorForPosition(pos);
    cursor.beginEditBlock();
    InsertExactText(cursor, text);
    cursor.endEditBlock();
    FMemo->setTextCursor(cursor);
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

void InstallEditorDrop(TMemo* memo)
{
    new TEditorDrop(memo);
}
