/*
 * Runs a find bar whose search works on a snapshot in its own thread and whose result is shown on
 * the GUI thread. Find takes the current snapshot, or sets FPending and waits for Ready; RunSearch
 * then starts the worker, which queues its result to Shown, and Shown moves the caret. One worker
 * exists at a time: StopWorker raises FStop and joins it before another starts. FSearches numbers
 * the searches, so that a late result of an older one is dropped. If the text changed meanwhile,
 * the search runs again on a new copy.
 */
#include "app/extras/FindBar.h"

#include "app/HTTPXMLPostUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>

#include <cmath>

namespace {

constexpr qsizetype KSearchChunk = 1 << 20;  // characters searched between looks at the stop flag

// Every text the status shows.
const char16_t* const KSearching = u"Searching\u2026";
const char16_t* const KWrapped = u"Wrapped around";
const char16_t* const KNotFound = u"Not found";

// First match starting in [from, to), or -1.
qsizetype ForwardIn(const QString& text, const QString& needle, qsizetype from, qsizetype to,
                    Qt::CaseSensitivity cs, const std::atomic<bool>* stop)
{
    for (qsizetype start = from; start < to; start += KSearchChunk) {
        if (stop && stop->load()) return -1;
        // The window reaches needle.size() - 1 characters past the chunk, so a match across the
        // boundary is found while its start stays inside the chunk. With a needle of 5 a full
        // window is 1,048,576 + 4 characters.
        const qsizetype len = std::min(KSearchChunk, to - start) + needle.size() - 1;
        const qsizetype at = QStringView(text).mid(start, len).indexOf(needle, 0, cs);
        if (at >= 0) return start + at;
    }
    return -1;
}

// Last match starting in [from, to), or -1.
qsizetype BackwardIn(const QString& text, const QString& needle, qsizetype from, qsizetype to,
                     Qt::CaseSensitivity cs, const std::atomic<bool>* stop)
{
    for (qsizetype end = to; end > from; end -= KSearchChunk) {
        if (stop && stop->load()) return -1;
        // Chunks are taken from the end, so the first hit is the last match; the chunk nearest
        // from may be shorter.
        const qsizetype start = std::max(from, end - KSearchChunk);
        const qsizetype len = end - start + needle.size() - 1;
        const qsizetype at = QStringView(text).mid(start, len).lastIndexOf(needle, -1, cs);
        if (at >= 0) return start + at;
    }
    return -1;
}

TFindBar* BarOf(TMemo* memo)
{
    return memo->findChild<TFindBar*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

qsizetype TFindBar::Search(const QString& text, const QString& needle, qsizetype from, bool forward,
                           Qt::CaseSensitivity cs, bool* wrapped, const std::atomic<bool>* stop)
{
    *wrapped = false;
    const qsizetype n = text.size();
    if (needle.isEmpty() || needle.size() > n) return -1;
    from = std::clamp<qsizetype>(from, 0, n);
    // The bound is exclusive: with 10 characters and a needle of 3, last is 8 and the starts tried
    // are 0 to 7.
    const qsizetype last = n - needle.size() + 1;  // starts beyond this cannot match
    // This pass takes the starts on the near side of from, the second one the rest, so each start
    // is covered once. For "abc" in "abcabc", forward from 3 finds 3; from 6 the first pass is
    // empty and the second finds 0, with wrapped set.
    qsizetype at = forward ? ForwardIn(text, needle, from, last, cs, stop)
                           : BackwardIn(text, needle, 0, std::min(from, last), cs, stop);
    // A stopped pass also gives -1, so the flag is looked at again before going round.
    if (at >= 0 || (stop && stop->load())) return at;
    at = forward ? ForwardIn(text, needle, 0, std::min(from, last), cs, stop)
                 : BackwardIn(text, needle, from, last, cs, stop);
    *wrapped = at >= 0;
    return at;
}

TFindBar::TFindBar(TMemo* memo) : QFrame(memo), FMemo(memo)
{
    setObjectName(QStringLiteral("FindBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 2, 3, 2);
    row->setSpacing(3);
    row->addStretch();  // the bar spans the band; its controls keep to the right
    Text = new QLineEdit(this);
    Text->setPlaceholderText(QStringLiteral("Find"));
    Text->setMinimumWidth(120);
    Previous = new QToolButton(this);
    Previous->setText(QStringLiteral("\u25b2"));
    Previous->setToolTip(QStringLiteral("Previous match (Shift+F3)"));
    Next = new QToolButton(this);
    Next->setText(QStringLiteral("\u25bc"));
    Next->setToolTip(QStringLiteral("Next match (F3)"));
    MatchCase = new QCheckBox(QStringLiteral("Match case"), this);
    Status = new QLabel(this);
    Close = new QToolButton(this);
    Close->setText(QStringLiteral("\u00d7"));
    Close->setToolTip(QStringLiteral("Close (Escape)"));
    for (QWidget* w : std::initializer_list<QWidget*>{Text, Previous, Next, MatchCase, Status, Close})
        row->addWidget(w);
    SizeTexts();
    connect(Previous, &QToolButton::clicked, this, [this] { Find(false); });
    connect(Next, &QToolButton::clicked, this, [this] { Find(true); });
    connect(Close, &QToolButton::clicked, this, [this] {
        hide();
        FMemo->setFocus();
    });
    connect(Text, &QLineEdit::textEdited, Status, &QLabel::clear);
    Text->installEventFilter(this);
    memo->installEventFilter(this);
    // Ready goes to every listener of this editor's snapshot, so the bar acts only on a copy it
    // waits for, and once.
    connect(TEditorSnapshot::Of(memo), &TEditorSnapshot::Ready, this, [this](const TSnapshotText& text) {
        if (std::exchange(FPending, false)) RunSearch(text);
    });
    hide();

    auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), memo);
    // The bar is a child of the editor, so this context covers Ctrl+F typed in the bar as well,
    // and each editor opens its own bar.
    open->setContext(Qt::WidgetWithChildrenShortcut);
    connect(open, &QShortcut::activated, this, &TFindBar::Open);
}

TFindBar::~TFindBar()
{
    // The worker reads FStop and Search's result goes through this object, so it must end first;
    // destroying a joinable std::thread would also end the program.
    StopWorker();
}

void TFindBar::StopWorker()
{
    // FStop goes back to false only after the join, else the worker could miss it. The worker
    // looks at the flag between chunks, so the wait lasts about one chunk's search at most.
    // Without a worker this does nothing.
    FStop = true;
    if (FWorker.joinable()) FWorker.join();
    FStop = false;
}

// The bar fills the band above the editor's text.
void TFindBar::Place()
{
    const int height = sizeHint().height();
    // The band is set before the viewport's geometry is read, since the bar is placed from the
    // viewport's top edge upwards.
    if (isVisible()) FMemo->SetTextTop(height);
    const QRect area = FMemo->viewport()->geometry();
    setGeometry(area.left(), area.top() - (isVisible() ? height : 0), area.width(), height);
}

// Each text as wide as its font draws it, the status as wide as its longest text, so the layout
// never cuts one.
void TFindBar::SizeTexts()
{
    const QFontMetricsF metrics(Status->font());
    qreal widest = 0;
    for (const char16_t* text : {KSearching, KWrapped, KNotFound})
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf16(text)));
    const QMargins margins = Status->contentsMargins();
    Status->setMinimumWidth(int(std::ceil(widest)) + margins.left() + margins.right() + 2 * Status->margin());
    MatchCase->setMinimumWidth(MatchCase->sizeHint().width());
}

