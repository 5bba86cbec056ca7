/*
 * Covers an editor with a read-only view of its text as formatted XML, wrapped into rows of the
 * view's width. An edit starts a timer, Rebuild asks for a snapshot of the text, StartBuild
 * formats it on a worker thread, and TakeLayout receives the result on the GUI thread, where
 * Reflow cuts the lines into rows. FBuilds numbers the builds so that a late result is recognised
 * and dropped, and FStop ends the worker early. FRowStart and FBreaks then map rows to lines for
 * painting and for the row queries, so both depend on the layout, the width and the font.
 */
#include "app/extras/XmlView.h"

#include "platform/Controls.h"
#include "slots/ResponseText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

constexpr int KIndentChars = 2;  // per nesting level
constexpr int KRebuildDelayMs = 150;

}  // namespace

// One view per editor: the first call creates it as the editor's child, and later calls find that
// child.
TXmlView* TXmlView::Of(TMemo* memo)
{
    if (auto* v = memo->findChild<TXmlView*>(QString(), Qt::FindDirectChildrenOnly)) return v;
    return new TXmlView(memo);
}

TXmlView::TXmlView(TMemo* memo) : QAbstractScrollArea(memo), FMemo(memo)
{
    setObjectName(QStringLiteral("XmlView"));
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FSwitch = new QAction(QStringLiteral("Formatted XML view"), this);
    FSwitch->setCheckable(true);
    connect(FSwitch, &QAction::toggled, this, &TXmlView::SetOn);
    FCopy = new QAction(QStringLiteral("Copy formatted text"), this);
    connect(FCopy, &QAction::triggered, this, [this] {
        if (FLayout) QApplication::clipboard()->setText(FormattedText());
    });
    // Each edit restarts the single-shot timer, so a burst of typing leads to one rebuild, 150 ms
    // after the last change.
    FChanged.setSingleShot(true);
    FChanged.setInterval(KRebuildDelayMs);
    connect(&FChanged, &QTimer::timeout, this, &TXmlView::Rebuild);
    connect(memo->document(), &QTextDocument::contentsChange, this, [this] {
        if (On()) FChanged.start();
    });
    connect(TEditorSnapshot::Of(memo), &TEditorSnapshot::Ready, this, [this](const TSnapshotText& text) {
        // Snapshots this view did not ask for are passed over, and one request is answered once.
        if (std::exchange(FWaiting, false) && On()) StartBuild(text);
    });
    memo->installEventFilter(this);
    FMemoViewport = memo->viewport();
    FMemoViewport->installEventFilter(this);  // a click's context menu comes to the viewport
    hide();
}

TXmlView::~TXmlView()
{
    // A std::thread destroyed while still joinable ends the program, and the worker uses members
    // of this object, so it has to finish first.
    StopWorker();
}

// Waits until the worker has noticed the flag, so the caller blocks for a moment. The flag is
// lowered only after the join; lowered earlier, the worker could miss it, and left up it would
// stop the next build at once.
void TXmlView::StopWorker()
{
    FStop = true;
    if (FWorker.joinable()) FWorker.join();
    FStop = false;
}

void TXmlView::SetOn(bool on)
{
    // With the window shown, the nested call does the work, and this one then finds the view in
    // the wanted state and returns below.
    if (FSwitch->isChecked() != on) FSwitch->setChecked(on);  // comes back here through toggled
    if (on == isVisible()) return;
    if (on) {
        setGeometry(FMemo->rect());
        show();
        raise();
        // The editor underneath is not painted meanwhile: a long line costs it a layout per paint.
        FMemo->viewport()->setVisible(false);
        FMemo->setFocusProxy(this);
        // With the proxy set, hasFocus() on the editor answers for this view, so the application's
        // focus widget is asked as well.
        if (FMemo->hasFocus() || QApplication::focusWidget() == FMemo) setFocus();
        Rebuild();
    } else {
        FChanged.stop();
        FWaiting = false;
        // A result the worker has already queued can still arrive; its older number makes
        // TakeLayout drop it.
        ++FBuilds;
        StopWorker();
        FLayout.reset();  // its memory goes with the view
        FBuilt.reset();
        FRowStart.clear();
        FBreaks.clear();
        // Noted before hide(), which takes the focus away from the view.
        const bool focused = hasFocus();
        // Removed before the editor is given the focus, which would otherwise be passed on to the
        // hidden view.
        FMemo->setFocusProxy(nullptr);
        FMemo->viewport()->setVisible(true);
        hide();
        if (focused) FMemo->setFocus();
    }
}

