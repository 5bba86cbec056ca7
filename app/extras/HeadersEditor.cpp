/*
 * Adds an entry to the request editor's context menu and runs the dialog it opens. An event filter
 * builds the menu in place of the editor's own, and its entry calls OpenHeadersDialog, which shows
 * a dialog filled from the form's headers. Text passes back to the form only in accept, after
 * HeadersRefusal has returned nothing; until then the edits live in the dialog's editor alone, so
 * Cancel just drops them.
 */
#include "app/extras/HeadersEditor.h"

#include "app/HTTPXMLPostUnit.h"
#include "platform/MessageDialog.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

constexpr int KMargin = 8;
constexpr int KEditorWidth = 420;
constexpr int KEditorHeight = 140;

// Adds the entry to the standard menu of the request editor, wherever the click lands on it.
class THeadersMenu : public QObject {
public:
    explicit THeadersMenu(TForm1* form) : QObject(form), FForm(form)
    {
        FViewport = form->Memo2->viewport();
        form->Memo2->installEventFilter(this);
        FViewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The menu event can reach the editor or its viewport, so both are watched and everything
        // else passes on.
        if (event->type() != QEvent::ContextMenu || (watched != FForm->Memo2 && watched != FViewport))
            return QObject::eventFilter(watched, event);
        auto* e = static_cast<QContextMenuEvent*>(event);
        // The global position is used because the event's local one is relative to whichever of
        // the two widgets received it.
        QMenu* menu = FForm->Memo2->createStandardContextMenu(FViewport->mapFromGlobal(e->globalPos()));
        menu->addSeparator();
        QAction* headers = menu->addAction(QStringLiteral("Request headers..."));
        headers->setObjectName(QStringLiteral("RequestHeaders"));
        connect(headers, &QAction::triggered, FForm, [form = FForm] { OpenHeadersDialog(form); });
        // popup returns at once, so nobody is left to delete the menu; it does so itself on
        // closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
        // Stops the event here, else the editor would handle it as well and bring up its own menu.
        return true;
    }

private:
    TForm1* FForm;
    QWidget* FViewport;  // as it was at the start, for events that come while the editor goes
};

}  // namespace

THeadersDialog::THeadersDialog(TForm1* form) : QDialog(form), FForm(form)
{
    setObjectName(QStringLiteral("HeadersDialog"));
    setWindowTitle(QStringLiteral("Request headers"));
    // As the message dialogs: a caption and a close box, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_WindowPropagation);  // the window's font and colours
    setWindowModality(Qt::WindowModal);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(KMargin, KMargin, KMargin, KMargin);
    auto* hint =
        new QLabel(QStringLiteral("One header per line, as Name: value, sent with every post of this "
                                  "slot (for instance Content-Type: text/xml; charset=utf-8)."),
                   this);
    hint->setObjectName(QStringLiteral("Hint"));
    hint->setWordWrap(true);
    top->addWidget(hint);

    FEditor = new TMemo(this);
    FEditor->setObjectName(QStringLiteral("Headers"));
    // Without wrapping a long header stays on one row, in step with the rule of one header per
    // line.
    FEditor->SetWordWrap(false);
    FEditor->setMinimumSize(KEditorWidth, KEditorHeight);
    FEditor->SetLoadedText(form->Headers(), false);
    top->addWidget(FEditor, 1);

    FError = new QLabel(this);
    FError->setObjectName(QStringLiteral("Error"));
    FError->setTextFormat(Qt::PlainText);
    FError->setWordWrap(true);
    QPalette red = FError->palette();
    red.setColor(QPalette::WindowText, QColor(176, 0, 0));
    FError->setPalette(red);
    // Hidden, the label takes no room in the layout until accept has a refusal to show.
    FError->hide();
    top->addWidget(FError);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    FOk = MsgDlgButton(this, mbOK);
    FCancel = MsgDlgButton(this, mbCancel);
    FOk->setDefault(true);  // Enter in the editor stays a line break: the editor takes it
    connect(FOk, &QPushButton::clicked, this, &THeadersDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &THeadersDialog::reject);
    row->addWidget(FOk);
    row->addWidget(FCancel);
    top->addLayout(row);

    FEditor->setFocus(Qt::OtherFocusReason);
    FEditor->moveCursor(QTextCursor::End);
}

// Overrides the dialog's accept, so a refusal returns before QDialog::accept and the dialog stays
// open with its text untouched.
void THeadersDialog::accept()
{
    const QString text = FEditor->Text();
    int line = 0;
    const QString refusal = FForm->HeadersRefusal(text, &line);
    if (!refusal.isEmpty()) {
        FError->setText(refusal);
        FError->show();
        const QTextBlock block = FEditor->document()->findBlockByNumber(line - 1);
        if (block.isValid()) {
            QTextCursor cursor(block);
            FEditor->setTextCursor(cursor);
        }
        FEditor->setFocus(Qt::OtherFocusReason);
        return;
    }
    FForm->SetHeaders(text);
    QDialog::accept();
}

void InstallHeadersEditor(TForm1* form)
{
    // The form owns the filter as its parent, so the pointer need not be kept.
    new THeadersMenu(form);
}

THeadersDialog* OpenHeadersDialog(TForm1* form)
{
    auto* dialog = new THeadersDialog(form);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open returns while the dialog is still showing; the pointer handed back is good only until
    // the dialog closes and deletes itself.
    dialog->open();
    return dialog;
}
