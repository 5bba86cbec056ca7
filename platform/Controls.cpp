#include "platform/Controls.h"

#include "platform/Application.h"
#include "platform/DocumentText.h"
#include "platform/FrameExtents.h"
#include "platform/MemoAccessible.h"
#include "platform/TextFeed.h"
#include "platform/core/TextFile.h"

#include <QAccessible>
#include <QApplication>
#include <cmath>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>
#include <QWindow>

#include <limits>

// ---- TControl ------------------------------------------------------------------------------

TControl::TControl(QWidget* self, TColor color) : FSelf(self), FColor(color) {}

void TControl::SetColor(TColor color)
{
    if (color == FColor) return;
    FColor = color;
    ApplyColor();
    FSelf->update();
}

// A fixed background gets the fixed text colour with it: a desktop palette (a dark theme) would
// otherwise write its own text colour on it.
void TControl::ApplyColor()
{
    QPalette p = FSelf->palette();
    p.setColor(QPalette::Window, ColorToQColor(FColor));
    p.setColor(QPalette::WindowText, ColorToQColor(clWindowText));
    FSelf->setPalette(p);
    FSelf->setAutoFillBackground(true);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    FSelf->setGeometry(left, top, width, height);
    TakeAnchorMargins();
}

void TControl::SetAnchors(TAnchors anchors)
{
    FAnchors = anchors;
    TakeAnchorMargins();
}

void TControl::SetAlign(TAlign align)
{
    FAlign = align;
    if (QWidget* parent = FSelf->parentWidget()) {
        TAlignLayout::Watch(parent);
        TAlignLayout::Realign(parent);
    }
}

void TControl::TakeAnchorMargins()
{
    QWidget* parent = FSelf->parentWidget();
    if (!parent) return;
    const QRect g = FSelf->geometry();
    FRightMargin = parent->width() - (g.x() + g.width());
    FBottomMargin = parent->height() - (g.y() + g.height());
    FMarginsTaken = true;
    TAlignLayout::Watch(parent);
}

// ---- TAlignLayout --------------------------------------------------------------------------

void TAlignLayout::Watch(QWidget* parent)
{
    if (parent->findChild<TAlignLayout*>(QString(), Qt::FindDirectChildrenOnly)) return;
    parent->installEventFilter(new TAlignLayout(parent));
}

void TAlignLayout::Realign(QWidget* parent)
{
    QRect free = parent->rect();
    TControl* client = nullptr;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        auto* c = dynamic_cast<TControl*>(o);
        if (!w || !c || w->isWindow()) continue;
        switch (c->FAlign) {
        case alTop:
            w->setGeometry(free.x(), free.y(), free.width(), w->height());
            free.setTop(free.top() + w->height());
            break;
        case alBottom:
            w->setGeometry(free.x(), free.bottom() + 1 - w->height(), free.width(), w->height());
            free.setBottom(free.bottom() - w->height());
            break;
        case alLeft:
            w->setGeometry(free.x(), free.y(), w->width(), free.height());
            free.setLeft(free.left() + w->width());
            break;
        case alRight:
            w->setGeometry(free.right() + 1 - w->width(), free.y(), w->width(), free.height());
            free.setRight(free.right() - w->width());
            break;
        case alClient:
            client = c;
            break;
        case alNone:
            if (c->FMarginsTaken) {
                QRect g = w->geometry();
                const int pw = parent->width(), ph = parent->height();
                if ((c->FAnchors & akRight) && (c->FAnchors & akLeft))
                    g.setWidth(std::max(0, pw - c->FRightMargin - g.x()));
                else if (c->FAnchors & akRight)
                    g.moveLeft(pw - c->FRightMargin - g.width());
                if ((c->FAnchors & akBottom) && (c->FAnchors & akTop))
                    g.setHeight(std::max(0, ph - c->FBottomMargin - g.y()));
                else if (c->FAnchors & akBottom)
                    g.moveTop(ph - c->FBottomMargin - g.height());
                w->setGeometry(g);
            }
            break;
        }
    }
    if (client)
        client->FSelf->setGeometry(free.x(), free.y(), std::max(0, free.width()), std::max(0, free.height()));
}

bool TAlignLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == parent()) Realign(static_cast<QWidget*>(watched));
    return false;
}

// ---- panels --------------------------------------------------------------------------------

