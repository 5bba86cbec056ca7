/*
 * Paints a gradient panel and lets the user drag it, or its parent, by outline. A paint runs
 * RenderOffscreen, which lays gradient, caption and edges in that order into the shared bitmap
 * FOffscreen, and paintEvent then copies the result to the screen. The property setters therefore
 * only store a value and ask for a repaint. On the input side the Qt handlers translate events
 * into MouseDown, MouseMove and MouseUp, which share FLeftDown, FDragging and FPressPoint. The
 * press grabs the mouse, moves only shift the outline window, and the control itself changes
 * position on release, after EndDrag has cleared the drag state.
 */
#include "controls/keLPanelGrad.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

// The drag outline. A focus rectangle drawn by XOR on the screen has no portable counterpart, so
// a frameless top-level window that never takes focus or input shows the dotted frame instead;
// showing it draws the outline, hiding it removes it, and it lies above every window as the
// screen drawing did.
class TDragOutline : public QWidget {
public:
    TDragOutline()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput)
    {
        setObjectName(QStringLiteral("DragOutline"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
    }

    // r in screen coordinates, half-open.
    void ShowAt(const TRect& r)
    {
        // A rectangle without width or height still gives a window one pixel across.
        const QRect g(r.Left, r.Top, std::max(r.Width(), 1), std::max(r.Height(), 1));
        setGeometry(g);
        // Only the one-pixel frame belongs to the window; what lies inside stays visible.
        QRegion ring(0, 0, g.width(), g.height());
        // With a side of 2 pixels or less there is no interior to cut out. A 5 by 4 window loses
        // the 3 by 2 block at (1, 1) and keeps its 14 frame pixels.
        if (g.width() > 2 && g.height() > 2) ring -= QRegion(1, 1, g.width() - 2, g.height() - 2);
        setMask(ring);
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        TBitmap image(width(), height());
        TCanvas& c = image.Canvas();
        c.Brush = TBrush{clWhite, bsSolid};
        // The white interior is cut away by the mask set in ShowAt; only the outer ring reaches
        // the screen.
        c.FillRect(Rect(0, 0, width(), height()));
        c.Brush.Color = clBlack;
        c.FrameRect(Rect(0, 0, width(), height()));
        // Every other pixel inverted: black and white dots, visible on any background.
        c.DrawFocusRect(Rect(0, 0, width(), height()));
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, image.Image());
    }
};

