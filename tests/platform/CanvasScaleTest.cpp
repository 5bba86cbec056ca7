// The canvas on an image with more device pixels than logical ones: every rule is applied to the
// device pixels, so edges are as fine as the device's and nothing is a doubled picture.
#include "platform/Canvas.h"

#include "tests/support/widgets/PixelCompare.h"

#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace {

constexpr TColor Ink = 0x00336699;
constexpr TColor Paper = 0x00F0E0D0;
constexpr TColor Third = 0x0020A040;

// The pixels alone, without the device pixel ratio, to compare with a picture drawn at 1.
QImage Pixels(const TBitmap& b)
{
    QImage image = b.Image().copy();
    image.setDevicePixelRatio(1);
    return image;
}

void Clear(TBitmap& b, TColor color = Paper)
{
    b.Canvas().Brush = TBrush{color, bsSolid};
    b.Canvas().FillRect(Rect(0, 0, b.Width(), b.Height()));
}

// A 2 x 2 block of device pixels with an edge inside it: the mark of a picture drawn at the
// device's resolution, which a doubled one never has.
bool HasEdgeInsideABlock(const QImage& image)
{
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            if (image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p || image.pixel(x + 1, y + 1) != p)
                return true;
        }
    return false;
}

struct ShapeCase {
    const char* Name;
    int PenWidth;
    TPenStyle PenStyle;
    TBrushStyle BrushStyle;
    std::function<void(TCanvas&, int k)> Draw;  // k multiplies every coordinate
};

}  // namespace

TEST(CanvasScale, BitmapHoldsItsSizeTimesTheScaleInDevicePixels)
{
    TBitmap b(7, 5, 2);
    EXPECT_EQ(b.Width(), 7);
    EXPECT_EQ(b.Height(), 5);
    EXPECT_EQ(b.Image().size(), QSize(14, 10));
    EXPECT_EQ(b.Image().devicePixelRatio(), 2.0);
    EXPECT_EQ(b.Canvas().Scale(), 2.0);
    b.SetScale(1.5);
    EXPECT_EQ(b.Image().size(), QSize(11, 8));  // 10.5 and 7.5 rounded up
    b.SetScale(1.3);                            // taken in quarters
    EXPECT_EQ(b.Scale(), 1.25);
    EXPECT_EQ(b.Image().size(), QSize(9, 6));
    b.SetScale(1);
    EXPECT_EQ(b.Image().size(), QSize(7, 5));
    EXPECT_EQ(b.Image().devicePixelRatio(), 1.0);
}