namespace {

// One ring of a bevel: top-left in the first colour, bottom-right in the second.
void DrawBevelRing(QPainter& p, QRect r, TBevelCut cut)
{
    const QColor light = ColorToQColor(clBtnHighlight), dark = ColorToQColor(clBtnShadow);
    const QColor first = cut == bvLowered ? dark : light;
    const QColor second = cut == bvLowered ? light : dark;
    p.setPen(first);
    p.drawLine(r.left(), r.bottom(), r.left(), r.top());
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.setPen(second);
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
}

}  // namespace

TCustomPanel::TCustomPanel(QWidget* parent) : QFrame(parent), TWinControl(this)
{
    ApplyColor();
}

namespace {
// A property write: a change is stored and repainted, an equal value does nothing.
template <class T> void Assign(QWidget* self, T& field, const T& value)
{
    if (field == value) return;
    field = value;
    self->update();
}
}  // namespace

void TCustomPanel::SetCaption(const QString& caption)
{
    Assign(this, FCaption, caption);
}
void TCustomPanel::SetBevelInner(TBevelCut v)
{
    Assign(this, FBevelInner, v);
}
void TCustomPanel::SetBevelOuter(TBevelCut v)
{
    Assign(this, FBevelOuter, v);
}
void TCustomPanel::SetBevelWidth(int v)
{
    Assign(this, FBevelWidth, v);
}
void TCustomPanel::SetBorderStyle(TBorderStyle v)
{
    Assign(this, FBorderStyle, v);
}
void TCustomPanel::SetAlignment(TAlignment v)
{
    Assign(this, FAlignment, v);
}

void TCustomPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, ColorToQColor(Color()));
    if (FBorderStyle == bsSingle) {
        p.setPen(ColorToQColor(clWindowFrame));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    for (TBevelCut cut : {FBevelOuter, FBevelInner}) {
        if (cut == bvNone) continue;
        for (int i = 0; i < FBevelWidth; ++i) {
            DrawBevelRing(p, r, cut);
            r.adjust(1, 1, -1, -1);
        }
        r.adjust(FBorderWidth, FBorderWidth, -FBorderWidth, -FBorderWidth);
    }
    if (!FCaption.isEmpty()) {
        const int flags = Qt::AlignVCenter | Qt::TextSingleLine |
                          (FAlignment == taLeftJustify    ? Qt::AlignLeft
                           : FAlignment == taRightJustify ? Qt::AlignRight
                                                          : Qt::AlignHCenter);
        p.setPen(ColorToQColor(clWindowText));
        p.setFont(font());
        p.drawText(r, flags, FCaption);
    }
}

TDBNavigator::TDBNavigator(QWidget* parent) : TCustomPanel(parent)
{
    SetBevelOuter(bvNone);
}

TCustomControl::TCustomControl(QWidget* parent) : QWidget(parent), TWinControl(this) {}

QPoint PixelUnder(const QPointF& position)
{
    return {int(std::floor(position.x())), int(std::floor(position.y()))};
}

// ---- focus ---------------------------------------------------------------------------------

namespace {

// Follows which widget of one window had the focus last. The application reports a focus change
// after the focus-in event, so during that event it still names the previous holder.
class TFocusHistory : public QObject {
public:
    static TFocusHistory* Of(QWidget* window)
    {
        // Found by name: the class has no meta-object of its own for findChild to tell it by.
        const QString name = QStringLiteral("TFocusHistory");
        QObject* found = window->findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
        if (auto* h = dynamic_cast<TFocusHistory*>(found)) return h;
        auto* h = new TFocusHistory(window);
        h->setObjectName(name);
        return h;
    }
    QWidget* Last() const { return FLast; }

private:
    explicit TFocusHistory(QWidget* window) : QObject(window)
    {
        connect(qApp, &QApplication::focusChanged, this, [this, window](QWidget*, QWidget* now) {
            if (now && now->window() == window) FLast = now;
        });
    }
    QPointer<QWidget> FLast;
};

}  // namespace

bool FocusEntersControl(QWidget* control, const QFocusEvent* event)
{
    TFocusHistory* history = TFocusHistory::Of(control->window());
    const Qt::FocusReason reason = event->reason();
    // Activation and closing popups give the focus back to where it was: that is no entry.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return history->Last() != control;
    return true;
}

// ---- labels and edits ----------------------------------------------------------------------

