// Form placement: a form's bounds and its grids' column widths, per user, one key per executable
// and form.
#include "framework/ApplicationWorkUnit.h"
#include "framework/TextWorkUnit.h"
#include "platform/Controls.h"
#include "platform/Application.h"
#include "platform/Grids.h"
#include "platform/ScreenReach.h"
#include "platform/core/UserStore.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include <exception>

namespace {

// Grids of neither known kind are read as if they had this many columns and write nothing.
constexpr int OtherGridReadColumns = 30;

QString PlacementKey(const QString& exePath, const TForm* form)
{
    return QStringLiteral("SOFTWARE\\keLdor\\") + QFileInfo(exePath).completeBaseName() + QLatin1Char('\\') +
           form->objectName();
}

QString GridValueName(const TCustomGrid* grid)
{
    return QStringLiteral("Grid") + grid->objectName();
}

int ColumnsToRead(const TCustomGrid* grid)
{
    if (qobject_cast<const TDrawGrid*>(grid)) return grid->ColCount();
    if (auto* db = qobject_cast<const TDBGrid*>(grid)) return db->Columns().Count();
    return OtherGridReadColumns;
}

int ColumnsToWrite(const TCustomGrid* grid)
{
    if (qobject_cast<const TDrawGrid*>(grid)) return grid->ColCount();
    if (auto* db = qobject_cast<const TDBGrid*>(grid)) return db->Columns().Count();
    return 0;
}

int ColumnWidth(const TCustomGrid* grid, int col)
{
    if (auto* db = qobject_cast<const TDBGrid*>(grid)) return db->Columns().Items(col)->Width();
    return grid->ColWidths(col);
}

void SetColumnWidth(TCustomGrid* grid, int col, int width)
{
    if (auto* db = qobject_cast<TDBGrid*>(grid))
        db->Columns().Items(col)->SetWidth(width);
    else
        grid->SetColWidths(col, width);
}

// Applies a stored list field by field; empty, malformed and negative fields leave their column.
void RestoreGrid(TCustomGrid* grid, const QString& list)
{
    const int n = ColumnsToRead(grid);
    try {
        for (int j = 1; j <= n; ++j) {
            bool ok = false;
            int width = CommaField(list, j).toInt(&ok);
            if (!ok) width = -1;
            if (width >= 0) SetColumnWidth(grid, j - 1, width);
        }
    } catch (const std::exception&) {
        // A width the grid refuses ends this grid only.
    }
}

QString GridWidthList(const TCustomGrid* grid)
{
    QString list;
    try {
        const int n = ColumnsToWrite(grid);
        for (int i = 0; i < n; ++i) {
            list += PickVariant(list.isEmpty(), QString(), QStringLiteral(",")).toString();
            list += QString::number(ColumnWidth(grid, i));
        }
    } catch (const std::exception&) {
        // The list ends with what it holds.
    }
    return list;
}

// A frame whose title bar is on no screen opens moved just far enough to have it on the nearest
// one, so that the window can be reached; a frame on a screen opens where it was. Where the
// platform places windows itself, nothing is moved.
QPoint ReachableFramePosition(const TForm* form, int left, int top, int width, int height)
{
    if (Application && !Application->WindowPositionsKnown()) return {left, top};
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    const int titleHeight = form->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, form);
    return ReachablePosition(QRect(left, top, width, height), screens, titleHeight);
}

}  // namespace

void RestoreFormPlacement(const QString& exePath, TForm* form)
{
    int top = form->Top();
    int left = form->Left();
    int height = form->Height();
    int width = form->Width();
    const QString key = PlacementKey(exePath, form);
    {
        TRegistry registry;
        try {
            if (registry.KeyExists(key) && registry.OpenKey(key, false) &&
                registry.ValueExists(QStringLiteral("x"))) {
                // Each value is applied once read; the first missing or non-integer one ends the
                // reading and no grid is restored.
                top = registry.ReadInteger(QStringLiteral("y"));
                left = registry.ReadInteger(QStringLiteral("x"));
                height = registry.ReadInteger(QStringLiteral("Height"));
                width = registry.ReadInteger(QStringLiteral("Width"));
                for (int i = 0; i < form->ComponentCount(); ++i) {
                    auto* grid = qobject_cast<TCustomGrid*>(form->Components(i));
                    if (!grid) continue;
                    const QString name = GridValueName(grid);
                    if (registry.ValueExists(name)) RestoreGrid(grid, registry.ReadString(name));
                }
            }
        } catch (const std::exception&) {
            // The store's failures are never shown; the bounds read so far still apply.
        }
        registry.CloseKey();
    }
    const QPoint at = ReachableFramePosition(form, left, top, width, height);
    form->SetPosition(poDesigned);
    form->SetTop(at.y());
    form->SetLeft(at.x());
    form->SetHeight(height);
    form->SetWidth(width);
}

void SaveFormPlacement(const QString& exePath, TForm* form)
{
    const int top = form->Top();
    const int left = form->Left();
    const int height = form->Height();
    const int width = form->Width();
    TRegistry registry;
    try {
        // Whether the key opened is not asked: writing to a key that is not open fails below.
        registry.OpenKey(PlacementKey(exePath, form), true);
        // One save for the whole key.
        QList<TRegistryValue> values = {{QStringLiteral("y"), top},
                                        {QStringLiteral("x"), left},
                                        {QStringLiteral("Height"), height},
                                        {QStringLiteral("Width"), width}};
        for (int i = 0; i < form->ComponentCount(); ++i) {
            auto* grid = qobject_cast<TCustomGrid*>(form->Components(i));
            if (!grid) continue;
            const QString list = GridWidthList(grid);
            // An empty list leaves an older one in place.
            if (!list.isEmpty()) values.append({GridValueName(grid), list});
        }
        registry.WriteValues(values);
    } catch (const std::exception&) {
        // The store's failures are never shown.
    }
    registry.CloseKey();
}
