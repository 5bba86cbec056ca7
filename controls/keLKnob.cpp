#include "controls/keLKnob.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <limits>
#include <numbers>

// The bitmaps live in the static controls library; their registration must be pulled in by code
// that is certainly linked.
static void InitKnobResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(knob_bitmaps);
        return true;
    }();
    (void)done;
}

namespace {

// Nearest integer, halves to the even neighbour, saturated to the int range.
int Nearest(double x)
{
    double r = std::round(x);
    if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
    if (!(r >= std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (r > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return int(r);
}

const char* FaceResource(TKnobGraphic graphic)
{
    switch (graphic) {
    case kgSmall:
        return "KNOB1";
    case kgMedium:
        return "KNOB2";
    case kgLarge:
        return "KNOB3";
    case kgNone:
        break;
    }
    return nullptr;
}

}  // namespace

TkeLKnob::TkeLKnob(QWidget* parent) : TCustomControl(parent)
{
    InitKnobResources();
    // Every pixel is painted, so nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(60, 60);
    FFaceImage = std::make_unique<TBitmap>();
    FFaceImage->SetTransparent(true);
    FFaceImage->LoadFromResource(QStringLiteral("KNOB2"));
    FDimpleImage = std::make_unique<TBitmap>();
    FDimpleImage->SetTransparent(true);
    FDimpleImage->LoadFromResource(QStringLiteral("DIMPLE"));
    FFaceImage2x = std::make_unique<TBitmap>();
    FFaceImage2x->SetTransparent(true);
    FFaceImage2x->LoadFromResource(QStringLiteral("KNOB2"), 2);
    FDimpleImage2x = std::make_unique<TBitmap>();
    FDimpleImage2x->SetTransparent(true);
    FDimpleImage2x->LoadFromResource(QStringLiteral("DIMPLE"), 2);
    FTurning = false;
    SetColor(clSilver);
    SetAllowUserDrag(true);
}

TkeLKnob::~TkeLKnob() = default;

void TkeLKnob::SetAllowUserDrag(bool value)
{
    if (value == FAllowUserDrag) return;
    FAllowUserDrag = value;
    Refresh();
}

void TkeLKnob::SetColor(TColor value)
{
    if (value == FColor) return;
    FColor = value;
    Refresh();
}

void TkeLKnob::SetFaceColor(TColor value)
{
    if (value == FFaceColor) return;
    FFaceColor = value;
    Refresh();
}

void TkeLKnob::SetTickColor(TColor value)
{
    if (value == FTickColor) return;
    FTickColor = value;
    Refresh();
}

void TkeLKnob::SetPosition(int value)
{
    if (value == FPosition) return;
    FPosition = ClampPosition(FMin, FMax, value);
    Refresh();
    // Reported even when the clamp kept the stored position: the request differed.
    NotifyChange();
}

void TkeLKnob::SetMarkStyle(TMarkStyle value)
{
    if (value == FMarkStyle) return;
    FMarkStyle = value;
    Refresh();
}

void TkeLKnob::SetKnobGraphic(TKnobGraphic value)
{
    if (value == FKnobGraphic) return;
    FKnobGraphic = value;
    if (const char* resource = FaceResource(value)) {
        FFaceImage->LoadFromResource(QString::fromLatin1(resource));
        FFaceImage2x->LoadFromResource(QString::fromLatin1(resource), 2);
        // The knob takes the face's size.
        SetBounds(x(), y(), FFaceImage->Width(), FFaceImage->Height());
    }
    Refresh();
}

void TkeLKnob::SetMax(int value)
{
    if (value == FMax) return;
    FMax = value;
    Refresh();
}

int TkeLKnob::ClampPosition(int lower, int upper, int value)
{
    int result = value;
    if (value < lower) result = lower;
    // Tested second, so the upper bound wins when the bounds cross.
    if (value > upper) result = upper;
    return result;
}

void TkeLKnob::NotifyChange()
{
    emit OnChange(this, FPosition);
}

void TkeLKnob::PositionFromPoint(int x, int y)
{
    const int cx = width() / 2;
    const int cy = height() / 2;
    const long long dx = cx - x;
    const long long dy = cy - y;
    double r = Nearest(std::sqrt(double(dx * dx + dy * dy)));
    if (r == 0) r = 0.0001;
    double theta;
    if (y < cy) {
        theta = std::asin((x - cx) / r);
    } else {
        const double h = std::asin((cx - x) / r);
        theta = x > cx ? h + std::numbers::pi : h - std::numbers::pi;
    }
    // In floating point, so that wide ranges cannot overflow.
    const double span = double(FMax) - double(FMin);
    SetPosition(Nearest(span * theta / 5.0 + (double(FMin) + double(FMax)) / 2.0));
    Refresh();
}

void TkeLKnob::Paint(TBitmap& image) const
{
    const int w = image.Width();
    const int h = image.Height();
    TCanvas& canvas = image.Canvas();
    canvas.Brush.Color = FColor;
    const int a = w - 4;
    int b = h - 4;

    // A scaled picture takes the bitmaps drawn at twice the size: copied as they are at scale 2,
    // resampled at others.
    const bool fine = image.Scale() > 1;
    if (FKnobGraphic != kgNone) {
        canvas.FillRect(Rect(0, 0, w, h));
        canvas.Draw(0, 0, fine ? *FFaceImage2x : *FFaceImage);
    } else {
        if (FRotationEffect && FPosition % 2 != 0) b = h - 3;
        canvas.FillRect(Rect(0, 0, w, h));

        canvas.Brush.Color = FFaceColor;
        canvas.Pen.Width = 2;
        canvas.Pen.Color = cl3DLight;
        canvas.Ellipse(1, 1, w - 5, b - 1);
        canvas.Pen.Color = clBtnShadow;
        canvas.Ellipse(3, 3, w - 2, b + 2);
        canvas.Pen.Color = clBtnFace;
        canvas.Pen.Width = 1;
        canvas.RoundRect(2, 2, a, b, a, b);
        canvas.Pen.Width = 3;
        canvas.Pen.Color = FTickColor;
    }

    // A negative position shows no mark. With Max equal to Min there is no angle to show either.
    if (FPosition < 0 || FMax == FMin) return;
    canvas.Brush.Color = FFaceColor;
    const int cx = a / 2;
    const int cy = b / 2;
    const double theta =
        (double(FPosition) - (double(FMin) + double(FMax)) / 2.0) / (double(FMax) - double(FMin)) * 5.0;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    TPoint p;
    if (FMarkStyle == msGraphic)
        p = Point(Nearest(cx + (cx - a / 6 - 2) * s), Nearest(cy - (cy - b / 6 - 2) * c));
    else
        p = Point(Nearest(cx + (cx - a / 6) * s) + 1, Nearest(cy - (cy - b / 6) * c));
    canvas.MoveTo(p.X, p.Y);

    switch (FMarkStyle) {
    case msLine:
        canvas.Brush.Color = FTickColor;
        canvas.Pen.Color = FTickColor;
        canvas.Pen.Width = 2;
        canvas.LineTo(Nearest(cx + (cx - a / 32) * s) + 1, Nearest(cy - (cy - b / 32) * c));
        break;
    case msCircle:
        canvas.Brush.Color = FTickColor;
        canvas.Pen.Color = FTickColor;
        // The corner size exceeds the 6 x 6 box, so the rounded rectangle is a small disc.
        canvas.RoundRect(p.X - 3, p.Y - 3, p.X + 3, p.Y + 3, p.X + 3, p.Y + 3);
        break;
    case msGraphic:
        canvas.Draw(p.X - 5, p.Y - 5, fine ? *FDimpleImage2x : *FDimpleImage);
        break;
    }
}

QImage TkeLKnob::RenderImage(qreal scale) const
{
    TBitmap image(width(), height(), scale);
    Paint(image);
    return image.Image();
}

void TkeLKnob::paintEvent(QPaintEvent*)
{
    // Composed off-screen at the device's resolution and copied in one block, so a turning knob
    // does not flicker.
    QPainter painter(this);
    const QImage image = RenderImage(PaintScale(painter));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), image);
}

void TkeLKnob::mousePressEvent(QMouseEvent* event)
{
    // Accepted whatever happens, so that the knob keeps the pointer until the release.
    event->accept();
    if (!FAllowUserDrag) return;
    FTurning = true;
    const QPoint p = PixelUnder(event->position());
    PositionFromPoint(p.x(), p.y());
    Refresh();
}

void TkeLKnob::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!FTurning) return;
    const QPoint p = PixelUnder(event->position());
    PositionFromPoint(p.x(), p.y());
}

void TkeLKnob::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    FTurning = false;
}