TLabel::TLabel(QWidget* parent) : QLabel(parent), TControl(this)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const QString& caption)
{
    setText(caption);
    if (FAutoSize) resize(sizeHint());
}

void TLabel::SetAutoSize(bool on)
{
    FAutoSize = on;
    if (on) resize(sizeHint());
}

// Labels are transparent: the parent's colour shows through, as with a parent-coloured label.
void TLabel::ApplyColor() {}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent), TWinControl(this, clWindow)
{
    ApplyColor();
    // The field holds whatever text it is given; a line edit would cut it at 32767 characters.
    setMaxLength(std::numeric_limits<int>::max());
}

void TEdit::ApplyColor()
{
    QPalette p = palette();
    p.setColor(QPalette::Base, ColorToQColor(Color()));
    p.setColor(QPalette::Text, ColorToQColor(clWindowText));
    setPalette(p);
}

void TEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (FocusEntersControl(this, event)) emit OnEnter(this);
}

void TEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    if (!event->isAutoRepeat()) emit OnKeyUp(this, event->key(), event->modifiers());
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent), TWinControl(this, clWindow)
{
    ApplyColor();
    setTabChangesFocus(true);
    ShowStandIns(document());
    InstallMemoAccessible();
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        FJoinsKnown = false;
        TellAccessibleChange(from, removed, added);
    });
    TakeOverAccessibleChanges();
}

// Qt's editor tells a screen reader of each change with all of the changed text, and connects
// that again whenever its text is set; the editor tells it instead (TellAccessibleChange).
void TMemo::TakeOverAccessibleChanges()
{
    QObject* control = document()->parent();
    if (control && control != this)
        QObject::disconnect(document(), SIGNAL(contentsChange(int, int, int)), control, nullptr);
}

// A change told with at most KAccessibleChangeChars of its text, in the reader's offsets.
void TMemo::TellAccessibleChange(int from, int removed, int added)
{
    if (!QAccessible::isActive() || (removed == 0 && added == 0)) return;  // a format, no text
    const int end = document()->characterCount() - 1;
    QTextCursor c(document());
    c.setPosition(std::clamp(from, 0, end));
    c.setPosition(std::clamp(from + std::min(added, KAccessibleChangeChars), 0, end),
                  QTextCursor::KeepAnchor);
    const QString inserted = ExactSelectedText(c);
    const QString gone(std::min(removed, KAccessibleChangeChars), u' ');  // what went is no longer known
    const int at = AccessibleOffset(std::clamp(from, 0, end));
    if (removed == 0 && inserted.isEmpty()) return;  // the document's own last break
    if (removed == 0) {
        QAccessibleTextInsertEvent event(this, at, inserted);
        QAccessible::updateAccessibility(&event);
    } else if (added == 0) {
        QAccessibleTextRemoveEvent event(this, at, gone);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(this, at, gone, inserted);
        QAccessible::updateAccessibility(&event);
    }
}

const std::vector<int>& TMemo::Joins() const
{
    if (!FJoinsKnown) {
        FJoins.clear();
        if (FPartBlocks)
            for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
                if (b.userState() == KBlockContinuesLine && b.position() > 0)
                    FJoins.push_back(b.position() - 1);
        FJoinsKnown = true;
    }
    return FJoins;
}

int TMemo::AccessibleOffset(int position) const
{
    const std::vector<int>& joins = Joins();
    return position - int(std::lower_bound(joins.begin(), joins.end(), position) - joins.begin());
}

int TMemo::DocumentPosition(int offset) const
{
    // The i-th join lies at offset joins[i] - i; every join before the offset moves it one on.
    const std::vector<int>& joins = Joins();
    int low = 0, high = int(joins.size());
    while (low < high) {
        const int mid = (low + high) / 2;
        if (joins[size_t(mid)] - mid < offset)
            low = mid + 1;
        else
            high = mid;
    }
    return offset + low;
}

void TMemo::ApplyColor()
{
    QPalette p = palette();
    p.setColor(QPalette::Base, ColorToQColor(Color()));
    p.setColor(QPalette::Text, ColorToQColor(clWindowText));
    setPalette(p);
}

TMemo::~TMemo()
{
    // The feed's worker must not schedule slices on an editor that is gone.
    if (FFeed) FFeed->SetReadyHandler(nullptr);
}

