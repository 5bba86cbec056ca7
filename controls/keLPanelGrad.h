#pragma once
// A container panel that paints its whole surface itself: a two-colour gradient in one of seven
// styles, its caption, the inherited bevels and a one-pixel border whose sides can be switched off
// one by one. On request the user drags the panel, or the window it sits on, with the left button:
// an outline follows the pointer and the move happens on release.
#include "platform/Canvas.h"
#include "platform/Controls.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace keLPanelGrad {
Q_NAMESPACE
enum TWhoToMove { mwNone, mwSelf, mwParent };
Q_ENUM_NS(TWhoToMove)
enum TGradientStyle {
    gsHorizontal,
    gsVertical,
    gsVerticalCenter,
    gsHorizontalCenter,
    gsElliptic,
    gsRectangle,
    gsXP
};
Q_ENUM_NS(TGradientStyle)
enum TBorderLines { blAll, blNone, blNotLeft, blNotTop, blNotBottom, blNotRight, blHorizontal, blVertical };
Q_ENUM_NS(TBorderLines)
}  // namespace keLPanelGrad

using keLPanelGrad::TBorderLines;
using keLPanelGrad::TGradientStyle;
using keLPanelGrad::TWhoToMove;
using enum keLPanelGrad::TWhoToMove;
using enum keLPanelGrad::TGradientStyle;
using enum keLPanelGrad::TBorderLines;

class TDragOutline;

class TkeLPanelGrad : public TCustomPanel {
    Q_OBJECT
    Q_DISABLE_COPY(TkeLPanelGrad)
    Q_PROPERTY(keLPanelGrad::TWhoToMove MoveWho READ MoveWho WRITE SetMoveWho)
    Q_PROPERTY(TColor BeginColor READ BeginColor WRITE SetBeginColor)
    Q_PROPERTY(TColor EndColor READ EndColor WRITE SetEndColor)
    Q_PROPERTY(TColor BorderColor READ BorderColor WRITE SetBorderColor)
    Q_PROPERTY(keLPanelGrad::TGradientStyle GradientStyle READ GradientStyle WRITE SetGradientStyle)
    Q_PROPERTY(keLPanelGrad::TBorderLines BorderLines READ BorderLines WRITE SetBorderLines)
    // Inherited panel properties that painting reads, published again.
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(TAlignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(TBevelCut BevelInner READ BevelInner WRITE SetBevelInner)
    Q_PROPERTY(TBevelCut BevelOuter READ BevelOuter WRITE SetBevelOuter)
    Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
    Q_PROPERTY(TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)

public:
    explicit TkeLPanelGrad(QWidget* owner = nullptr);
    ~TkeLPanelGrad() override;

    TWhoToMove MoveWho() const { return FMoveWho; }
    void SetMoveWho(TWhoToMove value);
    TColor BeginColor() const { return FBeginColor; }
    void SetBeginColor(TColor value);
    TColor EndColor() const { return FEndColor; }
    void SetEndColor(TColor value);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor value);
    TGradientStyle GradientStyle() const { return FGradientStyle; }
    void SetGradientStyle(TGradientStyle value);
    TBorderLines BorderLines() const { return FBorderLines; }
    void SetBorderLines(TBorderLines value);

    // Composes the whole picture into the off-screen image, as every paint does before its copy
    // to the screen; at a scale other than 1, with that many device pixels for each pixel.
    void RenderOffscreen(qreal scale = 1);
    const TBitmap& Offscreen() const { return *FOffscreen; }

    // The outline of the drag in progress, in the coordinates of the moved control's parent (of
    // the screen for a window); meaningful while Dragging().
    bool Dragging() const { return FDragging; }
    TRect DragRect() const { return FDragRect; }

signals:
    void OnClick(QObject* Sender);
    void OnDblClick(QObject* Sender);
    void OnMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnResize(QObject* Sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
    virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

private:
    void FillHorizontal(int r0, int g0, int b0, int dr, int dg, int db);
    void FillVertical(int r0, int g0, int b0, int dr, int dg, int db);
    void FillVerticalCenter(int r0, int g0, int b0, int dr, int dg, int db);
    void FillHorizontalCenter(int r0, int g0, int b0, int dr, int dg, int db);
    void FillElliptic(int r0, int g0, int b0, int dr, int dg, int db);
    void FillRectangle(int r0, int g0, int b0, int dr, int dg, int db);
    void DrawCaption();
    void DrawEdges();

    // The control a drag moves: the panel or its parent; null when there is none.
    QWidget* MovedControl() const;
    static TRect BoundsOf(const QWidget* w);
    void ShowOutline(const TRect& r);
    void RemoveOutline();
    void EndDrag();

    TWhoToMove FMoveWho = mwNone;
    TColor FBeginColor = 0;
    TColor FEndColor = 0;
    TColor FBorderColor = 0;
    TGradientStyle FGradientStyle = gsVertical;
    TBorderLines FBorderLines = blAll;
    std::unique_ptr<TBitmap> FOffscreen;

    bool FLeftDown = false;
    TPoint FPressPoint;
    TPoint FLastPoint;
    // Stands in for the device context of the drag: held from the press to the end of the drag.
    bool FDragging = false;
    bool FDragOnScreen = false;
    TRect FDragRect;
    std::unique_ptr<TDragOutline> FOutline;
    bool FClickPending = false;
};
