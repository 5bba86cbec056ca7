#include "controls/keLRangeBar.h"

#include "platform/Canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Results this far beyond the int range still compare like the exact value against any position
// plus NonCrossMin, and stay clear of overflow.
constexpr std::int64_t FarBeyond = std::int64_t(1) << 40;
// Pixel coordinates are kept well inside the int range so that h can be added without overflow.
constexpr double PixelLimit = double(1 << 30);

int ClampToInt(std::int64_t v, int lo, int hi)
{
    return int(std::clamp<std::int64_t>(v, lo, hi));
}

// Round to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double v)
{
    return std::nearbyint(v);
}

// The press position moved by d pixels of a track of trackLength pixels spanning span units: the
// product is exact (no 32-bit wrap on a wide scale), the division is in floating point and the
// fraction is dropped toward zero.
std::int64_t DragValue(int pressPosition, std::int64_t d, std::int64_t span, int trackLength)
{
    const long double moved = std::trunc((long double)d * (long double)span / trackLength);
    return pressPosition + std::int64_t(std::clamp<long double>(moved, -FarBeyond, FarBeyond));
}

int PixelOf(double v)
{
    return int(std::clamp(v, -PixelLimit, PixelLimit));
}

}  // namespace

TkeLRangeBar::TkeLRangeBar(QWidget* parent) : TCustomControl(parent)
{
    SetDoubleBuffered(true);
    // Every pixel is painted here, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(160, 30);
    CalcMargins();
}

void TkeLRangeBar::CalcMargins()
{
    const int h = FThumbWidth / 2;
    FMarginA = TThumbMargins{h + 1, h + 1, h + 3, h + 1};
    FMarginB = FMarginA;
}

// ---- property writes ----------------------------------------------------------------------

void TkeLRangeBar::SetMax(int value)
{
    if (value == FMax || value <= FMin) return;
    FMax = value;
    update();
}

void TkeLRangeBar::SetMin(int value)
{
    if (value == FMin || value >= FMax) return;
    FMin = value;
    update();
}

void TkeLRangeBar::SetThumbAColor(TColor value)
{
    if (value == FThumbAColor) return;
    FThumbAColor = value;
    update();
}

void TkeLRangeBar::SetThumbBColor(TColor value)
{
    if (value == FThumbBColor) return;
    FThumbBColor = value;
    update();
}

void TkeLRangeBar::SetThumbWidth(int value)
{
    if (value == FThumbWidth || value < 2) return;
    FThumbWidth = value;
    CalcMargins();
    update();
}

void TkeLRangeBar::SetTicksColor(TColor value)
{
    if (value == FTicksColor) return;
    FTicksColor = value;
    update();
}

void TkeLRangeBar::SetColor(TColor value)
{
    if (value == FColor) return;
    FColor = value;
    // Keeps the inherited colour in step, so a write through the base class lands here too.
    TCustomControl::SetColor(value);
    update();
}

void TkeLRangeBar::ApplyColor()
{
    // The inherited colour changed (through the base class): it is this control's Color.
    SetColor(TCustomControl::Color());
}

void TkeLRangeBar::SetGaugeColor(TColor value)
{
    if (value == FGaugeColor) return;
    FGaugeColor = value;
    update();
}

void TkeLRangeBar::SetRangeColor(TColor value)
{
    if (value == FRangeColor) return;
    FRangeColor = value;
    update();
}

void TkeLRangeBar::SetTickMarksStyle(TTickmarksStyle value)
{
    if (value == FTickMarksStyle) return;
    FTickMarksStyle = value;
    update();
}

void TkeLRangeBar::SetCrossOver(bool value)
{
    if (value == FCrossOver) return;
    FCrossOver = value;
    update();
}

void TkeLRangeBar::SetPush(bool value)
{
    if (value == FPush) return;
    FPush = value;
    update();
}

void TkeLRangeBar::SetReadOnly(bool value)
{
    if (value == FReadOnly) return;
    FReadOnly = value;
    update();
}

void TkeLRangeBar::SetNonCrossMin(int value)
{
    if (value == FNonCrossMin) return;
    FNonCrossMin = int(std::clamp<std::int64_t>(value, 0, Span()));
    update();
}

void TkeLRangeBar::SetFrequency(int value)
{
    if (value == FFrequency) return;
    FFrequency = std::max(value, 0);
    update();
}