void TFindBar::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    SizeTexts();
    if (isVisible()) Place();
}

void TFindBar::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    Place();
}

void TFindBar::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Done here rather than in the callers, so the band goes whichever way the bar is hidden.
    FMemo->SetTextTop(0);
}

void TFindBar::Open()
{
    const QString selected = FMemo->textCursor().selectedText();
    // selectedText marks a break between blocks with a paragraph separator; a selection over
    // several blocks therefore leaves the former search text in place.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) Text->setText(selected);
    show();
    raise();
    Text->setFocus();
    Text->selectAll();
}

void TFindBar::Find(bool forward)
{
    if (Text->text().isEmpty()) {
        Open();
        return;
    }
    FForward = forward;
    if (const TSnapshotText text = TEditorSnapshot::Of(FMemo)->Current()) {
        RunSearch(text);
        return;
    }
    // Set before Request, because a short text can be copied, and Ready emitted, within that very
    // call.
    FPending = true;
    Status->setText(QString::fromUtf16(KSearching));
    TEditorSnapshot::Of(FMemo)->Request();
}

void TFindBar::RunSearch(const TSnapshotText& text)
{
    // Must come before FWorker is assigned: assigning to a thread that is still joinable ends the
    // program.
    StopWorker();
    const quint64 search = ++FSearches;
    const QString needle = Text->text();
    const QTextCursor caret = FMemo->textCursor();
    // Starting from the far end of the selection in the search direction keeps the match already
    // selected from being found again.
    const qsizetype from = text->FromDocument(FForward ? caret.selectionEnd() : caret.selectionStart());
    const bool forward = FForward;
    const Qt::CaseSensitivity cs = MatchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    Status->setText(QString::fromUtf16(KSearching));
    // The worker gets its own copies of the needle and options and a share in the snapshot, so
    // edits on the GUI thread do not touch what it reads.
    FWorker = std::thread([this, search, text, needle, from, forward, cs] {
        bool wrapped = false;
        const qsizetype at = Search(text->Text, needle, from, forward, cs, &wrapped, &FStop);
        if (FStop) return;  // the bar goes, or a newer search replaces this one
        // Queued, so Shown runs in the GUI thread's event loop; Qt drops the call if the bar is
        // destroyed before that.
        QMetaObject::invokeMethod(
            this,
            [this, search, text, at, len = needle.size(), wrapped] { Shown(search, text, at, len, wrapped); },
            Qt::QueuedConnection);
    });
}