TkeLPanelGrad::TkeLPanelGrad(QWidget* owner) : TCustomPanel(owner)
{
    FBeginColor = 0x00DECFCF;
    FEndColor = 0x00D2BDBD;
    FBorderColor = 0x00A57A7A;
    // The inherited colour follows the gradient's start colour, here and in SetBeginColor.
    SetColor(FBeginColor);
    SetBevelInner(bvNone);
    SetBevelOuter(bvNone);
    // DrawEdges draws the border lines only under bsNone; another style suppresses them.
    SetBorderStyle(bsNone);
    FBorderLines = blAll;
    FGradientStyle = gsVertical;
    FOffscreen = std::make_unique<TBitmap>();
    // DrawEdges sets just the pen's width and colour, so style and mode must hold from one paint
    // to the next. The fills that clear the pen put it back to solid for this reason.
    FOffscreen->Canvas().Pen.Style = psSolid;
    FOffscreen->Canvas().Pen.Mode = pmCopy;
    // Every pixel is painted from the off-screen image; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Defined in this file because the unique_ptr to TDragOutline needs the complete class to delete
// it. A panel destroyed in mid-drag also has to give back the grab taken in MouseDown.
TkeLPanelGrad::~TkeLPanelGrad()
{
    if (FDragging) releaseMouse();
}

void TkeLPanelGrad::SetMoveWho(TWhoToMove value)
{
    // No repaint, since the picture does not depend on it. A change in mid-drag counts at once:
    // after a switch to mwNone the outline stands still, and the next release ends the drag
    // without a move.
    FMoveWho = value;
}

void TkeLPanelGrad::SetBeginColor(TColor value)
{
    if (value == FBeginColor) return;
    FBeginColor = value;
    SetColor(value);
    update();
}

void TkeLPanelGrad::SetEndColor(TColor value)
{
    if (value == FEndColor) return;
    FEndColor = value;
    update();
}

void TkeLPanelGrad::SetBorderColor(TColor value)
{
    if (value == FBorderColor) return;
    FBorderColor = value;
    update();
}

void TkeLPanelGrad::SetGradientStyle(TGradientStyle value)
{
    if (value == FGradientStyle) return;
    FGradientStyle = value;
    update();
}

void TkeLPanelGrad::SetBorderLines(TBorderLines value)
{
    if (value == FBorderLines) return;
    FBorderLines = value;
    update();
}

// ---- painting ------------------------------------------------------------------------------

namespace {
// Colour of step i of n; each component wraps into a byte.
TColor StepColor(int i, int n, int r0, int g0, int b0, int dr, int dg, int db)
{
    // Step 0 gives the start colour and step n the end colour; a negative difference counts
    // downward. With the constructor's colours red runs from 207 to 189, so step 128 of 255 adds
    // -9 and gives 198.
    return RGB(r0 + MulDiv(i, dr, n), g0 + MulDiv(i, dg, n), b0 + MulDiv(i, db, n));
}
}  // namespace

void TkeLPanelGrad::RenderOffscreen(qreal scale)
{
    FOffscreen->SetScale(scale);
    FOffscreen->SetWidth(width());
    FOffscreen->SetHeight(height());
    if (FOffscreen->Width() == 0 || FOffscreen->Height() == 0) return;
    // The colours' bytes as stored: a system colour is split, not resolved.
    const int r0 = GetRValue(FBeginColor), g0 = GetGValue(FBeginColor), b0 = GetBValue(FBeginColor);
    // Signed differences from -255 to 255, so that a component can fall as well as rise along the
    // gradient.
    const int dr = GetRValue(FEndColor) - r0, dg = GetGValue(FEndColor) - g0, db = GetBValue(FEndColor) - b0;
    switch (FGradientStyle) {
    case gsHorizontal:
        FillHorizontal(r0, g0, b0, dr, dg, db);
        break;
    case gsVertical:
        FillVertical(r0, g0, b0, dr, dg, db);
        break;
    case gsVerticalCenter:
        FillVerticalCenter(r0, g0, b0, dr, dg, db);
        break;
    case gsHorizontalCenter:
        FillHorizontalCenter(r0, g0, b0, dr, dg, db);
        break;
    case gsElliptic:
    case gsXP:
        FillElliptic(r0, g0, b0, dr, dg, db);
        break;
    case gsRectangle:
        FillRectangle(r0, g0, b0, dr, dg, db);
        break;
    }
    // The order matters: the caption lies over the gradient, and the edges come last so that a
    // long caption cannot cover them.
    DrawCaption();
    DrawEdges();
}

void TkeLPanelGrad::FillHorizontal(int r0, int g0, int b0, int dr, int dg, int db)
{
    TCanvas& c = FOffscreen->Canvas();
    c.Brush.Style = bsSolid;
    const int w = width(), h = height();
    // Each band ends where the next begins, by the same expression, so rounding leaves neither gap
    // nor overlap, and the last band ends exactly at w. Below 256 pixels some bands have no width.
    // The colour is divided by 255 rather than 256 so that the last band gets the full end colour.
    for (int i = 0; i <= 255; ++i) {
        c.Brush.Color = StepColor(i, 255, r0, g0, b0, dr, dg, db);
        c.FillRect(Rect(MulDiv(i, w, 256), 0, MulDiv(i + 1, w, 256), h));
    }
}

void TkeLPanelGrad::FillVertical(int r0, int g0, int b0, int dr, int dg, int db)
{
    TCanvas& c = FOffscreen->Canvas();
    c.Brush.Style = bsSolid;
    const int w = width(), h = height();
    // The bands of FillHorizontal turned to rows: at a height of 512, band 10 fills rows 20 and
    // 21.
    for (int i = 0; i <= 255; ++i) {
        c.Brush.Color = StepColor(i, 255, r0, g0, b0, dr, dg, db);
        c.FillRect(Rect(0, MulDiv(i, h, 256), w, MulDiv(i + 1, h, 256)));
    }
}

void TkeLPanelGrad::FillVerticalCenter(int r0, int g0, int b0, int dr, int dg, int db)
{
    TCanvas& c = FOffscreen->Canvas();
    c.Brush.Style = bsSolid;
    const int w = FOffscreen->Width(), h = FOffscreen->Height();
    const int half = h / 2;
    // One row per step from both ends towards the middle. The loop includes half so that the
    // middle is covered: at a height of 101 both fills of step 50 hit row 50, and at 100 they hit
    // rows 50 and 49, overwriting step 49 there.
    for (int i = 0; i <= half; ++i) {
        c.Brush.Color = StepColor(i, half, r0, g0, b0, dr, dg, db);
        c.FillRect(Rect(0, MulDiv(i, half, half), w, MulDiv(i + 1, half, half)));
        // Given bottom edge first; the fill normalises it to row h - 1 - i.
        c.FillRect(Rect(0, h - MulDiv(i, half, half), w, h - MulDiv(i + 1, half, half)));
    }
}

void TkeLPanelGrad::FillHorizontalCenter(int r0, int g0, int b0, int dr, int dg, int db)
{
    TCanvas& c = FOffscreen->Canvas();
    c.Brush.Style = bsSolid;
    const int w = FOffscreen->Width(), h = FOffscreen->Height();
    const int half = w / 2;
    for (int i = 0; i <= half; ++i) {
        c.Brush.Color = StepColor(i, half, r0, g0, b0, dr, dg, db);
        c.FillRect(Rect(MulDiv(i, half, half), 0, MulDiv(i + 1, half, half), h));
        // Mirrors the column to w - 1 - i; the right edge is given first and relies on the same
        // normalising as in FillVerticalCenter.
        c.FillRect(Rect(w - MulDiv(i, half, half), 0, w - MulDiv(i + 1, half, half), h));
    }
}

void TkeLPanelGrad::FillElliptic(int r0, int g0, int b0, int dr, int dg, int db)
{
    TCanvas& c = FOffscreen->Canvas();
    // With a visible pen each ellipse would get an outline in whatever colour DrawEdges used last.
    c.Pen.Style = psClear;
    c.Pen.Mode = pmCopy;
    c.Brush.Style = bsSolid;
    const double w = FOffscreen->Width(), h = FOffscreen->Height();
    const double sx = (w / 4 + w / 2) / 155, sy = (h / 4 + h / 2) / 155;
    // The boxes start a quarter of the size outside the panel, because an ellipse inscribed in the
    // panel would miss the corners. They shrink from there, each painting over the one before and
    // leaving a ring of it. At a width of 310 sx is 1.5, so the first box spans -76 to 386 and the
    // one of step 154 has closed on the centre, 155.
    double left = -w / 4, top = -h / 4, right = w + w / 4, bottom = h + h / 4;
    for (int i = 0; i <= 155; ++i) {
        left += sx;
        right -= sx;
        top += sy;
        bottom -= sy;
        c.Brush.Color = StepColor(i, 155, r0, g0, b0, dr, dg, db);
        // The last box has passed the centre; the canvas normalises it to a sliver there.
        c.Ellipse(int(left), int(top), int(right), int(bottom));
    }
    c.Pen.Style = psSolid;
}

void TkeLPanelGrad::FillRectangle(int r0, int g0, int b0, int dr, int dg, int db)
{
    TCanvas& c = FOffscreen->Canvas();
    c.Pen.Style = psClear;
    c.Pen.Mode = pmCopy;
    c.Brush.Style = bsSolid;
    const double w = FOffscreen->Width(), h = FOffscreen->Height();
    // Half the size in 255 parts, so all four sides close on the centre together. At a width of
    // 510 sx is 1 and the box of step 100 spans 101 to 409.
    const double sx = w / 2 / 255, sy = h / 2 / 255;
    double left = 0, top = 0, right = w, bottom = h;
    for (int i = 0; i <= 255; ++i) {
        left += sx;
        top += sy;
        right -= sx;
        bottom -= sy;
        c.Brush.Color = StepColor(i, 255, r0, g0, b0, dr, dg, db);
        c.FillRect(Rect(int(left), int(top), int(right), int(bottom)));
    }
    c.Pen.Style = psSolid;
}

void TkeLPanelGrad::DrawCaption()
{
    TCanvas& c = FOffscreen->Canvas();
    const QColor ink = palette().color(QPalette::WindowText);
    c.Font = TFont{font(), RGB(ink.red(), ink.green(), ink.blue())};
    // Leaves the gradient visible behind the letters. Each fill sets the brush back to solid
    // before it paints.
    c.Brush.Style = bsClear;
    // k keeps left- and right-aligned text clear of the bevels. With both bevels 2 wide k is 4,
    // and a text of 60 pixels aligned right in a panel of 200 starts at 136.
    int k = 0;
    if (BevelInner() != bvNone) k += BevelWidth();
    if (BevelOuter() != bvNone) k += BevelWidth();
    const QString text = Caption();
    const int iw = FOffscreen->Width(), ih = FOffscreen->Height();
    const int tw = c.TextWidth(text), th = c.TextHeight(text);
    const int y = (ih - th) / 2;
    int x = 0;
    switch (Alignment()) {
    case taLeftJustify:
        x = k;
        break;
    case taRightJustify:
        x = iw - tw - k;
        break;
    case taCenter:
        // Negative when the text is wider than the panel, which then cuts it off at both ends.
        x = (iw - tw) / 2;
        break;
    }
    c.TextOut(x, y, text);
}

void TkeLPanelGrad::DrawEdges()
{
    TCanvas& c = FOffscreen->Canvas();
    c.Pen.Width = 1;
    const int r = width() - 1, b = height() - 1, n = BevelWidth();
    auto rings = [&](TBevelCut cut, int inset) {
        const TColor first = cut == bvLowered ? clBtnShadow : clBtnHighlight;
        const TColor second = cut == bvLowered ? clBtnHighlight : clBtnShadow;
        // Each pass draws one ring, left and top in the first colour, right and bottom in the
        // second, and the next ring lies one pixel further in.
        for (int i = inset; i < inset + n; ++i) {
            c.Pen.Color = first;
            c.MoveTo(i, b - i);
            c.LineTo(i, i);
            c.LineTo(r - i, i);
            c.Pen.Color = second;
            c.LineTo(r - i, b - i);
            c.LineTo(i, b - i);
        }
    };
    if (BevelOuter() != bvNone) rings(BevelOuter(), 0);
    // The inner bevel starts where the outer one ends: with a width of 2 the outer takes rings 0
    // and 1, the inner 2 and 3. Without an outer bevel it starts at the panel's edge.
    if (BevelInner() != bvNone) rings(BevelInner(), BevelOuter() != bvNone ? n : 0);
    if (BorderStyle() != bsNone) return;
    // top, bottom, left, right
    static constexpr bool Sides[8][4] = {
        {true, true, true, true},      // blAll
        {false, false, false, false},  // blNone
        {true, true, false, true},     // blNotLeft
        {false, true, true, true},     // blNotTop
        {true, false, true, true},     // blNotBottom
        {true, true, true, false},     // blNotRight
        {true, true, false, false},    // blHorizontal
        {false, false, true, true},    // blVertical
    };
    // The enum value is the row index, so the rows must keep the order of TBorderLines, and a new
    // enumerator needs a row of its own.
    const bool* side = Sides[FBorderLines];
    c.Pen.Color = FBorderColor;
    if (side[0]) c.MoveTo(0, 0), c.LineTo(r, 0);
    if (side[1]) c.MoveTo(0, b), c.LineTo(r, b);
    if (side[2]) c.MoveTo(0, 0), c.LineTo(0, b);
    if (side[3]) c.MoveTo(r, 0), c.LineTo(r, b);
}

void TkeLPanelGrad::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    RenderOffscreen(PaintScale(p));
    if (FOffscreen->Width() == 0 || FOffscreen->Height() == 0) return;
    // One plain block copy of the picture composed at the device's resolution.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), FOffscreen->Image());
}

