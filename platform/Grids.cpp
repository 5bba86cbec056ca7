/*
 * Draws grids of text cells and keeps their column widths, counts and fixed parts. The column
 * count is the length of the width list, so the two cannot disagree. Painting asks the virtual
 * CellText for each cell it reaches, which the string grid answers from its stored texts and the
 * data-bound grid from its columns' field names. In the data-bound grid, grid column 0 is the
 * indicator, so entry i of Columns is grid column i + 1.
 */
#include "platform/Grids.h"

#include <QPainter>

#include <algorithm>

namespace {

[[noreturn]] void IndexOutOfRange()
{
    throw EInvalidGridOperation(QStringLiteral("Grid index out of range"));
}

}  // namespace

TCustomGrid::TCustomGrid(QWidget* parent) : QWidget(parent), TWinControl(this, clWindow)
{
    FColWidths.assign(5, FDefaultColWidth);
    resize(320, 120);
}

int TCustomGrid::ColWidths(int col) const
{
    if (col < 0 || col >= ColCount()) IndexOutOfRange();
    return FColWidths[size_t(col)];
}

void TCustomGrid::SetColWidths(int col, int width)
{
    if (col < 0 || col >= ColCount()) IndexOutOfRange();
    if (FColWidths[size_t(col)] == width) return;
    // Stored as given, even when negative; painting treats a negative width as 0.
    FColWidths[size_t(col)] = width;
    update();
}

void TCustomGrid::SetColCount(int count)
{
    count = std::max(count, 0);
    if (count == ColCount()) return;
    // Columns that remain keep their widths; the fixed count is then cut so that it cannot exceed
    // the columns.
    FColWidths.resize(size_t(count), FDefaultColWidth);
    FFixedCols = std::min(FFixedCols, count);
    update();
}

void TCustomGrid::SetRowCount(int count)
{
    count = std::max(count, 0);
    if (count == FRowCount) return;
    FRowCount = count;
    FFixedRows = std::min(FFixedRows, count);
    update();
}

void TCustomGrid::SetFixedCols(int count)
{
    // Clamped against the present count, so raise the column count first: 8 fixed columns asked of
    // a grid of 5 become 5, and later growth does not bring them back.
    count = std::clamp(count, 0, ColCount());
    if (count == FFixedCols) return;
    FFixedCols = count;
    update();
}

void TCustomGrid::SetFixedRows(int count)
{
    count = std::clamp(count, 0, FRowCount);
    if (count == FFixedRows) return;
    FFixedRows = count;
    update();
}

void TCustomGrid::SetDefaultColWidth(int width)
{
    if (width == FDefaultColWidth) return;
    FDefaultColWidth = width;
    // Widths set one by one are overwritten too.
    std::fill(FColWidths.begin(), FColWidths.end(), width);
    update();
}

void TCustomGrid::SetDefaultRowHeight(int height)
{
    if (height == FDefaultRowHeight) return;
    FDefaultRowHeight = height;
    update();
}

QString TCustomGrid::CellText(int, int) const
{
    return QString();
}

void TCustomGrid::paintEvent(QPaintEvent*)
{
    // Cells with a one-pixel line to their right and below; widths may hold anything a store
    // gave back, so positions are summed wide and the walk stops at the widget's edge.
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(Color()));
    const QColor fixed = ColorToQColor(clBtnFace);
    const QColor line = ColorToQColor(clSilver);
    const QColor text = ColorToQColor(clWindowText);
    const qint64 rowHeight = std::max(FDefaultRowHeight, 0);
    qint64 y = 0;
    for (int row = 0; row < FRowCount && y < height(); ++row) {
        qint64 x = 0;
        for (int col = 0; col < ColCount() && x < width(); ++col) {
            const qint64 w = std::max(FColWidths[size_t(col)], 0);
            // The width is capped at the widget's so that x plus the width stays small enough for
            // QRect's int arithmetic.
            const QRect cell(int(x), int(y), int(std::min<qint64>(w, width())), int(rowHeight));
            if (col < FFixedCols || row < FFixedRows) p.fillRect(cell, fixed);
            const QString s = CellText(col, row);
            if (!s.isEmpty()) {
                p.setPen(text);
                p.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, s);
            }
            // QRect::right() is the last pixel inside, so a 64-pixel cell at 0 has its line at 64
            // and the next cell starts at 65. The extra pixel of height fills the corner with the
            // row line.
            p.fillRect(QRect(cell.right() + 1, int(y), 1, int(rowHeight) + 1), line);
            x += w + 1;
        }
        p.fillRect(QRect(0, int(y + rowHeight), int(std::min<qint64>(x, width())), 1), line);
        y += rowHeight + 1;
    }
}

TCustomDrawGrid::TCustomDrawGrid(QWidget* parent) : TCustomGrid(parent) {}

TDrawGrid::TDrawGrid(QWidget* parent) : TCustomDrawGrid(parent) {}

TStringGrid::TStringGrid(QWidget* parent) : TDrawGrid(parent) {}

QString TStringGrid::Cells(int col, int row) const
{
    const auto it = FCells.find({col, row});
    return it == FCells.end() ? QString() : it->second;
}

void TStringGrid::SetCells(int col, int row, const QString& text)
{
    if (Cells(col, row) == text) return;
    // Empty text is kept as no entry, which Cells() reads back as empty. Indexes are not checked
    // against the counts, and texts outlive a shrinking grid.
    if (text.isEmpty())
        FCells.erase({col, row});
    else
        FCells[{col, row}] = text;
    update();
}

int TColumn::Width() const
{
    return FGrid->ColWidths(FIndex + 1);
}

void TColumn::SetWidth(int width)
{
    FGrid->SetColWidths(FIndex + 1, width);
}

void TColumn::SetFieldName(const QString& name)
{
    if (name == FFieldName) return;
    FFieldName = name;
    FGrid->update();
}

TColumn* TDBGridColumns::Items(int index) const
{
    if (index < 0 || index >= Count()) IndexOutOfRange();
    return FItems[size_t(index)].get();
}

TColumn* TDBGridColumns::Add()
{
    // Count() is read before the entry is added, so the first column gets index 0 and grid column
    // 1. Entries are held by pointer, so a returned TColumn keeps its address when the list grows.
    FItems.push_back(std::unique_ptr<TColumn>(new TColumn(FGrid, Count())));
    FGrid->SetColCount(Count() + 1);
    return FItems.back().get();
}

TCustomDBGrid::TCustomDBGrid(QWidget* parent) : TCustomGrid(parent)
{
    // Shrinks the base's five columns to the indicator alone; of the two rows, row 0 is the title.
    SetColCount(1);
    SetColWidths(0, IndicatorWidth);
    SetRowCount(2);
}

QString TCustomDBGrid::CellText(int col, int row) const
{
    if (row == 0 && col > 0 && col <= FColumns.Count()) return FColumns.Items(col - 1)->FieldName();
    return QString();
}

TDBGrid::TDBGrid(QWidget* parent) : TCustomDBGrid(parent) {}