void TkeLRangeBar::SetLayoutStyle(TLayoutStyle value)
{
    if (value == FLayoutStyle) return;
    FLayoutStyle = value;
    if (!FLoading) resize(height(), width());
    repaint();
}

// ---- thumb positions ----------------------------------------------------------------------

// With CrossOver off and the thumbs out of order, A's push of B could have B push A back without
// end. A thumb moved by a push therefore never pushes back: it is stored clamped, which also puts
// the thumbs back in order.
void TkeLRangeBar::WriteThumbAPosition(std::int64_t value)
{
    if (value == FThumbAPosition) return;
    if (!FCrossOver && !FPushing && value + FNonCrossMin > FThumbBPosition) {
        if (!FPush) return;
        {
            QScopedValueRollback<bool> pushing(FPushing, true);
            WriteThumbBPosition(value + FNonCrossMin);
        }
        if (FThumbBPosition >= FMax) return;
    }
    FThumbAPosition = ClampToInt(value, FMin, FMax);
    update();
}

void TkeLRangeBar::WriteThumbBPosition(std::int64_t value)
{
    if (value == FThumbBPosition) return;
    if (!FCrossOver && !FPushing && value - FNonCrossMin < FThumbAPosition) {
        if (!FPush) return;
        {
            QScopedValueRollback<bool> pushing(FPushing, true);
            WriteThumbAPosition(value - FNonCrossMin);
        }
        if (FThumbAPosition <= FMin) return;
    }
    FThumbBPosition = ClampToInt(value, FMin, FMax);
    update();
}

// ---- hit tests ----------------------------------------------------------------------------

int TkeLRangeBar::AxisCoordinate(const QPoint& p) const
{
    return FLayoutStyle == etHorizontal ? p.x() : p.y();
}

bool TkeLRangeBar::IsOnThumbA(int v) const
{
    const int h = FThumbWidth / 2;
    return FThumbAPixel - h <= v && v <= FThumbAPixel + h;
}

bool TkeLRangeBar::IsOnThumbB(int v) const
{
    const int h = FThumbWidth / 2;
    return FThumbBPixel - h <= v && v <= FThumbBPixel + h;
}

bool TkeLRangeBar::IsBetweenThumbs(int v) const
{
    const int h = FThumbWidth / 2;
    return FThumbAPixel + h <= v && v <= FThumbBPixel - h;
}

// ---- mouse --------------------------------------------------------------------------------

void TkeLRangeBar::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = PixelUnder(event->position());
    const int v = AxisCoordinate(p);
    if (!FReadOnly) {
        FDragTarget = 0;
        if (IsOnThumbA(v)) {
            FDragging = true;
            FPressPointA = p;
            FPressPositionA = FThumbAPosition;
            FDragTarget = 1;
        } else if (IsOnThumbB(v)) {
            FDragging = true;
            FPressPointB = p;
            FPressPositionB = FThumbBPosition;
            FDragTarget = 2;
        } else {
            FDragging = false;
            if (FPush && IsBetweenThumbs(v)) {
                FDragging = true;
                FPressPointA = p;
                FPressPositionA = FThumbAPosition;
                FPressPointB = p;
                FPressPositionB = FThumbBPosition;
            }
        }
        if (!FDragging) {
            const std::int64_t step = std::int64_t(RoundHalfEven(double(Span()) / 10.0));
            if (FThumbAPixel < FThumbBPixel) {
                if (v < FThumbAPixel) {
                    WriteThumbAPosition(std::int64_t(FThumbAPosition) - step);
                    emit OnChange(this);
                }
                if (v > FThumbBPixel) {
                    WriteThumbBPosition(std::int64_t(FThumbBPosition) + step);
                    emit OnChange(this);
                }
            }
            if (FThumbBPixel < FThumbAPixel) {
                if (v < FThumbBPixel) {
                    WriteThumbBPosition(std::int64_t(FThumbBPosition) - step);
                    emit OnChange(this);
                }
                if (v > FThumbAPixel) {
                    WriteThumbAPosition(std::int64_t(FThumbAPosition) + step);
                    emit OnChange(this);
                }
            }
        }
    }
    event->accept();
    emit OnMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
}

// A track of zero or negative length (a control too small for its thumbs) gives no scale to
// divide by: the drag moves nothing there.
void TkeLRangeBar::DragThumbA(int v)
{
    if (FTrackLengthA <= 0) return;
    WriteThumbAPosition(DragValue(FPressPositionA, v - AxisCoordinate(FPressPointA), Span(), FTrackLengthA));
}