void TkeLPanelGrad::resizeEvent(QResizeEvent* event)
{
    TCustomPanel::resizeEvent(event);
    emit OnResize(this);
}

// ---- moving by drag ------------------------------------------------------------------------

QWidget* TkeLPanelGrad::MovedControl() const
{
    switch (FMoveWho) {
    case mwSelf:
        return const_cast<TkeLPanelGrad*>(this);
    case mwParent:
        // Null for a panel without a parent; callers check for it.
        return parentWidget();
    case mwNone:
        break;
    }
    return nullptr;
}

TRect TkeLPanelGrad::BoundsOf(const QWidget* w)
{
    // A window's bounds are its outer frame on the screen; a child's lie in its parent.
    const QRect g = w->isWindow() ? w->frameGeometry() : w->geometry();
    return Bounds(g.x(), g.y(), g.width(), g.height());
}

void TkeLPanelGrad::ShowOutline(const TRect& r)
{
    if (!FOutline) FOutline = std::make_unique<TDragOutline>();
    TRect screen = r;
    // The outline is shown where the moved control would land, whichever surface the rectangle's
    // coordinates belong to.
    const QWidget* moved = MovedControl();
    // A child's rectangle is relative to its parent and has to be shifted to the screen; a
    // window's already is in screen coordinates. A child at (20, 30) in a parent whose origin is
    // at (500, 400) is outlined at (520, 430).
    if (!FDragOnScreen && moved && !moved->isWindow() && moved->parentWidget()) {
        const QPoint origin = moved->parentWidget()->mapToGlobal(QPoint(0, 0));
        screen = Rect(r.Left + origin.x(), r.Top + origin.y(), r.Right + origin.x(), r.Bottom + origin.y());
    }
    FOutline->ShowAt(screen);
}