QString TMemo::Text() const
{
    // A reader sees the whole text, never a part of a fill.
    const_cast<TMemo*>(this)->FinishLoad();
    return ExactDocumentText(*document());
}

QByteArray TMemo::TextBytes() const
{
    const_cast<TMemo*>(this)->FinishLoad();
    return ExactDocumentBytes(*document(), FLatin1);
}

void TMemo::SetText(const QString& text)
{
    CancelLoad();
    FPartBlocks = false;
    FJoinsKnown = false;
    // The document's own insertion takes CR LF, CR and LF for one break each.
    if (!NeedsStandIns(text)) {
        setPlainText(text);
        return TakeOverAccessibleChanges();
    }
    setPlainText(QString());
    TakeOverAccessibleChanges();
    QTextDocument* doc = document();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    InsertExactText(cursor, text);
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    setTextCursor(QTextCursor(doc));
}

void TMemo::Clear()
{
    CancelLoad();
    clear();
    TakeOverAccessibleChanges();
    FPartBlocks = false;
    FJoinsKnown = false;
    FLatin1 = false;
}

int TMemo::LineCount() const
{
    const_cast<TMemo*>(this)->FinishLoad();
    const QTextDocument* doc = document();
    int n = doc->blockCount();
    if (FPartBlocks)
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            n -= b.userState() == KBlockContinuesLine;
    if (n > 0 && doc->lastBlock().text().isEmpty()) --n;
    return n;
}

QString TMemo::Line(int index) const
{
    const_cast<TMemo*>(this)->FinishLoad();
    if (!FPartBlocks) return ExactLineText(document()->findBlockByNumber(index));
    // With parts of long lines, the line's first block is found by counting lines.
    int at = -1;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        if (b.userState() != KBlockContinuesLine && ++at == index) return ExactLineText(b);
    return QString();
}

void TMemo::AddLine(const QString& line)
{
    QString t = Text();
    if (!t.isEmpty() && !t.endsWith(QStringLiteral("\r\n"))) t += QStringLiteral("\r\n");
    SetText(t + line + QStringLiteral("\r\n"));
}

void TMemo::LoadFromFile(const QString& fileName)
{
    TLoadedText loaded = LoadTextFile(fileName);
    SetLoadedText(loaded.Text, loaded.Latin1);
}

void TMemo::LoadLineFromFile(const QString& fileName)
{
    TLoadedText loaded = LoadFirstLine(fileName);
    SetLoadedText(loaded.Text, loaded.Latin1);
}

void TMemo::SetLoadedText(const QString& text, bool latin1)
{
    SetText(text);
    FLatin1 = latin1;
}

void TMemo::SaveToFile(const QString& fileName) const
{
    WriteFileBytes(fileName, TextBytes());
}

// The clipboard gets the characters themselves, and a paste keeps every character but the breaks.
QMimeData* TMemo::createMimeDataFromSelection() const
{
    auto* mime = new QMimeData;
    mime->setText(ExactSelectedText(textCursor()));
    return mime;
}

bool TMemo::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void TMemo::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly() || !source->hasText()) return;
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    InsertExactText(cursor, source->text());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

namespace {

// Longest run of insertion in one turn of the event loop; the event loop may run two slices
// back to back before its timers, so this is under half the longest pause wanted (a quarter of
// what Qt's own setPlainText of a 1 MB reply takes).
constexpr qint64 KFillSliceNs = 1'250'000;

}  // namespace

void TMemo::LoadFromFeed(std::shared_ptr<TTextFeed> feed)
{
    CancelLoad();
    clear();
    TakeOverAccessibleChanges();
    FLatin1 = false;
    FPartBlocks = false;
    FJoinsKnown = false;
    FContinueLine = false;
    FFeed = std::move(feed);
    FWasReadOnly = isReadOnly();
    setReadOnly(true);
    setUpdatesEnabled(false);
    document()->setUndoRedoEnabled(false);
    // One edit block for the whole fill: the layout hears of the new text once, at the end,
    // instead of laying out the last lines again after every piece.
    FFillCursor = QTextCursor(document());
    FFillCursor.beginEditBlock();
    FFeed->SetReadyHandler([this] {
        QMetaObject::invokeMethod(
            this, [this] { FillSlice(); }, Qt::QueuedConnection);
    });
    QueueFillSlice();
}

