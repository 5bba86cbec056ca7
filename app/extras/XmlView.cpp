#include "app/extras/XmlView.h"

#include "platform/Controls.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>

namespace {

constexpr int KIndentChars = 2;  // per nesting level
constexpr int KRebuildDelayMs = 150;

}  // namespace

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
        if (FLayout) QApplication::clipboard()->setText(FLayout->Text);
    });
    FChanged.setSingleShot(true);
    FChanged.setInterval(KRebuildDelayMs);
    connect(&FChanged, &QTimer::timeout, this, &TXmlView::Rebuild);
    connect(memo->document(), &QTextDocument::contentsChange, this, [this] {
        if (On()) FChanged.start();
    });
    connect(TEditorSnapshot::Of(memo), &TEditorSnapshot::Ready, this, [this](const TSnapshotText& text) {
        if (std::exchange(FWaiting, false) && On()) StartBuild(text);
    });
    memo->installEventFilter(this);
    FMemoViewport = memo->viewport();
    FMemoViewport->installEventFilter(this);  // a click's context menu comes to the viewport
    hide();
}

TXmlView::~TXmlView()
{
    StopWorker();
}

void TXmlView::StopWorker()
{
    FStop = true;
    if (FWorker.joinable()) FWorker.join();
    FStop = false;
}

void TXmlView::SetOn(bool on)
{
    if (FSwitch->isChecked() != on) FSwitch->setChecked(on);  // comes back here through toggled
    if (on == isVisible()) return;
    if (on) {
        setGeometry(FMemo->rect());
        show();
        raise();
        // The editor underneath is not painted meanwhile: a long line costs it a layout per paint.
        FMemo->viewport()->setVisible(false);
        FMemo->setFocusProxy(this);
        if (FMemo->hasFocus() || QApplication::focusWidget() == FMemo) setFocus();
        Rebuild();
    } else {
        FChanged.stop();
        FWaiting = false;
        ++FBuilds;
        StopWorker();
        FLayout.reset();  // its memory goes with the view
        FRowStart.clear();
        const bool focused = hasFocus();
        FMemo->setFocusProxy(nullptr);
        FMemo->viewport()->setVisible(true);
        hide();
        if (focused) FMemo->setFocus();
    }
}

void TXmlView::Rebuild()
{
    FLayout.reset();
    FRowStart.clear();
    viewport()->update();
    ++FBuilds;
    StopWorker();
    FWaiting = true;
    TEditorSnapshot::Of(FMemo)->Request();
}

void TXmlView::StartBuild(const TSnapshotText& text)
{
    StopWorker();
    const quint64 build = ++FBuilds;
    FWorker = std::thread([this, build, text] {
        auto layout = std::make_shared<const TXmlLayout>(FormatXml(text->Text, &FStop));
        if (FStop) return;
        QMetaObject::invokeMethod(
            this, [this, build, layout] { TakeLayout(build, layout); }, Qt::QueuedConnection);
    });
}

void TXmlView::TakeLayout(quint64 build, std::shared_ptr<const TXmlLayout> layout)
{
    if (build != FBuilds) return;
    if (FWorker.joinable()) FWorker.join();
    FLayout = std::move(layout);
    FColumns = 0;
    Reflow();
    // A text that is not well-formed opens at its first error.
    int top = 0;
    if (!FLayout->WellFormed && FLayout->ErrorLine >= 1) {
        const int line = int(std::min<qint64>(FLayout->ErrorLine, FLayout->LineCount())) - 1;
        top = int(FRowStart[size_t(line)]);
    }
    verticalScrollBar()->setValue(top);
    viewport()->update();
    emit Built();
}

int TXmlView::Columns() const
{
    const int w = fontMetrics().horizontalAdvance(u'M');
    return std::max(8, (viewport()->width() - 4) / std::max(1, w));
}

int TXmlView::IndentOf(int line) const
{
    // Deep nesting keeps at least half the row for text.
    return std::min(int(FLayout->Depth[size_t(line)]) * KIndentChars, FColumns / 2);
}