void TkeLPanelGrad::RemoveOutline()
{
    if (FOutline) FOutline->hide();
}

void TkeLPanelGrad::EndDrag()
{
    // FPressPoint and FLeftDown stay as they are, since MouseUp still computes the offset from the
    // press point after this call.
    releaseMouse();
    RemoveOutline();
    FDragging = false;
    FDragOnScreen = false;
}

void TkeLPanelGrad::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    // The signal goes out first, so a handler can still change MoveWho and decide whether this
    // press starts a drag.
    emit OnMouseDown(this, Button, Shift, X, Y);
    if (FMoveWho == mwNone || Button != Qt::LeftButton || FDragging) return;
    QWidget* moved = MovedControl();
    if (!moved) return;
    // The grab keeps moves and the release coming to the panel while the pointer is outside it.
    grabMouse();
    FDragging = true;
    FDragOnScreen = FMoveWho == mwParent && moved == QApplication::activeWindow();
    FPressPoint = FLastPoint = Point(X, Y);
    FDragRect = BoundsOf(moved);
    ShowOutline(FDragRect);
    // mousePressEvent has set this already; a descendant that calls MouseDown directly needs it
    // here, as MouseMove ignores a drag without it.
    FLeftDown = true;
}

void TkeLPanelGrad::MouseMove(Qt::KeyboardModifiers Shift, int X, int Y)
{
    emit OnMouseMove(this, Shift, X, Y);
    if (FMoveWho == mwNone || !FLeftDown || !FDragging) return;
    QWidget* moved = MovedControl();
    if (!moved) return;
    RemoveOutline();
    FLastPoint = Point(X, Y);
    const TRect b = BoundsOf(moved);
    // The offset is the whole way from the press point, added to the control's present bounds, not
    // to the last outline, so nothing accumulates. Pressed at (10, 10) with the pointer now at
    // (35, 22), a control at (100, 50) is outlined at (125, 62).
    const int dx = X - FPressPoint.X, dy = Y - FPressPoint.Y;
    FDragRect = Rect(b.Left + dx, b.Top + dy, b.Right + dx, b.Bottom + dy);
    ShowOutline(FDragRect);
}