void TMemo::QueueFillSlice()
{
    if (FFillQueued) return;
    FFillQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FFillQueued = false;
            FillSlice();
        },
        Qt::QueuedConnection);
}

void TMemo::FillSlice()
{
    if (!FFeed) return;
    QElapsedTimer clock;
    clock.start();
    QString piece;
    bool inserted = false;
    for (;;) {
        switch (FFeed->Take(&piece, false)) {
        case TTextFeed::TTake::Piece:
            InsertFillPiece(piece);
            inserted = true;
            if (clock.nsecsElapsed() >= KFillSliceNs) return QueueFillSlice();
            break;
        case TTextFeed::TTake::Empty:
            return;  // the feed's ready handler brings the next slice
        case TTextFeed::TTake::Ended:
            // The end, with the layout's catching up and the first paint, gets a turn of its own.
            if (inserted) return QueueFillSlice();
            return EndLoad(!FFeed->Failed());
        }
    }
}

void TMemo::InsertFillPiece(const QString& piece)
{
    if (piece.isEmpty()) return;
    if (std::exchange(FContinueLine, false)) {
        FFillCursor.insertBlock();
        FFillCursor.block().setUserState(KBlockContinuesLine);
        FPartBlocks = true;
        FJoinsKnown = false;
    }
    InsertExactText(FFillCursor, piece);
    FContinueLine = !piece.endsWith(u'\n');
}

void TMemo::FinishLoad()
{
    if (!FFeed) return;
    QString piece;
    while (FFeed->Take(&piece, true) == TTextFeed::TTake::Piece) InsertFillPiece(piece);
    EndLoad(!FFeed->Failed());
}

void TMemo::CancelLoad()
{
    if (!FFeed) return;
    FFeed->Cancel();
    EndLoad(false);
}

void TMemo::EndLoad(bool complete)
{
    // The edit block ends while Loading() still holds, so the change it reports is known as the fill's.
    FFillCursor.endEditBlock();
    FFillCursor = QTextCursor();
    const std::shared_ptr<TTextFeed> feed = std::exchange(FFeed, nullptr);
    feed->SetReadyHandler(nullptr);
    document()->setUndoRedoEnabled(true);
    document()->setModified(false);
    // The caret at the start, as after setting a text.
    setTextCursor(QTextCursor(document()));
    setReadOnly(FWasReadOnly);
    setUpdatesEnabled(true);
    if (complete) FLatin1 = feed->End().Latin1;
    emit LoadEnded(complete);
}

void TMemo::SetWordWrap(bool on)
{
    setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    if (FocusEntersControl(this, event)) emit OnEnter(this);
}

void TMemo::keyReleaseEvent(QKeyEvent* event)
{
    QPlainTextEdit::keyReleaseEvent(event);
    if (!event->isAutoRepeat()) emit OnKeyUp(this, event->key(), event->modifiers());
}

// ---- buttons -------------------------------------------------------------------------------

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent), TWinControl(this)
{
    // A button fills its bounds from the button role; the box shows its Color there instead.
    setBackgroundRole(QPalette::Window);
    ApplyColor();
    connect(this, &QCheckBox::clicked, this, [this] { emit OnClick(this); });
}

TButton::TButton(QWidget* parent) : QPushButton(parent), TWinControl(this)
{
    connect(this, &QPushButton::clicked, this, [this] { emit OnClick(this); });
}

// ---- track bar -----------------------------------------------------------------------------

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent), TWinControl(this)
{
    setRange(0, 10);
    setSingleStep(1);
    setPageStep(2);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(1);
    setFocusPolicy(Qt::StrongFocus);
    ApplyColor();
    // actionTriggered comes after the slider position moved and before the value follows it.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int) { Notify(); });
}

void TTrackBar::Notify()
{
    if (!FInPress) {
        emit OnChange(this);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { emit OnChange(this); }, Qt::QueuedConnection);
}

void TTrackBar::SetPosition(int position)
{
    setSliderPosition(position);
    setValue(position);
}

void TTrackBar::keyReleaseEvent(QKeyEvent* event)
{
    QSlider::keyReleaseEvent(event);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!event->isAutoRepeat()) emit OnChange(this);  // the end of a key press
        break;
    default:
        break;
    }
}

void TTrackBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || FPressed) return event->accept();
    FPressed = true;
    FInPress = true;
    QSlider::mousePressEvent(event);
    FInPress = false;
}

void TTrackBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!FPressed) return event->accept();
    QSlider::mouseMoveEvent(event);
}

void TTrackBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !FPressed) return event->accept();
    EndPress(event->position());
}

// Qt's own wheel moves by three steps capped at the page step, so a notch would skip every
// other position. Parts of a notch (a smooth wheel, a touchpad) add up until they make one.
void TTrackBar::wheelEvent(QWheelEvent* event)
{
    constexpr int notch = QWheelEvent::DefaultDeltasPerStep;
    const QPoint angle = event->angleDelta();
    int delta = angle.y() != 0 ? angle.y() : -angle.x();
    if (event->inverted()) delta = -delta;
    if (invertedControls()) delta = -delta;
    FWheelDelta += delta;
    for (; FWheelDelta >= notch; FWheelDelta -= notch) triggerAction(SliderSingleStepAdd);
    for (; FWheelDelta <= -notch; FWheelDelta += notch) triggerAction(SliderSingleStepSub);
    event->accept();
}

// The end of a click or drag. A modal dialog that opens meanwhile takes the release, so the
// press ends when the window is blocked, before the channel's auto-repeat steps on.
void TTrackBar::EndPress(const QPointF& position)
{
    FPressed = false;
    QMouseEvent release(QEvent::MouseButtonRelease, position, mapToGlobal(position), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QSlider::mouseReleaseEvent(&release);
    emit OnChange(this);
}

bool TTrackBar::event(QEvent* event)
{
    if (event->type() == QEvent::WindowBlocked && FPressed) EndPress(mapFromGlobal(QCursor::pos()));
    return QSlider::event(event);
}

// ---- splitter ------------------------------------------------------------------------------

TSplitter::TSplitter(QWidget* parent) : QWidget(parent), TControl(this)
{
    setCursor(Qt::SizeVerCursor);
    ApplyColor();
}

void TSplitter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(Color()));
}

// The control resized is the top-aligned sibling just above the splitter.
QWidget* TSplitter::Target() const
{
    QWidget* target = nullptr;
    if (!parentWidget()) return nullptr;
    for (QObject* o : parentWidget()->children()) {
        if (o == this) break;
        auto* c = dynamic_cast<TControl*>(o);
        if (c && c->Align() == alTop) target = qobject_cast<QWidget*>(o);
    }
    return target;
}

void TSplitter::mousePressEvent(QMouseEvent* event)
{
    QWidget* target = Target();
    if (event->button() != Qt::LeftButton || !target) return;
    FDragging = true;
    FPressY = int(event->globalPosition().y());
    FStartHeight = target->height();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event)
{
    QWidget* target = Target();
    if (!FDragging || !target) return;
    int h = FStartHeight + int(event->globalPosition().y()) - FPressY;
    // Leave at least MinSize to the client-aligned control below.
    int below = 0;
    for (QObject* o : parentWidget()->children()) {
        auto* c = dynamic_cast<TControl*>(o);
        auto* w = qobject_cast<QWidget*>(o);
        if (c && w && c->Align() == alClient) below = w->height();
    }
    const int maxH = target->height() + below - FMinSize;
    h = std::min(h, maxH);
    h = std::max({h, FMinSize, target->minimumHeight()});
    if (h == target->height()) return;
    target->resize(target->width(), h);
    TAlignLayout::Realign(parentWidget());
}

void TSplitter::mouseReleaseEvent(QMouseEvent*)
{
    FDragging = false;
}

// ---- status bar ----------------------------------------------------------------------------

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent), TWinControl(this)
{
    ApplyColor();
}

void TStatusBar::SetPanelWidths(const std::vector<int>& widths)
{
    FWidths = widths;
    FTexts.resize(widths.size());
    update();
}

QString TStatusBar::PanelText(int index) const
{
    return index >= 0 && size_t(index) < FTexts.size() ? FTexts[size_t(index)] : QString();
}

void TStatusBar::SetPanelText(int index, const QString& text)
{
    if (index < 0 || size_t(index) >= FTexts.size() || FTexts[size_t(index)] == text) return;
    FTexts[size_t(index)] = text;
    update();
}

void TStatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(Color()));
    int x = 0;
    for (size_t i = 0; i < FWidths.size(); ++i) {
        const bool last = i + 1 == FWidths.size();
        const int w = last ? width() - x : FWidths[i];
        const QRect r(x, 2, w - 2, height() - 2);
        DrawBevelRing(p, r, bvLowered);
        p.setPen(ColorToQColor(clWindowText));
        p.drawText(r.adjusted(3, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FTexts[i]);
        x += w;
    }
}

// ---- timer and the rest --------------------------------------------------------------------

TTimer::TTimer(QObject* parent) : QTimer(parent)
{
    setInterval(1000);
    connect(this, &QTimer::timeout, this, [this] { emit OnTimer(this); });
}

void TTimer::SetEnabled(bool on)
{
    if (on)
        start();
    else
        stop();
}

void TTimer::SetInterval(int ms)
{
    setInterval(ms);
}

TPageControl::TPageControl(QWidget* parent) : QWidget(parent), TWinControl(this) {}
TMonthCalendar::TMonthCalendar(QWidget* parent) : QWidget(parent), TWinControl(this) {}

// ---- form ----------------------------------------------------------------------------------

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window), TWinControl(this)
{
    ApplyColor();
    // The first form made is the main one, the owner of the application's dialogs.
    if (Application && !Application->MainForm() && !parent) Application->SetMainForm(this);
}

namespace {
bool PositionKnown()
{
    return !Application || Application->WindowPositionsKnown();
}
}  // namespace

QSize TForm::FrameExtra() const
{
    const QRect f = frameGeometry(), g = geometry();
    return {f.width() - g.width(), f.height() - g.height()};
}

int TForm::Left() const
{
    return PositionKnown() ? frameGeometry().x() : FPlacedAt.x();
}
int TForm::Top() const
{
    return PositionKnown() ? frameGeometry().y() : FPlacedAt.y();
}
int TForm::Width() const
{
    return frameGeometry().width();
}
int TForm::Height() const
{
    return frameGeometry().height();
}
void TForm::SetLeft(int v)
{
    FPlaced = true;
    FPlacedAt.setX(v);
    move(v, frameGeometry().y());
}
void TForm::SetTop(int v)
{
    FPlaced = true;
    FPlacedAt.setY(v);
    move(frameGeometry().x(), v);
}
void TForm::SetWidth(int v)
{
    resize(v - FrameExtra().width(), height());
    FPendingOuter.setWidth(v);
    FPendingClient.setWidth(width());
}
void TForm::SetHeight(int v)
{
    resize(width(), v - FrameExtra().height());
    FPendingOuter.setHeight(v);
    FPendingClient.setHeight(height());
}
void TForm::SetMinOuterSize(int width, int height)
{
    FMinOuter = QSize(width, height);
    ApplyMinOuter(FrameExtra());
}
void TForm::SetOuterBounds(int left, int top, int width, int height)
{
    SetLeft(left);
    SetTop(top);
    SetWidth(width);
    SetHeight(height);
}

bool TForm::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
        // Before the window is mapped: where the window manager tells the frame beforehand, the
        // window appears at its outer size at once.
        // Sizing the window made already makes Qt place it by its client from then on; the frame
        // is put back where it was asked to be.
        if (const std::optional<QMargins> m = FrameExtentsBeforeShow(windowHandle())) {
            FitFrame(QSize(m->left() + m->right(), m->top() + m->bottom()));
            if (FPlaced) windowHandle()->setFramePosition(FPlacedAt);
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        FitFrame(FrameExtra());
        break;
    default:
        break;
    }
    return handled;
}

void TForm::ApplyMinOuter(QSize extra)
{
    setMinimumSize(std::max(0, FMinOuter.width() - extra.width()),
                   std::max(0, FMinOuter.height() - extra.height()));
}

void TForm::FitFrame(QSize extra)
{
    if (extra == FKnownExtra) return;
    FKnownExtra = extra;
    ApplyMinOuter(extra);
    int w = width(), h = height();
    const bool fitWidth = FPendingOuter.width() >= 0 && w == FPendingClient.width();
    const bool fitHeight = FPendingOuter.height() >= 0 && h == FPendingClient.height();
    if (fitWidth) w = FPendingOuter.width() - extra.width();
    if (fitHeight) h = FPendingOuter.height() - extra.height();
    if (w != width() || h != height()) resize(w, h);
    if (fitWidth) FPendingClient.setWidth(width());
    if (fitHeight) FPendingClient.setHeight(height());
}