void TFindBar::Shown(quint64 search, const TSnapshotText& text, qsizetype at, qsizetype length, bool wrapped)
{
    // A result may already be in the queue when a newer search starts; its number no longer
    // matches then.
    if (search != FSearches) return;
    if (FWorker.joinable()) FWorker.join();
    // The text changed while it was searched: search the new one.
    if (TEditorSnapshot::Of(FMemo)->Current() != text) {
        // FForward still holds the direction, and RunSearch reads the caret and the search text
        // afresh.
        FPending = true;
        TEditorSnapshot::Of(FMemo)->Request();
        return;
    }
    if (at < 0) {
        Status->setText(QString::fromUtf16(KNotFound));
        emit Searched(false);
        return;
    }
    Status->setText(wrapped ? QString::fromUtf16(KWrapped) : QString());
    QTextCursor c(FMemo->document());
    c.setPosition(int(text->ToDocument(at)));
    // The match's start in sight first, then its end, so a match over two rows shows whole.
    FMemo->setTextCursor(c);
    FMemo->ensureCursorVisible();
    c.setPosition(int(text->ToDocument(at + length - 1) + 1), QTextCursor::KeepAnchor);
    FMemo->setTextCursor(c);
    FMemo->ensureCursorVisible();
    emit Searched(true);
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FMemo && event->type() == QEvent::Resize && isVisible()) Place();
    if (watched == Text && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Escape closes the bar rather than stopping a post; Enter finds, Shift+Enter backwards.
        if (key->key() == Qt::Key_Escape || (enter && !(key->modifiers() & Qt::ControlModifier))) {
            // Accepting the ShortcutOverride makes the key arrive as a KeyPress instead of firing
            // a shortcut; the action waits for that KeyPress, so it happens once. Enter with Ctrl
            // is not taken here.
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (key->key() == Qt::Key_Escape) {
                    hide();
                    FMemo->setFocus();
                } else {
                    Find(!(key->modifiers() & Qt::ShiftModifier));
                }
            }
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void InstallFindBars(TForm1* form)
{
    // F3 and Shift+F3 go to the editor with the focus, else to the one searched last.
    auto last = std::make_shared<QPointer<TFindBar>>();
    for (TFindBar* bar : {new TFindBar(form->Memo1), new TFindBar(form->Memo2)})
        QObject::connect(bar, &TFindBar::Searched, bar, [last, bar] { *last = bar; });
    auto find = [form, last](bool forward) {
        TFindBar* bar = nullptr;
        // Climbing from the focus widget finds the editor when the focus is in its bar too, as the
        // bar is its child.
        for (QWidget* w = QApplication::focusWidget(); w && !bar; w = w->parentWidget())
            if (w == form->Memo1 || w == form->Memo2) bar = BarOf(static_cast<TMemo*>(w));
        if (!bar) bar = *last;
        // Until a search has ended, and with the focus elsewhere, there is no bar to turn to and
        // the key does nothing.
        if (!bar) return;
        bar->Find(forward);
    };
    for (bool forward : {true, false}) {
        auto* key =
            new QShortcut(forward ? QKeySequence(Qt::Key_F3) : QKeySequence(Qt::SHIFT | Qt::Key_F3), form);
        key->setContext(Qt::WindowShortcut);
        QObject::connect(key, &QShortcut::activated, form, [find, forward] { find(forward); });
    }
}
