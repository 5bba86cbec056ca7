#pragma once
// A small find bar on an editor (text, previous, next, match case). Ctrl+F in the editor opens
// it, in a band above the editor's text, so that it never covers a match; F3 and Shift+F3 find the
// next and previous match in the editor that has the focus, else in the one searched last. The text is
// searched off the GUI thread on a copy of it, so a search in a reply of any size never holds the window;
// only the caret moves on the GUI thread.
#include "app/extras/EditorSnapshot.h"

#include <QFrame>
#include <QKeyEvent>

#include <atomic>
#include <thread>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TForm1;
class TMemo;

class TFindBar : public QFrame {
    Q_OBJECT
public:
    explicit TFindBar(TMemo* memo);
    ~TFindBar() override;

    // Shows the bar with the focus in its text, which starts as the editor's selection if any.
    void Open();
    // Finds the next (forward) or previous match from the caret, going round the text's end.
    void Find(bool forward);
    TMemo* Memo() const { return FMemo; }

    // The search itself: the start of the first match of needle in text at or after from (forward)
    // or before from (backward), going round; -1 when there is none. wrapped tells whether the
    // match lies past the text's end. stop, when set, ends the search early with -1.
    static qsizetype Search(const QString& text, const QString& needle, qsizetype from, bool forward,
                            Qt::CaseSensitivity cs, bool* wrapped, const std::atomic<bool>* stop = nullptr);

    QLineEdit* Text;
    QToolButton* Previous;
    QToolButton* Next;
    QCheckBox* MatchCase;
    QToolButton* Close;
    QLabel* Status;

signals:
    // A search ended: found (the match is selected) or not.
    void Searched(bool found);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Keys typed in the bar stay in it: none reaches the editor's own key handlers.
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }

private:
    void Place();
    void SizeTexts();
    void RunSearch(const TSnapshotText& text);
    void Shown(quint64 search, const TSnapshotText& text, qsizetype at, qsizetype length, bool wrapped);
    void StopWorker();

    TMemo* FMemo;
    bool FPending = false;  // a search waits for the snapshot
    bool FForward = true;
    quint64 FSearches = 0;
    std::atomic<bool> FStop{false};
    std::thread FWorker;
};

// Puts a find bar on both editors and the window's F3 and Shift+F3.
void InstallFindBars(TForm1* form);
