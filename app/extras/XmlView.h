#pragma once
// A read-only formatted view of the response editor's XML, switched on and off from the
// editor's context menu. It lies over the editor and never changes the editor's text or the
// response file. The layout is built off the GUI thread from a copy of the text; the view lays
// out and paints only the rows in sight, so a reply of any size, one line or many, stays
// responsive. Long lines wrap at the view's width.
#include "app/extras/EditorSnapshot.h"
#include "app/extras/XmlFormat.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QScrollBar>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class TMemo;

class TXmlView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TXmlView(TMemo* memo);
    ~TXmlView() override;

    // The view of the editor, made on first use.
    static TXmlView* Of(TMemo* memo);

    // The context menu's switch.
    QAction* Switch() const { return FSwitch; }
    void SetOn(bool on);
    bool On() const { return FSwitch->isChecked(); }

    // The layout shown; null while it is being built.
    std::shared_ptr<const TXmlLayout> Layout() const { return FLayout; }
    // The first line of the view: why the text is not well-formed and where; empty otherwise.
    QString Banner() const;
    // The text of row r as painted, indentation included; for the rows in sight.
    QString RowText(int row) const;
    int RowCount() const { return FRowStart.empty() ? 0 : int(FRowStart.back()) + (HasBanner() ? 1 : 0); }
    int FirstVisibleRow() const { return verticalScrollBar()->value(); }

signals:
    // A layout of the editor's current text is shown.
    void Built();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HasBanner() const { return FLayout && !FLayout->WellFormed; }
    void Rebuild();
    void StartBuild(const TSnapshotText& text);
    void TakeLayout(quint64 build, std::shared_ptr<const TXmlLayout> layout);
    void StopWorker();
    void Reflow();
    int Columns() const;
    int IndentOf(int line) const;
    // The line and the row within it of view row r (without the banner).
    std::pair<int, qint64> LineOfRow(qint64 row) const;
    void ShowMenu(QWidget* on, const QPoint& globalPos, QMenu* menu);

    TMemo* FMemo;
    QWidget* FMemoViewport = nullptr;
    QAction* FSwitch;
    QAction* FCopy;
    std::shared_ptr<const TXmlLayout> FLayout;
    std::vector<qint64> FRowStart;  // first view row of each line, plus the total at the end
    int FColumns = 0;
    bool FWaiting = false;  // for the snapshot
    quint64 FBuilds = 0;
    std::atomic<bool> FStop{false};
    std::thread FWorker;
    QTimer FChanged;  // the editor's text changed: rebuild once it rests
};