// Drops the old layout at once, so the view paints its "Formatting" text until the new one
// arrives, and no row query can mix old rows with new text.
void TXmlView::Rebuild()
{
    FLayout.reset();
    FBuilt.reset();
    FRowStart.clear();
    FBreaks.clear();
    viewport()->update();
    ++FBuilds;
    StopWorker();
    // Set before the request, so that a snapshot delivered at once is taken too.
    FWaiting = true;
    TEditorSnapshot::Of(FMemo)->Request();
}

void TXmlView::StartBuild(const TSnapshotText& text)
{
    StopWorker();
    const quint64 build = ++FBuilds;
    // The source path and the Latin-1 setting are read here on the GUI thread and copied into the
    // worker, which must not touch the editor.
    const QString source = FSourceFile ? FSourceFile() : QString();
    FWorker = std::thread([this, build, text, source, latin1 = FMemo->Latin1()] {
        auto built = std::make_shared<TBuilt>();
        built->Layout = std::make_shared<const TXmlLayout>(FormatXml(text->Text, &FStop));
        // After a stop the layout is incomplete, so nothing is posted.
        if (FStop) return;
        const TXmlLayout& layout = *built->Layout;
        if (!layout.WellFormed) PlaceError(*built, source, latin1);
        built->Plain.resize(size_t(layout.LineCount()));
        for (int i = 0; i < layout.LineCount(); ++i) {
            const QStringView line = layout.Line(i);
            // Marks lines made of blank to tilde only, which Reflow may wrap by counting. Done on
            // the worker to spare the GUI thread a pass over the whole text; a tab is outside the
            // range and makes a line count as not plain.
            built->Plain[size_t(i)] =
                std::all_of(line.begin(), line.end(), [](QChar c) { return c >= u' ' && c <= u'~'; });
        }
        // Queued with this object as its context, so it runs on the view's thread, and Qt discards
        // it if the view is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, build, built] { TakeLayout(build, built); }, Qt::QueuedConnection);
    });
}

// The error's place for the banner: in the response file when the text stands for one, as an XML
// parser reading the file gives it; columns in characters.
void TXmlView::PlaceError(TBuilt& built, const QString& source, bool latin1)
{
    const TXmlLayout& layout = *built.Layout;
    // The place in the text is the fallback for when no place in the file can be found.
    built.ErrorLine = layout.ErrorLine;
    built.ErrorColumn = layout.ErrorColumn;
    if (layout.ErrorLine < 1 || layout.ErrorLine > layout.LineCount()) return;
    // The reader counts UTF-16 units, the one it stopped at included.
    const QStringView line = layout.Line(int(layout.ErrorLine - 1));
    const QStringView before = line.first(std::clamp<qsizetype>(layout.ErrorColumn - 1, 0, line.size()));
    const qsizetype pairs =
        std::count_if(before.begin(), before.end(), [](QChar c) { return c.isLowSurrogate(); });
    // A surrogate pair is two units but one character. With a reader column of 5 there are 4 units
    // before the error; if they hold one pair, the result is 4 - 1 + 1 = 4.
    built.ErrorColumn = before.size() - pairs + 1;
    if (source.isEmpty()) return;
    const TFilePlace place = ResponseFilePlace(source, layout.ErrorLine, latin1);
    if (place.Line < 1) return;
    built.ErrorLine = place.Line;
    // The file's line can be known without a column; the column counted above then stays.
    if (place.Column > 0) built.ErrorColumn = place.Column;
}

void TXmlView::TakeLayout(quint64 build, std::shared_ptr<const TBuilt> built)
{
    if (build != FBuilds) return;
    // Posting this call was the worker's last step, so the join hardly waits.
    if (FWorker.joinable()) FWorker.join();
    FBuilt = std::move(built);
    FLayout = FBuilt->Layout;
    // Must come before the scroll position is set: it fills FRowStart and gives the scroll bar its
    // range.
    Reflow(true);
    // A text that is not well-formed opens with its first error's line under the banner.
    int top = 0;
    if (!FLayout->WellFormed && FLayout->ErrorLine >= 1) {
        const int line = int(std::min<qint64>(FLayout->ErrorLine, FLayout->LineCount())) - 1;
        top = int(std::min<qint64>(FRowStart[size_t(line)], INT_MAX));
    }
    verticalScrollBar()->setValue(top);
    viewport()->update();
    emit Built();
}

