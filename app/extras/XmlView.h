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
#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

class TMemo;

class TXmlView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TXmlView(TMemo* memo);
    ~TXmlView() override;

    // The view of the editor, made on first use.
    static TXmlView* Of(TMemo* memo);

    // The file whose text the editor shows whole and untouched, asked at each build; empty when
    // the text is the editor's own. The banner then gives the error's place in that file.
    void SetSourceFile(std::function<QString()> source) { FSourceFile = std::move(source); }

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
    // The first row in sight under the banner, which stays at the top.
    int FirstVisibleRow() const { return verticalScrollBar()->value() + (HasBanner() ? 1 : 0); }
    // The formatted text as the view shows it: its lines indented by their depth.
    QString FormattedText() const;
    // The layout line that row r shows (-1 for the banner), the characters of indentation before
    // its text, and where that text starts in the viewport.
    int RowLine(int row) const;
    int RowIndent(int row) const;
    qreal RowTextLeft(int row) const;
    // The band of the viewport where row r is painted; empty while it is out of sight.
    QRect RowRect(int row) const;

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

protected:
    void changeEvent(QEvent* event) override;

private:
    // A layout with, for each line, whether it holds printable ASCII only (one advance a
    // character in a fixed-pitch font); made off the GUI thread.
    struct TBuilt {
        std::shared_ptr<const TXmlLayout> Layout;
        std::vector<bool> Plain;
        qint64 ErrorLine = 0;  // the error's place as the banner gives it
        qint64 ErrorColumn = 0;
    };

    bool HasBanner() const { return FLayout && !FLayout->WellFormed; }
    void Rebuild();
    void StartBuild(const TSnapshotText& text);
    void TakeLayout(quint64 build, std::shared_ptr<const TBuilt> built);
    static void PlaceError(TBuilt& built, const QString& source, bool latin1);
    void StopWorker();
    int BodyTop() const;  // where the rows under the banner start
    void Reflow(bool force = false);
    int Columns() const;
    int IndentOf(int line) const;
    qreal TextWidth() const;  // for a line's rows, indentation not taken off
    // The advance of the character at text[i] as it is painted; *step: its length in UTF-16.
    qreal Advance(QStringView text, qsizetype i, int* step) const;
    // Where the rows of a line that is not plain start in it.
    std::vector<qsizetype> BreakLine(QStringView line, qreal width) const;
    // The line and the row within it of view row r (without the banner).
    std::pair<int, qint64> LineOfRow(qint64 row) const;
    // The part of its line that a row shows.
    QStringView RowPart(int line, qint64 part) const;
    void ShowMenu(QWidget* on, const QPoint& globalPos, QMenu* menu);

    TMemo* FMemo;
    QWidget* FMemoViewport = nullptr;
    QAction* FSwitch;
    QAction* FCopy;
    std::function<QString()> FSourceFile;
    std::shared_ptr<const TXmlLayout> FLayout;
    std::shared_ptr<const TBuilt> FBuilt;
    std::vector<qint64> FRowStart;  // first view row of each line, plus the total at the end
    int FColumns = 0;               // characters of the font's advance in the text's width
    int FReflowWidth = -1;          // the viewport width the rows were made for
    qreal FCharAdvance = 1;         // of the font's plain characters
    bool FPlainFixed = true;        // every printable ASCII character has that advance
    std::unordered_map<int, std::vector<qsizetype>> FBreaks;    // row starts of the lines not plain
    mutable std::vector<float> FAdvances;                       // by UTF-16 unit; < 0 while unknown
    mutable std::unordered_map<char32_t, qreal> FWideAdvances;  // beyond the BMP
    bool FWaiting = false;                                      // for the snapshot
    quint64 FBuilds = 0;
    std::atomic<bool> FStop{false};
    std::thread FWorker;
    QTimer FChanged;  // the editor's text changed: rebuild once it rests
};