// A device pixel belongs to the rectangle whose logical span holds its centre, so rectangles side
// by side tile the device pixels without a gap or an overlap at any scale.
TEST(CanvasScale, RectanglesTileTheDevicePixelsByTheirCentres)
{
    for (const qreal scale : {1.25, 1.5, 1.75, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        TBitmap b(9, 3, scale);
        Clear(b, clWhite);
        const TColor colours[] = {Ink, Paper, Third};
        for (int x = 0; x < 9; ++x) {
            b.Canvas().Brush.Color = colours[x % 3];
            b.Canvas().FillRect(Rect(x, 0, x + 1, 3));
        }
        const QImage image = b.Image();
        for (int i = 0; i < image.width(); ++i) {
            // The logical pixel whose span (x, x + 1] holds the device pixel's centre.
            const double centre = (i + 0.5) / scale;
            const int x = int(std::ceil(centre)) - 1;
            EXPECT_EQ(image.pixel(i, 1) & 0xFFFFFF, ColorToQColor(colours[x % 3]).rgb() & 0xFFFFFF)
                << "device column " << i;
        }
        EXPECT_EQ(b.Canvas().Pixels(4, 1), colours[1]);
    }
}

// The rule of shapes (a pixel belongs when its centre lies inside the rounded box, the outline
// being what the pen's inset leaves) applied to device pixels gives at scale 2 exactly the shape
// drawn at 1 with every coordinate and the pen doubled.
TEST(CanvasScale, ShapesAtScaleTwoAreTheShapesOfTwiceTheSize)
{
    const ShapeCase cases[] = {
        {"ellipse", 1, psSolid, bsSolid, [](TCanvas& c, int k) { c.Ellipse(2 * k, 3 * k, 27 * k, 19 * k); }},
        {"thick ellipse", 3, psSolid, bsSolid,
         [](TCanvas& c, int k) { c.Ellipse(1 * k, 1 * k, 29 * k, 22 * k); }},
        {"ellipse without brush", 2, psSolid, bsClear,
         [](TCanvas& c, int k) { c.Ellipse(4 * k, 2 * k, 21 * k, 20 * k); }},
        {"ellipse without pen", 1, psClear, bsSolid,
         [](TCanvas& c, int k) { c.Ellipse(-5 * k, -3 * k, 17 * k, 11 * k); }},
        {"round rectangle", 1, psSolid, bsSolid,
         [](TCanvas& c, int k) { c.RoundRect(3 * k, 2 * k, 26 * k, 21 * k, 9 * k, 7 * k); }},
        {"rectangle", 2, psSolid, bsSolid,
         [](TCanvas& c, int k) { c.Rectangle(5 * k, 4 * k, 20 * k, 15 * k); }},
    };
    for (const ShapeCase& sc : cases) {
        SCOPED_TRACE(sc.Name);
        TBitmap scaled(30, 24, 2), doubled(60, 48);
        for (auto [b, k] : {std::pair<TBitmap*, int>{&scaled, 1}, {&doubled, 2}}) {
            Clear(*b);
            TCanvas& c = b->Canvas();
            c.Pen = TPen{Ink, sc.PenWidth * k, sc.PenStyle, pmCopy};
            c.Brush = TBrush{Third, sc.BrushStyle};
            sc.Draw(c, k);
        }
        EXPECT_TRUE(SameImage(Pixels(scaled), Pixels(doubled)));
        // Curves run through the device pixels of a logical one; a rectangle's sides lie between.
        EXPECT_EQ(HasEdgeInsideABlock(Pixels(scaled)), std::string(sc.Name) != "rectangle");
    }
}

// Lines along an axis cover the device pixels of their logical ones; a slanted line is swept by
// the pen at the device's resolution: its edge runs through device pixels a doubled line would
// cover by twos, and its end point stays out.
TEST(CanvasScale, LinesAreSweptAtTheDevicesResolution)
{
    TBitmap b(20, 12, 2), flat(20, 12);
    for (TBitmap* x : {&b, &flat}) {
        Clear(*x);
        x->Canvas().Pen.Color = Ink;
        x->Canvas().MoveTo(2, 3);
        x->Canvas().LineTo(15, 3);
        x->Canvas().LineTo(15, 10);
    }
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(b.Image().pixel(x, y), flat.Image().pixel(x / 2, y / 2)) << x << ", " << y;

    TBitmap slant(20, 12, 2);
    Clear(slant);
    slant.Canvas().Pen.Color = Ink;
    slant.Canvas().MoveTo(1, 1);
    slant.Canvas().LineTo(18, 9);
    EXPECT_TRUE(HasEdgeInsideABlock(Pixels(slant)));
    // The start is covered, the end is left out, and nothing lies beyond the pen's reach.
    EXPECT_EQ(slant.Canvas().Pixels(1, 1), Ink);
    EXPECT_EQ(slant.Canvas().Pixels(18, 9), Paper);
    const QImage image = slant.Image();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (ColorToQColor(Ink).rgb() & 0xFFFFFF)) {
                // Within the pen's square of the line from the centre of (1, 1) to that of (17, 9).
                const double px = (x + 0.5) / 2 - 1.5, py = (y + 0.5) / 2 - 1.5;
                const double t = std::clamp((px * 16 + py * 8) / (16.0 * 16 + 8 * 8), 0.0, 1.0);
                EXPECT_LE(std::hypot(px - 16 * t, py - 8 * t), std::sqrt(0.5) + 1e-9) << x << ", " << y;
            }
}

// Every pixel is combined with the pen once, at any scale: XOR drawn twice leaves nothing.
TEST(CanvasScale, XorOutlinesUndoThemselves)
{
    for (const qreal scale : {1.5, 2.0}) {
        TBitmap b(24, 18, scale);
        Clear(b);
        b.Canvas().Brush.Color = Third;
        b.Canvas().FillRect(Rect(3, 3, 12, 9));
        const QImage before = Pixels(b);
        TCanvas& c = b.Canvas();
        c.Pen = TPen{Ink, 3, psSolid, pmXor};
        c.Brush.Style = bsClear;
        for (int round = 0; round < 2; ++round) {
            c.Polyline({Point(1, 1), Point(20, 7), Point(4, 16), Point(1, 1)});
            c.Polygon({Point(2, 14), Point(12, 2), Point(22, 14)});
            c.Ellipse(5, 4, 19, 15);
            c.DrawFocusRect(Rect(2, 2, 20, 16));
        }
        EXPECT_TRUE(SameImage(Pixels(b), before)) << scale;
    }
}