// At 404 pixels and 8 per character this gives (404 - 4) / 8 = 50. With the minimum of 8, and an
// indent of at most half the columns, the widths divided by in Reflow and RowPart stay above zero.
int TXmlView::Columns() const
{
    return std::max(8, int(TextWidth() / FCharAdvance));
}

// Leaves two pixels free on either side; painting starts at x = 2 to match.
qreal TXmlView::TextWidth() const
{
    return viewport()->width() - 4;
}

// Gives the width of the character at i and sets step to the units it takes, 2 for a surrogate
// pair and 1 otherwise, a lone surrogate included. Widths are cached because BreakLine asks for
// each character of a line.
qreal TXmlView::Advance(QStringView text, qsizetype i, int* step) const
{
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        *step = 2;
        const char32_t u = QChar::surrogateToUcs4(c, text[i + 1].unicode());
        const auto found = FWideAdvances.find(u);
        if (found != FWideAdvances.end()) return found->second;
        return FWideAdvances[u] = QFontMetricsF(font()).horizontalAdvance(text.mid(i, 2).toString());
    }
    *step = 1;
    // One entry for each UTF-16 unit, allocated at first use; -1 means not measured yet.
    if (FAdvances.empty()) FAdvances.assign(0x10000, -1.0f);
    float& a = FAdvances[c];
    // Each character measured alone, with the font's fallbacks; a tab is painted as a blank.
    if (a < 0)
        a = float(QFontMetricsF(font()).horizontalAdvance(QString(c == u'\t' ? QChar(u' ') : QChar(c))));
    return a;
}

// Returns where each row starts, filling a row until the next character would not fit. With a
// width of 20 and characters of 8, "abcde" gives 0, 2 and 4, as a third character would reach 24.
// An empty line gives just 0 and so still has a row.
std::vector<qsizetype> TXmlView::BreakLine(QStringView line, qreal width) const
{
    std::vector<qsizetype> starts{0};
    qreal x = 0;
    for (qsizetype i = 0; i < line.size();) {
        int step = 1;
        const qreal a = Advance(line, i, &step);
        // Every row takes a character at least; a pair of surrogates is never parted.
        if (x + a > width + 1e-6 && i > starts.back()) {
            starts.push_back(i);
            x = 0;
        }
        x += a;
        i += step;
    }
    return starts;
}

// With 50 columns, depth 3 is indented by 6 characters, and depth 40 by 25 instead of 80.
int TXmlView::IndentOf(int line) const
{
    // Deep nesting keeps at least half the row for text.
    return std::min(int(FLayout->Depth[size_t(line)]) * KIndentChars, FColumns / 2);
}

// Rows by the font's own advances: a line of printable ASCII in a fixed-pitch font by counting
// characters, any other by summing its characters' advances, so that no row runs past the view.
void TXmlView::Reflow(bool force)
{
    if (!FLayout) return;
    if (!force && viewport()->width() == FReflowWidth && !FRowStart.empty()) return;
    FReflowWidth = viewport()->width();
    int step = 1;
    // The lower bound keeps the division in Columns() sound if a font reports no width.
    FCharAdvance = std::max<qreal>(0.5, Advance(u"M", 0, &step));
    // One printable ASCII character with a width other than that of "M" is enough to have every
    // line measured instead of counted.
    FPlainFixed = true;
    for (char16_t c = u' '; c <= u'~' && FPlainFixed; ++c)
        FPlainFixed = Advance(QStringView(&c, 1), 0, &step) == FCharAdvance;
    // Set before the loop, because IndentOf() depends on it.
    FColumns = Columns();
    FBreaks.clear();
    const int lines = FLayout->LineCount();
    FRowStart.assign(size_t(lines) + 1, 0);
    qint64 rows = 0;
    for (int i = 0; i < lines; ++i) {
        FRowStart[size_t(i)] = rows;
        const int indent = IndentOf(i);
        if (FPlainFixed && FBuilt->Plain[size_t(i)]) {
            const qint64 width = FColumns - indent;
            const qint64 len = FLayout->Line(i).size();
            // Rounds up: 100 characters at 44 per row take (100 + 43) / 44 = 3 rows. An empty line
            // still takes one.
            rows += std::max<qint64>(1, (len + width - 1) / width);
        } else {
            std::vector<qsizetype> breaks = BreakLine(FLayout->Line(i), TextWidth() - indent * FCharAdvance);
            rows += qint64(breaks.size());
            // Only measured lines get an entry; RowPart takes a missing one to mean that the line
            // was wrapped by counting.
            FBreaks.emplace(i, std::move(breaks));
        }
    }
    // One entry past the last line holds the total number of rows.
    FRowStart[size_t(lines)] = rows;
    // The scroll bar moves the rows under the banner.
    const int lineHeight = fontMetrics().lineSpacing();
    const int page = std::max(1, (viewport()->height() - BodyTop()) / lineHeight);
    // The top position stops where the last page is full: 100 rows with 30 on a page scroll from 0
    // to 70. Rows are counted in 64 bits, the scroll bar in int, hence the cap.
    verticalScrollBar()->setRange(0, int(std::max<qint64>(0, std::min<qint64>(rows - page, INT_MAX))));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(1);
}

