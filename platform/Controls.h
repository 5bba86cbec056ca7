#pragma once
// Thin Qt widgets named after the component kinds the forms are built from. Each carries a
// Color (0x00BBGGRR or a system colour); windowed ones a DoubleBuffered flag. The class tree
// follows the original one where class tests depend on it: TPanel, TDBNavigator and the gradient
// panel are siblings under TCustomPanel; TEdit and TMemo are siblings, so a memo is not an edit.
#include "platform/TColor.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTextCursor>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class TTextFeed;

// The logical pixel under a pointer position. At a scale above 1 the position is fractional, and
// every device pixel of a logical pixel must hit that pixel, as it is drawn there.
QPoint PixelUnder(const QPointF& position);

// Whether focus arriving at a control enters it: focus coming from another control of the same
// window does, the window's activation giving the focus back to the control that had it does not.
bool FocusEntersControl(QWidget* control, const QFocusEvent* event);

enum TAnchorKind { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = int;
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TBorderStyle { bsNone, bsSingle };

// The colour and layout part that every control shares. Not a QObject: each control class mixes
// it into its own Qt widget.
class TControl {
public:
    explicit TControl(QWidget* self, TColor color = clBtnFace);
    virtual ~TControl() = default;

    TColor Color() const { return FColor; }
    void SetColor(TColor color);

    // Places the control at (left, top, width, height) in its parent and keeps the anchored
    // edges at their distance from the parent's edges when the parent is resized.
    void SetBounds(int left, int top, int width, int height);
    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors anchors);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);

protected:
    // Shows the colour; by default as the widget's window background.
    virtual void ApplyColor();
    QWidget* Self() const { return FSelf; }

private:
    friend class TAlignLayout;
    void TakeAnchorMargins();
    QWidget* FSelf;
    TColor FColor;
    TAnchors FAnchors = akLeft | akTop;
    TAlign FAlign = alNone;
    int FRightMargin = 0;
    int FBottomMargin = 0;
    bool FMarginsTaken = false;
};

class TWinControl : public TControl {
public:
    using TControl::TControl;
    // The platform paints every widget through a back buffer; the flag records the request.
    bool DoubleBuffered() const { return FDoubleBuffered; }
    void SetDoubleBuffered(bool on) { FDoubleBuffered = on; }

private:
    bool FDoubleBuffered = false;
};

// Keeps the aligned children of a container (alTop, alBottom, alClient) and the anchored ones in
// place when the container is resized. Installed by TControl on the parent as needed.
class TAlignLayout : public QObject {
    Q_OBJECT
public:
    static void Watch(QWidget* parent);
    static void Realign(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

class TCustomPanel : public QFrame, public TWinControl {
    Q_OBJECT
public:
    explicit TCustomPanel(QWidget* parent = nullptr);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut v);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut v);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int v);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int v) { FBorderWidth = v; }
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle v);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment v);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString FCaption;
    TBevelCut FBevelInner = bvNone;
    TBevelCut FBevelOuter = bvRaised;
    int FBevelWidth = 1;
    int FBorderWidth = 0;
    TBorderStyle FBorderStyle = bsNone;
    TAlignment FAlignment = taCenter;
};

class TPanel : public TCustomPanel {
    Q_OBJECT
public:
    using TCustomPanel::TCustomPanel;
};

// A data-set navigator: a panel with its row of buttons. No data set is attached here.
class TDBNavigator : public TCustomPanel {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget* parent = nullptr);
};

// The base of the painted custom controls.
class TCustomControl : public QWidget, public TWinControl {
    Q_OBJECT
public:
    explicit TCustomControl(QWidget* parent = nullptr);
};

class TLabel : public QLabel, public TControl {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
    // An auto-sized label grows and shrinks with its caption; a fixed one clips it.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool on);

protected:
    void ApplyColor() override;

private:
    bool FAutoSize = true;
};

class TEdit : public QLineEdit, public TWinControl {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);
    QString Text() const { return text(); }
    void SetText(const QString& text) { setText(text); }

signals:
    void OnEnter(QObject* Sender);
    void OnKeyUp(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);