void TkeLPanelGrad::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)
{
    emit OnMouseUp(this, Button, Shift, X, Y);
    if (!FLeftDown) return;
    if (FDragging) {
        // Any release ends a drag: the pointer and the outline are never left behind. Only the
        // left button's release moves.
        QWidget* moved = Button == Qt::LeftButton ? MovedControl() : nullptr;
        // Ends the drag before the control is touched, so the grab is released and the outline
        // gone by the time a child is hidden and moved.
        EndDrag();
        // A release on the very point of the press is a plain click and moves nothing.
        if (moved && Point(X, Y) != FPressPoint) {
            const QPoint delta(X - FPressPoint.X, Y - FPressPoint.Y);
            if (moved->isWindow()) {
                // Hiding a window would drop its activation and let the window manager place it
                // anew, so a window simply moves.
                moved->move(moved->pos() + delta);
            } else {
                moved->setVisible(false);
                moved->move(moved->pos() + delta);
                moved->setVisible(true);
            }
        }
    }
    FLeftDown = false;
}

void TkeLPanelGrad::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        FLeftDown = true;
        FClickPending = true;
    }
    MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TkeLPanelGrad::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press as well.
    mousePressEvent(event);
    // The press above has armed another click, so releasing over the panel after this signal emits
    // OnClick a second time.
    if (event->button() == Qt::LeftButton) emit OnDblClick(this);
}

void TkeLPanelGrad::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    MouseMove(event->modifiers(), p.x(), p.y());
}

void TkeLPanelGrad::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // A click needs both press and release of the left button, the latter inside the panel. It is
    // emitted before MouseUp, thus before a drag moves anything, and p still refers to the old
    // position.
    if (event->button() == Qt::LeftButton && FClickPending) {
        FClickPending = false;
        if (rect().contains(p)) emit OnClick(this);
    }
    MouseUp(event->button(), event->modifiers(), p.x(), p.y());
}