void TkeLRangeBar::DragThumbB(int v)
{
    if (FTrackLengthB <= 0) return;
    WriteThumbBPosition(DragValue(FPressPositionB, v - AxisCoordinate(FPressPointB), Span(), FTrackLengthB));
}

void TkeLRangeBar::ClampThumbA()
{
    if (FTrackLengthA <= 0) return;
    if (FThumbAPosition < FMin)
        WriteThumbAPosition(FMin);
    else if (FThumbAPosition > FMax)
        WriteThumbAPosition(FMax);
}

void TkeLRangeBar::ClampThumbB()
{
    if (FTrackLengthB <= 0) return;
    if (FThumbBPosition < FMin)
        WriteThumbBPosition(FMin);
    else if (FThumbBPosition > FMax)
        WriteThumbBPosition(FMax);
}

void TkeLRangeBar::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = PixelUnder(event->position());
    const int v = AxisCoordinate(p);
    if (FDragging) {
        QToolTip::hideText();
        switch (FDragTarget) {
        case 1:
            DragThumbA(v);
            ClampThumbA();
            break;
        case 2:
            DragThumbB(v);
            ClampThumbB();
            break;
        default:
            DragThumbA(v);
            DragThumbB(v);
            ClampThumbA();
            ClampThumbB();
            break;
        }
    }
    if (FThumbAPosition != FPressPositionA || FThumbBPosition != FPressPositionB) repaint();
    event->accept();
    emit OnMouseMove(this, event->modifiers(), p.x(), p.y());
    emit OnChange(this);
    if (FShowHint) UpdateHintZone(v);
    repaint();
}

void TkeLRangeBar::UpdateHintZone(int v)
{
    const QString zone = IsOnThumbA(v) ? FThumbAHint : IsOnThumbB(v) ? FThumbBHint : FRangeHint;
    if (zone == FHint) return;
    QToolTip::hideText();
    FHint = zone;
    FHintShownAt = mapToGlobal(QPoint(12, 12));
    QToolTip::showText(FHintShownAt, FHint, this);
}

void TkeLRangeBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (FDragging) {
        FDragTarget = 0;
        FDragging = false;
        update();
    }
    repaint();
    event->accept();
    const QPoint p = PixelUnder(event->position());
    emit OnMouseUp(this, event->button(), event->modifiers(), p.x(), p.y());
}

// ---- painting -----------------------------------------------------------------------------

void TkeLRangeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage picture = PaintOffscreen(PaintScale(painter));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), picture);
}

QImage TkeLRangeBar::PaintOffscreen(qreal scale)
{
    TBitmap offscreen(std::max(width(), 0), std::max(height(), 0), scale);
    Paint(offscreen.Canvas());
    return offscreen.Image();
}

namespace {

// A thumb looks raised: a grey rim, one pixel on three sides and two at the bottom, a face of its
// own colour and a white highlight along the face's left and top.
void DrawThumb(TCanvas& c, const TRect& r, TColor face)
{
    c.Brush.Color = clGray;
    c.FillRect(r);
    c.Brush.Color = face;
    c.FillRect(Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 2));
    c.Pen.Color = clWhite;
    c.MoveTo(r.Left + 1, r.Bottom - 2);
    c.LineTo(r.Left + 1, r.Top + 1);
    c.LineTo(r.Right - 1, r.Top + 1);
}

// Offset of a position along a track of length pixels: the quotient first, then the product, the
// fraction dropped toward zero.
int TrackPixel(std::int64_t fromMin, std::int64_t span, int length)
{
    return PixelOf(double(std::trunc((long double)fromMin / span * length)));
}

}  // namespace