protected:
    void ApplyColor() override;
    void focusInEvent(QFocusEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

// A multi-line editor. Its text uses CR LF between lines, as the files do; a text that ends with
// CR LF ends with an empty line. CR LF, CR and LF are its only line breaks: every other character
// comes back from Text exactly as it went in (see DocumentText.h). Files are read as UTF-8 when
// they are valid UTF-8, else one byte per character, and written back the same way, so bytes
// nobody edited come back unchanged.
class TMemo : public QPlainTextEdit, public TWinControl {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    // Both read the whole document once; neither costs more than linear time in its size.
    QString Text() const;
    // The text encoded as its file is: one byte per character up to U+00FF when the last load
    // found a file that is not UTF-8 (Latin1), else UTF-8. What SaveToFile writes.
    QByteArray TextBytes() const;
    bool Latin1() const { return FLatin1; }
    // The encoding TextBytes and SaveToFile use from now on.
    void SetLatin1(bool latin1) { FLatin1 = latin1; }
    void SetText(const QString& text);
    void Clear();

    // The line list: the text's own lines, not display rows.
    int LineCount() const;
    QString Line(int index) const;
    void AddLine(const QString& line);

    // Replaces the text with the file's, by the loading rule of the text files.
    void LoadFromFile(const QString& fileName);
    // Replaces the text with the first line of a one-line file (LoadFirstLine), reading no further.
    void LoadLineFromFile(const QString& fileName);
    // Writes the text, creating or replacing the file in one step.
    void SaveToFile(const QString& fileName) const;
    // Shows text that LoadTextFile decoded, keeping its encoding for the next save.
    void SetLoadedText(const QString& text, bool latin1);

    // Fills the empty editor from a feed of LF-separated text in short slices on the event loop,
    // so the window stays usable while a large text goes in; the editor is read-only and does not
    // repaint meanwhile. A piece that does not end in LF is part of a long line that the next
    // piece continues: the editor gives each part a block of its own, so a long line is laid out
    // part by part, and the text and its lines stay as they were. LoadEnded follows: complete once the whole
    // text is in (the encoding the feed reports is kept for the next save), not complete when the feed failed
    // or Clear, SetText or SetLoadedText abandoned the fill. Reading the text finishes the fill first, so a
    // reader never sees a part of it.
    void LoadFromFeed(std::shared_ptr<TTextFeed> feed);
    // Takes the rest of the feed at once.
    void FinishLoad();
    bool Loading() const { return bool(FFeed); }

    bool WordWrap() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }
    void SetWordWrap(bool on);
    // A band of that many pixels above the text, for a bar that must not cover it.
    void SetTextTop(int pixels) { setViewportMargins(0, pixels, 0, 0); }

    // Offsets in the text as its lines are (no break between the parts of a long line), for a
    // screen reader (TMemoAccessible), and back to document positions.
    int AccessibleOffset(int position) const;
    int DocumentPosition(int offset) const;

signals:
    void OnEnter(QObject* Sender);
    void OnKeyUp(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    void LoadEnded(bool complete);

protected:
    void ApplyColor() override;
    void focusInEvent(QFocusEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void TakeOverAccessibleChanges();
    void TellAccessibleChange(int from, int removed, int added);
    const std::vector<int>& Joins() const;
    void FillSlice();
    void InsertFillPiece(const QString& piece);
    void QueueFillSlice();
    void EndLoad(bool complete);
    void CancelLoad();

    bool FLatin1 = false;
    std::shared_ptr<TTextFeed> FFeed;
    QTextCursor FFillCursor;
    bool FFillQueued = false;
    bool FWasReadOnly = false;
    bool FContinueLine = false;  // the fill's last piece ended inside a line
    bool FPartBlocks = false;    // some block continues the line of the block before it
    // Document positions of the breaks before blocks that continue a line, ascending; made when
    // asked for, dropped at a change.
    mutable std::vector<int> FJoins;
    mutable bool FJoinsKnown = false;
};

class TCheckBox : public QCheckBox, public TWinControl {
    Q_OBJECT
public:
    explicit TCheckBox(QWidget* parent = nullptr);
    bool Checked() const { return isChecked(); }
    void SetChecked(bool on) { setChecked(on); }

signals:
    void OnClick(QObject* Sender);
};

class TButton : public QPushButton, public TWinControl {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent = nullptr);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }

signals:
    void OnClick(QObject* Sender);
};