std::pair<int, qint64> TXmlView::LineOfRow(qint64 row) const
{
    const auto it = std::upper_bound(FRowStart.begin(), FRowStart.end() - 1, row);
    const int line = int(it - FRowStart.begin()) - 1;
    return {line, row - FRowStart[size_t(line)]};
}

QStringView TXmlView::RowPart(int line, qint64 part) const
{
    const QStringView text = FLayout->Line(line);
    const auto breaks = FBreaks.find(line);
    if (breaks == FBreaks.end()) {
        // Has to be the same width Reflow counted with, or rows would repeat or lose characters.
        const qint64 width = FColumns - IndentOf(line);
        return text.mid(part * width, width);
    }
    const std::vector<qsizetype>& starts = breaks->second;
    const qsizetype start = starts[size_t(part)];
    const qsizetype end = size_t(part) + 1 < starts.size() ? starts[size_t(part) + 1] : text.size();
    return text.mid(start, end - start);
}

int TXmlView::BodyTop() const
{
    return HasBanner() ? fontMetrics().lineSpacing() : 0;
}

QString TXmlView::Banner() const
{
    if (!HasBanner()) return QString();
    return QStringLiteral("Not well-formed XML, shown as it came. Line %1, column %2: %3")
        .arg(FBuilt->ErrorLine)
        .arg(FBuilt->ErrorColumn)
        .arg(FLayout->Error);
}

// Built from lines, not rows: the copied text has no wraps and carries its full indentation,
// without the limit IndentOf() sets for the view.
QString TXmlView::FormattedText() const
{
    if (!FLayout) return QString();
    QString out;
    out.reserve(FLayout->Text.size() + FLayout->LineCount() * 4);
    for (int i = 0; i < FLayout->LineCount(); ++i) {
        if (i > 0) out += u'\n';
        out += QString(int(FLayout->Depth[size_t(i)]) * KIndentChars, u' ');
        out += FLayout->Line(i);
    }
    return out;
}

// Here and in the other row queries, row 0 is the banner when there is one, and the text's rows
// follow from 1.
QString TXmlView::RowText(int row) const
{
    if (!FLayout || row < 0 || row >= RowCount()) return QString();
    if (HasBanner()) {
        if (row == 0) return Banner();
        --row;
    }
    const auto [line, part] = LineOfRow(row);
    return QString(IndentOf(line), u' ') + RowPart(line, part).toString();
}

// Gives -1 for the banner, for a row out of range and while no layout is there.
int TXmlView::RowLine(int row) const
{
    if (!FLayout || row < 0 || row >= RowCount() || (HasBanner() && row == 0)) return -1;
    return LineOfRow(row - (HasBanner() ? 1 : 0)).first;
}

int TXmlView::RowIndent(int row) const
{
    const int line = RowLine(row);
    return line < 0 ? 0 : IndentOf(line);
}

qreal TXmlView::RowTextLeft(int row) const
{
    return 2 + RowIndent(row) * FCharAdvance;
}

// The banner stays in place while the text scrolls, so its band is fixed. A row scrolled off above
// or below the viewport gives an empty rectangle.
QRect TXmlView::RowRect(int row) const
{
    const int lineHeight = fontMetrics().lineSpacing();
    if (HasBanner() && row == 0) return QRect(0, 0, viewport()->width(), lineHeight);
    if (row < FirstVisibleRow() || row >= RowCount()) return QRect();
    const QRect band(0, BodyTop() + (row - FirstVisibleRow()) * lineHeight, viewport()->width(), lineHeight);
    return band.top() < viewport()->height() ? band : QRect();
}

