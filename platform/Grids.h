#pragma once
// The grid kinds. Every grid keeps its column widths in the common base TCustomGrid; draw grids
// (string grids among them) publish the counts, while a data-bound grid is shaped by its Columns,
// which sit to the right of its indicator column.
#include "platform/Controls.h"
#include "platform/core/Exception.h"

#include <QString>

#include <map>
#include <memory>
#include <utility>
#include <vector>

// A column or row index outside the grid.
class EInvalidGridOperation : public Exception {
public:
    using Exception::Exception;
};

class TCustomGrid : public QWidget, public TWinControl {
    Q_OBJECT
public:
    explicit TCustomGrid(QWidget* parent = nullptr);

    int ColCount() const { return int(FColWidths.size()); }
    int RowCount() const { return FRowCount; }
    int FixedCols() const { return FFixedCols; }
    int FixedRows() const { return FFixedRows; }
    int DefaultColWidth() const { return FDefaultColWidth; }
    int DefaultRowHeight() const { return FDefaultRowHeight; }

    // The width of a column, counted from 0; both fail with EInvalidGridOperation for a column
    // the grid does not have.
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);

protected:
    // New columns take the default width. Counts below 0 count as 0; the fixed columns and rows
    // shrink with the grid.
    void SetColCount(int count);
    void SetRowCount(int count);
    void SetFixedCols(int count);
    void SetFixedRows(int count);
    // Sets the width of every column.
    void SetDefaultColWidth(int width);
    void SetDefaultRowHeight(int height);

    // The text shown in a cell; none by default.
    virtual QString CellText(int col, int row) const;
    void ApplyColor() override { update(); }
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<int> FColWidths;
    int FRowCount = 5;
    int FFixedCols = 1;
    int FFixedRows = 1;
    int FDefaultColWidth = 64;
    int FDefaultRowHeight = 24;
};

// The draw-grid base: the counts and sizes are the user's to set.
class TCustomDrawGrid : public TCustomGrid {
    Q_OBJECT
public:
    explicit TCustomDrawGrid(QWidget* parent = nullptr);
    using TCustomGrid::SetColCount;
    using TCustomGrid::SetDefaultColWidth;
    using TCustomGrid::SetDefaultRowHeight;
    using TCustomGrid::SetFixedCols;
    using TCustomGrid::SetFixedRows;
    using TCustomGrid::SetRowCount;
};

class TDrawGrid : public TCustomDrawGrid {
    Q_OBJECT
    Q_PROPERTY(int ColCount READ ColCount WRITE SetColCount)
    Q_PROPERTY(int RowCount READ RowCount WRITE SetRowCount)
    Q_PROPERTY(int FixedCols READ FixedCols WRITE SetFixedCols)
    Q_PROPERTY(int FixedRows READ FixedRows WRITE SetFixedRows)
    Q_PROPERTY(int DefaultColWidth READ DefaultColWidth WRITE SetDefaultColWidth)
    Q_PROPERTY(int DefaultRowHeight READ DefaultRowHeight WRITE SetDefaultRowHeight)
public:
    explicit TDrawGrid(QWidget* parent = nullptr);
};

// A draw grid that keeps and shows a text per cell.
class TStringGrid : public TDrawGrid {
    Q_OBJECT
public:
    explicit TStringGrid(QWidget* parent = nullptr);
    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString& text);

protected:
    QString CellText(int col, int row) const override { return Cells(col, row); }

private:
    std::map<std::pair<int, int>, QString> FCells;
};

class TCustomDBGrid;

// One column of a data-bound grid; its width is the grid's own column width.
class TColumn {
public:
    Q_DISABLE_COPY(TColumn)
    int Index() const { return FIndex; }
    int Width() const;
    void SetWidth(int width);
    QString FieldName() const { return FFieldName; }
    void SetFieldName(const QString& name);

private:
    friend class TDBGridColumns;
    TColumn(TCustomDBGrid* grid, int index) : FGrid(grid), FIndex(index) {}
    TCustomDBGrid* FGrid;
    int FIndex;
    QString FFieldName;
};

class TDBGridColumns {
public:
    Q_DISABLE_COPY(TDBGridColumns)
    int Count() const { return int(FItems.size()); }
    // Fails with EInvalidGridOperation for an index outside the collection.
    TColumn* Items(int index) const;
    TColumn* operator[](int index) const { return Items(index); }
    // Appends a column of the grid's default width.
    TColumn* Add();

private:
    friend class TCustomDBGrid;
    explicit TDBGridColumns(TCustomDBGrid* grid) : FGrid(grid) {}
    TCustomDBGrid* FGrid;
    std::vector<std::unique_ptr<TColumn>> FItems;
};

// The data-bound grid base: a title row, an indicator column and one grid column per entry of
// Columns. No data set is attached here.
class TCustomDBGrid : public TCustomGrid {
    Q_OBJECT
public:
    explicit TCustomDBGrid(QWidget* parent = nullptr);
    TDBGridColumns& Columns() { return FColumns; }
    const TDBGridColumns& Columns() const { return FColumns; }
    static constexpr int IndicatorWidth = 11;

protected:
    QString CellText(int col, int row) const override;

private:
    friend class TDBGridColumns;
    friend class TColumn;
    TDBGridColumns FColumns{this};
};

class TDBGrid : public TCustomDBGrid {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
};