// Text is drawn by the font at the device's resolution, not as doubled pixels.
TEST(CanvasScale, TextIsDrawnAtTheDevicesResolution)
{
    TBitmap b(80, 24, 2), flat(80, 24);
    for (TBitmap* x : {&b, &flat}) {
        Clear(*x);
        x->Canvas().Font.Color = clBlack;
        x->Canvas().Brush.Style = bsClear;
        x->Canvas().TextOut(2, 2, QStringLiteral("Wgx&"));
    }
    EXPECT_TRUE(HasEdgeInsideABlock(Pixels(b)));
    // Measured as at 1: the same cell.
    EXPECT_EQ(b.Canvas().TextWidth(QStringLiteral("Wgx&")), flat.Canvas().TextWidth(QStringLiteral("Wgx&")));
    EXPECT_EQ(b.Canvas().PenPos(), flat.Canvas().PenPos());
}

// A bitmap of the canvas's own scale is copied pixel for pixel; one of another scale is resampled
// smoothly, and its transparent colour shows nowhere, not even blended into an edge.
TEST(CanvasScale, BitmapsOfTheSameScaleAreCopiedOthersResampled)
{
    const TColor key = RGB(255, 0, 255);
    for (const qreal sourceScale : {1.0, 2.0}) {
        TBitmap disc(10, 10, sourceScale);
        Clear(disc, key);
        disc.Canvas().Pen.Style = psClear;
        disc.Canvas().Brush.Color = Ink;
        disc.Canvas().Ellipse(0, 0, 10, 10);
        disc.SetTransparent(true);

        TBitmap same(16, 16, sourceScale);
        Clear(same);
        same.Canvas().Draw(3, 2, disc);
        const QImage src = disc.Image(), out = same.Image();
        const int k = int(sourceScale);
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x) {
                const QRgb expected =
                    (src.pixel(x, y) & 0xFFFFFF) == 0xFF00FF ? ColorToQColor(Paper).rgb() : src.pixel(x, y);
                ASSERT_EQ(out.pixel(3 * k + x, 2 * k + y) | 0xFF000000, expected | 0xFF000000)
                    << x << ", " << y;
            }

        TBitmap other(16, 16, 1.5);
        Clear(other);
        other.Canvas().Draw(3, 2, disc);
        const QImage resampled = other.Image();
        std::set<QRgb> colours;
        for (int y = 0; y < resampled.height(); ++y)
            for (int x = 0; x < resampled.width(); ++x) {
                const QRgb p = resampled.pixel(x, y);
                colours.insert(p & 0xFFFFFF);
                // Ink, paper and their blends have as much green as red and blue together.
                EXPECT_LT(std::abs(qRed(p) + qBlue(p) - 2 * qGreen(p)), 8) << "magenta at " << x << ", " << y;
            }
        // The disc's middle and the paper around it, with blended edges between them.
        EXPECT_EQ(resampled.pixel(12, 10) & 0xFFFFFF, ColorToQColor(Ink).rgb() & 0xFFFFFF);
        EXPECT_EQ(resampled.pixel(1, 1) & 0xFFFFFF, ColorToQColor(Paper).rgb() & 0xFFFFFF);
        EXPECT_GT(colours.size(), 2u);
    }
}

// What a widget paints on, whatever the path: the ratio of the device its painter draws into.
TEST(CanvasScale, PaintScaleIsTheRatioOfTheDevicePaintedOn)
{
    struct Probe : QWidget {
        qreal Seen = 0;
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            Seen = PaintScale(p);
        }
    };
    Probe probe;
    probe.resize(20, 20);
    for (const qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
        QImage target(60, 60, QImage::Format_RGB32);
        target.setDevicePixelRatio(ratio);
        probe.render(&target);
        EXPECT_EQ(probe.Seen, ratio);
    }
    QImage odd(10, 10, QImage::Format_RGB32);
    odd.setDevicePixelRatio(1.3);
    QPainter p(&odd);
    EXPECT_EQ(PaintScale(p), 1.25);
}