// Positions and ticks are measured from Min, so that a thumb's track always shows the whole scale;
// with Min = 0 this is the plain position.
void TkeLRangeBar::Paint(TCanvas& c)
{
    const int W = width();
    const int H = height();
    const TThumbMargins& a = FMarginA;
    const TThumbMargins& b = FMarginB;
    const int h = FThumbWidth / 2;
    const std::int64_t span = Span();
    const std::int64_t fromMinA = std::int64_t(FThumbAPosition) - FMin;
    const std::int64_t fromMinB = std::int64_t(FThumbBPosition) - FMin;
    const bool horizontal = FLayoutStyle == etHorizontal;

    c.Pen = TPen{};
    c.Brush = TBrush{};
    c.Brush.Color = FColor;
    c.FillRect(Rect(0, 0, W, H));

    if (horizontal) {
        FTrackLengthA = W - a.Left - a.Right;
        FThumbAPixel = a.Left + TrackPixel(fromMinA, span, FTrackLengthA);
        FTrackLengthB = W - b.Left - b.Right;
        FThumbBPixel = b.Left + TrackPixel(fromMinB, span, FTrackLengthB);
    } else {
        FTrackLengthA = H - a.Top - a.Bottom;
        FThumbAPixel = a.Top + TrackPixel(fromMinA, span, FTrackLengthA);
        FTrackLengthB = H - b.Top - b.Bottom;
        FThumbBPixel = b.Top + TrackPixel(fromMinB, span, FTrackLengthB);
    }
    const int pA = FThumbAPixel;
    const int pB = FThumbBPixel;
    const TRect thumbA = horizontal ? Rect(pA - h, 1, pA + h, H - 1) : Rect(1, pA - h, W - 1, pA + h);
    const TRect thumbB = horizontal ? Rect(pB - h, 1, pB + h, H - 1) : Rect(1, pB - h, W - 1, pB + h);

    c.Brush.Color = FGaugeColor;
    c.FillRect(Rect(a.Left, a.Top, W - a.Right, H - a.Bottom));

    c.Brush.Color = FRangeColor;
    if (FThumbAPosition < FThumbBPosition) {
        if (horizontal)
            c.FillRect(Rect(pA - h, a.Top + 1, pB + h, H - a.Bottom));
        else
            c.FillRect(Rect(a.Left, pA - h, W - a.Left, pB + h));
    } else if (FThumbAPosition > FThumbBPosition) {
        if (horizontal) {
            c.FillRect(Rect(pA - h, a.Top + 1, W - a.Left, H - a.Bottom));
            c.FillRect(Rect(a.Left, a.Top + 1, pB + h, H - a.Bottom));
        } else {
            c.FillRect(Rect(a.Left, a.Top, W - a.Left, pB + h));
            c.FillRect(Rect(a.Left, pA - h, W - a.Left, H - a.Bottom));
        }
    }

    // A Frequency of 0 has no spacing to step by: no ticks.
    if (FTickMarksStyle != tmNone && FFrequency > 0) {
        c.Pen.Color = FTicksColor;
        const int length = horizontal ? W - a.Left - a.Right : H - a.Top - a.Bottom;
        const int start = horizontal ? a.Left : a.Top;
        const auto tick = [&](int g) {
            const int at = start + g;
            if (horizontal) {
                if (FTickMarksStyle == tmOutside) {
                    c.MoveTo(at, H - 3);
                    c.LineTo(at, H);
                } else {
                    c.MoveTo(at, a.Top + 2);
                    c.LineTo(at, H - a.Bottom - 2);
                }
            } else {
                if (FTickMarksStyle == tmOutside) {
                    c.MoveTo(0, at);
                    c.LineTo(3, at);
                } else {
                    c.MoveTo(a.Left + 3, at);
                    c.LineTo(W - a.Right - 1, at);
                }
            }
        };
        const long double perUnit = (long double)length / span;
        const auto offset = [&](std::int64_t i) {
            return PixelOf(double(std::nearbyint(perUnit * (long double)(FFrequency * i))));
        };
        const std::int64_t count = (span - 1) / FFrequency;
        const long double stride = perUnit * FFrequency;
        if (count > 4096 && std::fabs(stride) < 0.5L) {
            // Ticks closer than half a pixel leave no gap: every pixel between the first and the
            // last one carries a tick, and drawing them one by one would take a while.
            const int first = offset(1);
            const int last = offset(count);
            for (int g = std::min(first, last); g <= std::max(first, last); ++g) tick(g);
        } else {
            for (std::int64_t i = 1; i <= count; ++i) tick(offset(i));
        }
    }

    c.Pen.Width = 1;
    c.Pen.Mode = pmCopy;
    c.Pen.Color = clGray;
    c.MoveTo(a.Left, H - a.Bottom);
    c.LineTo(a.Left, a.Top);
    c.LineTo(W - a.Right, a.Top);
    c.Pen.Color = clWhite;
    c.MoveTo(W - a.Right + 1, a.Top - 1);
    c.LineTo(W - a.Right + 1, H - a.Bottom + 1);
    c.LineTo(a.Left, H - a.Bottom + 1);

    DrawThumb(c, thumbA, FThumbAColor);
    DrawThumb(c, thumbB, FThumbBColor);
}