void TXmlView::Reflow()
{
    if (!FLayout) return;
    const int columns = Columns();
    if (columns == FColumns && !FRowStart.empty()) return;
    FColumns = columns;
    const int lines = FLayout->LineCount();
    FRowStart.assign(size_t(lines) + 1, 0);
    qint64 rows = 0;
    for (int i = 0; i < lines; ++i) {
        FRowStart[size_t(i)] = rows;
        const qint64 width = FColumns - IndentOf(i);
        const qint64 len = FLayout->Line(i).size();
        rows += std::max<qint64>(1, (len + width - 1) / width);
    }
    FRowStart[size_t(lines)] = rows;
    const int lineHeight = fontMetrics().lineSpacing();
    const int page = std::max(1, viewport()->height() / lineHeight);
    verticalScrollBar()->setRange(0, int(std::max<qint64>(0, std::min<qint64>(RowCount() - page, INT_MAX))));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(1);
}

std::pair<int, qint64> TXmlView::LineOfRow(qint64 row) const
{
    const auto it = std::upper_bound(FRowStart.begin(), FRowStart.end() - 1, row);
    const int line = int(it - FRowStart.begin()) - 1;
    return {line, row - FRowStart[size_t(line)]};
}

QString TXmlView::Banner() const
{
    if (!HasBanner()) return QString();
    return QStringLiteral("Not well-formed XML, shown as it came. Line %1, column %2: %3")
        .arg(FLayout->ErrorLine)
        .arg(FLayout->ErrorColumn)
        .arg(FLayout->Error);
}

QString TXmlView::RowText(int row) const
{
    if (!FLayout || row < 0 || row >= RowCount()) return QString();
    if (HasBanner()) {
        if (row == 0) return Banner();
        --row;
    }
    const auto [line, part] = LineOfRow(row);
    const int indent = IndentOf(line);
    const qint64 width = FColumns - indent;
    const QStringView text = FLayout->Line(line).mid(part * width, width);
    return QString(indent, u' ') + text.toString();
}

void TXmlView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().base());
    const QFontMetrics fm = fontMetrics();
    const int lineHeight = fm.lineSpacing();
    const int charWidth = fm.horizontalAdvance(u'M');
    if (!FLayout) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("Formatting\u2026"));
        return;
    }
    const QColor guide = palette().color(QPalette::Mid);
    const QColor errorLine(255, 240, 200);
    int y = 0;
    for (int row = FirstVisibleRow(); row < RowCount() && y < viewport()->height(); ++row, y += lineHeight) {
        const QRect band(0, y, viewport()->width(), lineHeight);
        if (HasBanner() && row == 0) {
            p.fillRect(band, QColor(255, 215, 215));
            p.setPen(Qt::black);
            p.drawText(band.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       fm.elidedText(Banner(), Qt::ElideRight, band.width() - 4));
            continue;
        }
        const auto [line, part] = LineOfRow(row - (HasBanner() ? 1 : 0));
        if (HasBanner() && line + 1 == FLayout->ErrorLine) p.fillRect(band, errorLine);
        const int indent = IndentOf(line);
        // One guide per enclosing element, so the nesting shows down the rows.
        p.setPen(guide);
        for (int level = 1; level * KIndentChars <= indent; ++level) {
            const int x = 2 + (level - 1) * KIndentChars * charWidth + charWidth / 2;
            p.drawLine(x, y, x, y + lineHeight - 1);
        }
        p.setPen(palette().color(QPalette::Text));
        const qint64 width = FColumns - indent;
        p.drawText(2 + indent * charWidth, y + fm.ascent(),
                   FLayout->Line(line).mid(part * width, width).toString());
    }
}

void TXmlView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Reflow();
}

bool TXmlView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FMemo && event->type() == QEvent::Resize && isVisible()) setGeometry(FMemo->rect());
    // The viewport as it was at the start: while the editor is destroyed its events still come
    // here, and it is no scroll area any more.
    if (watched == FMemo || watched == FMemoViewport) {
        if (event->type() == QEvent::ContextMenu) {
            auto* e = static_cast<QContextMenuEvent*>(event);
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

void TXmlView::ShowMenu(QWidget* on, const QPoint& globalPos, QMenu* menu)
{
    if (!menu->isEmpty()) menu->addSeparator();
    if (On()) menu->addAction(FCopy);
    menu->addAction(FSwitch);  // always the last entry
    FCopy->setEnabled(bool(FLayout));
    menu->setAttribute(Qt::WA_DeleteOnClose);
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
    event->accept();
}