void TXmlView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().base());
    const QFontMetrics fm = fontMetrics();
    const int lineHeight = fm.lineSpacing();
    const qreal charWidth = FCharAdvance;
    if (!FLayout) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("Formatting\u2026"));
        return;
    }
    const QColor guide = palette().color(QPalette::Mid);
    const QColor errorLine(255, 240, 200);
    if (HasBanner()) {
        const QRect band = RowRect(0);
        p.fillRect(band, QColor(255, 215, 215));
        p.setPen(Qt::black);
        p.drawText(band.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(Banner(), Qt::ElideRight, band.width() - 4));
        // Set after the banner is drawn, so the rows cannot paint over it.
        p.setClipRect(QRect(0, BodyTop(), viewport()->width(), viewport()->height() - BodyTop()));
    }
    int y = BodyTop();
    // Starts at the first visible row and stops at the lower edge, so the cost of a paint does not
    // grow with the text.
    for (int row = FirstVisibleRow(); row < RowCount() && y < viewport()->height(); ++row, y += lineHeight) {
        const QRect band(0, y, viewport()->width(), lineHeight);
        const auto [line, part] = LineOfRow(row - (HasBanner() ? 1 : 0));
        // Compares with the layout's own error line, not the banner's, which may be a line of the
        // response file. Lines count from 0 here and from 1 there.
        if (HasBanner() && line + 1 == FLayout->ErrorLine) p.fillRect(band, errorLine);
        const int indent = IndentOf(line);
        // One guide per enclosing element, so the nesting shows down the rows.
        p.setPen(guide);
        for (int level = 1; level * KIndentChars <= indent; ++level) {
            // The guide runs down the middle of each level's first blank; the half puts it on a
            // pixel centre. With characters of 8 pixels, level 2 lies at 2 + 16 + 4 + 0.5 = 22.5.
            const qreal x = std::floor(2 + (level - 1) * KIndentChars * charWidth + charWidth / 2) + 0.5;
            p.drawLine(QLineF(x, y, x, y + lineHeight - 1));
        }
        p.setPen(palette().color(QPalette::Text));
        // A tab is drawn as a blank because Advance() measured it as one; expanded, it could run
        // past the row's end.
        p.drawText(QPointF(2 + indent * charWidth, y + fm.ascent()),
                   RowPart(line, part).toString().replace(u'\t', u' '));
    }
}

void TXmlView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    // The cached widths belong to the old font, so they go before Reflow measures again.
    FAdvances.clear();
    FWideAdvances.clear();
    Reflow(true);
    viewport()->update();
}

void TXmlView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Reflow();
}

bool TXmlView::eventFilter(QObject* watched, QEvent* event)
{
    // The view is no part of a layout, so it follows the editor's size by itself.
    if (watched == FMemo && event->type() == QEvent::Resize && isVisible()) setGeometry(FMemo->rect());
    // The viewport as it was at the start: while the editor is destroyed its events still come
    // here, and it is no scroll area any more.
    if (watched == FMemo || watched == FMemoViewport) {
        if (event->type() == QEvent::ContextMenu) {
            auto* e = static_cast<QContextMenuEvent*>(event);
            // The editor's usual menu is extended with this view's entries. Returning true keeps
            // the editor from opening a second one.
            ShowMenu(FMemo, e->globalPos(), FMemo->createStandardContextMenu(e->pos()));
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TXmlView::contextMenuEvent(QContextMenuEvent* event)
{
    ShowMenu(this, event->globalPos(), new QMenu(this));
}

// Takes over the menu, which deletes itself when closed. The two actions belong to the view and
// outlive it, so each new menu can use them again.
void TXmlView::ShowMenu(QWidget* on, const QPoint& globalPos, QMenu* menu)
{
    if (!menu->isEmpty()) menu->addSeparator();
    if (On()) menu->addAction(FCopy);
    menu->addAction(FSwitch);  // always the last entry
    FCopy->setEnabled(bool(FLayout));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The flags are passed along because setParent() without them would turn the popup into an
    // ordinary child widget.
    menu->setParent(on, menu->windowFlags());
    menu->popup(globalPos);
}

void TXmlView::keyPressEvent(QKeyEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        event->ignore();
        return;
    default:
        break;
    }
    event->accept();  // nothing typed here reaches the editor underneath
}

void TXmlView::keyReleaseEvent(QKeyEvent* event)
{
    // A key event left unaccepted goes on to the parent, which is the editor, so releases are kept
    // here as presses are.
    event->accept();
}