// A horizontal track bar. OnChange comes with every scroll notification: each step by key, page
// or wheel, each click on the channel, each move of a dragged thumb, and the notification that
// ends a drag, click or key press, whether or not the position changed.
class TTrackBar : public QSlider, public TWinControl {
    Q_OBJECT
public:
    explicit TTrackBar(QWidget* parent = nullptr);
    int Position() const { return sliderPosition(); }
    void SetPosition(int position);
    int Min() const { return minimum(); }
    int Max() const { return maximum(); }

signals:
    void OnChange(QObject* Sender);

protected:
    bool event(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // Only the left button moves the bar; the others are taken and do nothing.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // One notch of the wheel is one step, as an arrow key makes.
    void wheelEvent(QWheelEvent* event) override;

private:
    void Notify();
    void EndPress(const QPointF& position);
    // A notification raised while a press is handled is delivered after it, so that a modal
    // question it opens does not sit inside the press.
    bool FInPress = false;
    bool FPressed = false;
    int FWheelDelta = 0;  // the part of a notch not yet stepped
};

// The bar that resizes the control above it. Not a windowed control: it has no DoubleBuffered.
class TSplitter : public QWidget, public TControl {
    Q_OBJECT
public:
    explicit TSplitter(QWidget* parent = nullptr);
    int MinSize() const { return FMinSize; }
    void SetMinSize(int v) { FMinSize = v; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* Target() const;
    int FMinSize = 30;
    int FPressY = 0;
    int FStartHeight = 0;
    bool FDragging = false;
};

class TStatusBar : public QWidget, public TWinControl {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    // Panel widths; the last panel takes the rest of the bar whatever its width.
    void SetPanelWidths(const std::vector<int>& widths);
    int PanelCount() const { return int(FWidths.size()); }
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<int> FWidths;
    std::vector<QString> FTexts;
};

class TTimer : public QTimer {
    Q_OBJECT
public:
    explicit TTimer(QObject* parent = nullptr);
    bool Enabled() const { return isActive(); }
    void SetEnabled(bool on);
    int Interval() const { return interval(); }
    void SetInterval(int ms);

signals:
    void OnTimer(QObject* Sender);
};

class TPageControl : public QWidget, public TWinControl {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);
};

class TMonthCalendar : public QWidget, public TWinControl {
    Q_OBJECT
public:
    explicit TMonthCalendar(QWidget* parent = nullptr);
};

enum TPosition { poDesigned, poDefault, poScreenCenter };

// A top-level form. It owns the components placed on it, in creation order, whichever control
// they sit in. Left, Top, Width and Height are the outer bounds, frame included.
class TForm : public QWidget, public TWinControl {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);

    // Creates a component of the form: named, parented and listed in creation order.
    template <class T> T* Make(QWidget* parent, const char* name)
    {
        T* c = new T(parent);
        c->setObjectName(QString::fromLatin1(name));
        FComponents.push_back(c);
        return c;
    }
    template <class T> T* MakeNonVisual(const char* name)
    {
        T* c = new T(this);
        c->setObjectName(QString::fromLatin1(name));
        FComponents.push_back(c);
        return c;
    }
    // Lists a component made elsewhere as one of the form's own.
    void AddComponent(QObject* component) { FComponents.push_back(component); }
    int ComponentCount() const { return int(FComponents.size()); }
    QObject* Components(int index) const { return FComponents.at(size_t(index)).data(); }

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }
    // The smallest outer size, frame included.
    void SetMinOuterSize(int width, int height);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition position) { FPosition = position; }

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int v);
    void SetTop(int v);
    void SetWidth(int v);
    void SetHeight(int v);
    void SetOuterBounds(int left, int top, int width, int height);

protected:
    bool event(QEvent* event) override;

private:
    QSize FrameExtra() const;
    // Sizes the client for the pending outer size and the minimum, once the frame is known.
    void FitFrame(QSize extra);
    void ApplyMinOuter(QSize extra);
    std::vector<QPointer<QObject>> FComponents;
    // The frame is known only once the window manager has framed the shown window. An outer
    // size asked for before then, and the client size it gave, are kept; when the frame becomes
    // known (or changes) the client is sized so that the outer size is the one asked for, unless
    // the size was changed otherwise meanwhile.
    QSize FPendingOuter{-1, -1};
    QSize FPendingClient{-1, -1};
    QSize FMinOuter{0, 0};
    QSize FKnownExtra{0, 0};
    // Where the form was last placed; reported as its position where the platform cannot tell.
    QPoint FPlacedAt;
    bool FPlaced = false;
    TPosition FPosition = poDefault;
};
