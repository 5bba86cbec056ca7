/*
 * Draws on small bitmaps and compares the pixels with the rules of the canvas, after a table for
 * the rounding of MulDiv. A drawing test typically clears a bitmap through its canvas, sets pen
 * and brush, draws, and reads the result back with Pixels or as an image. Pen, brush and pen
 * position belong to the canvas and last from one call to the next, so the order of settings and
 * calls matters. Boxes are half-open: their right and bottom edges lie outside.
 */
#include "platform/Canvas.h"

#include "platform/core/Exception.h"
#include "tests/support/core/CaseName.h"
#include "tests/support/widgets/PixelCompare.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

namespace {

constexpr TColor White = clWhite;
constexpr TColor Ink = 0x00336699;

// The set of pixels that differ from the background colour.
std::set<std::pair<int, int>> Painted(const TBitmap& b, TColor background = White)
{
    // A pixel painted in the background's own colour does not count, so a test has to draw in
    // another one.
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.Canvas().Pixels(x, y) != background) s.insert({x, y});
    return s;
}

// Leaves the brush solid in the given colour; tests that then set only Brush.Color rely on that
// style.
void Clear(TBitmap& b, TColor color = White)
{
    b.Canvas().Brush = TBrush{color, bsSolid};
    b.Canvas().FillRect(Rect(0, 0, b.Width(), b.Height()));
}

}  // namespace

struct MulDivCase {
    int a, b, c, expected;
};

class MulDivTest : public ::testing::TestWithParam<MulDivCase> {};

// An exact half moves away from zero: 3 * 1 / 2 is 1.5 and gives 2, -3 * 1 / 2 gives -2. The
// product may exceed 32 bits as long as the quotient fits.
TEST_P(MulDivTest, RoundsHalvesAwayFromZeroWithoutOverflow)
{
    const MulDivCase& m = GetParam();
    EXPECT_EQ(MulDiv(m.a, m.b, m.c), m.expected) << m.a << " * " << m.b << " / " << m.c;
}

// -1 is the answer for a zero divisor and for a quotient that does not fit, such as INT_MIN * -1,
// one more than INT_MAX. It can also be a true result, as for -1 * 1 / 2, so the value alone does
// not tell a failure.
INSTANTIATE_TEST_SUITE_P(
    Table, MulDivTest,
    ::testing::Values(MulDivCase{0, 100, 256, 0}, MulDivCase{1, 100, 256, 0},         // 0.39
                      MulDivCase{2, 100, 256, 1},                                     // 0.78
                      MulDivCase{128, 100, 256, 50}, MulDivCase{255, 100, 256, 100},  // 99.6
                      MulDivCase{1, 1, 2, 1}, MulDivCase{3, 1, 2, 2},                 // halves up
                      MulDivCase{-1, 1, 2, -1}, MulDivCase{-3, 1, 2, -2},             // halves down
                      MulDivCase{5, 1, -2, -3}, MulDivCase{-5, -1, 2, 3},             // signs combine
                      MulDivCase{1, 1, 3, 0}, MulDivCase{2, 1, 3, 1}, MulDivCase{-2, 1, 3, -1},
                      MulDivCase{7, -18, 255, 0}, MulDivCase{128, -18, 255, -9},  // -9.04
                      MulDivCase{5, 7, 0, -1}, MulDivCase{0, 0, 0, -1},           // zero divisor
                      MulDivCase{100000, 100000, 100000, 100000},                 // product beyond 32 bits
                      MulDivCase{2000000000, 3, 4, 1500000000},
                      MulDivCase{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, MulDivCase{INT_MIN, 1, 1, INT_MIN},
                      MulDivCase{INT_MIN, INT_MIN, INT_MIN, INT_MIN}, MulDivCase{INT_MAX, 2, 1, -1},
                      MulDivCase{INT_MIN, -1, 1, -1}),  // result too big
    NameEachBy<MulDivCase>([](const MulDivCase& m) {
        return CaseName(m.a) + "_times_" + CaseName(m.b) + "_by_" + CaseName(m.c);
    }));

TEST(CanvasTest, FillRectIsHalfOpenAndNormalisesSwappedEdges)
{
    for (TRect r : {Rect(2, 3, 5, 7), Rect(5, 7, 2, 3)}) {
        TBitmap b(10, 10);
        Clear(b);
        b.Canvas().Brush.Color = Ink;
        b.Canvas().FillRect(r);
        std::set<std::pair<int, int>> expected;
        for (int y = 3; y < 7; ++y)
            for (int x = 2; x < 5; ++x) expected.insert({x, y});
        EXPECT_EQ(Painted(b), expected);
    }
    TBitmap b(10, 10);
    Clear(b);
    b.Canvas().Brush = TBrush{Ink, bsClear};
    b.Canvas().FillRect(Rect(0, 0, 10, 10));
    EXPECT_TRUE(Painted(b).empty());
    // Clipped at the image's edges.
    b.Canvas().Brush = TBrush{Ink, bsSolid};
    b.Canvas().FillRect(Rect(-5, -5, 1, 1));
    EXPECT_EQ(Painted(b), (std::set<std::pair<int, int>>{{0, 0}}));
}

TEST(CanvasTest, LinesLeaveOutTheirEndPointAndStayConnected)
{
    const std::pair<TPoint, TPoint> lines[] = {{{1, 1}, {8, 1}}, {{8, 1}, {1, 1}}, {{3, 0}, {3, 9}},
                                               {{0, 0}, {9, 9}}, {{9, 0}, {0, 9}}, {{0, 2}, {9, 5}},
                                               {{2, 9}, {4, 0}}, {{5, 5}, {5, 5}}, {{1, 8}, {8, 6}}};
    for (const auto& [from, to] : lines) {
        TBitmap b(10, 10);
        Clear(b);
        TCanvas& c = b.Canvas();
        c.Pen.Color = Ink;
        c.MoveTo(from.X, from.Y);
        c.LineTo(to.X, to.Y);
        const auto painted = Painted(b);
        // One pixel for each step along the longer axis, the end point not counted: (0, 2) to (9,
        // 5) paints 9.
        const int n = std::max(std::abs(to.X - from.X), std::abs(to.Y - from.Y));
        SCOPED_TRACE(testing::Message()
                     << "(" << from.X << "," << from.Y << ")->(" << to.X << "," << to.Y << ")");
        EXPECT_EQ(int(painted.size()), n);
        EXPECT_EQ(c.PenPos(), to);
        // A line from a point to itself paints nothing, not even its start, so the checks below do
        // not apply.
        if (n == 0) continue;
        EXPECT_TRUE(painted.count({from.X, from.Y}));
        EXPECT_FALSE(painted.count({to.X, to.Y}));
        // The last pixel painted touches the end point, so a continued line joins without a gap.
        bool touches = false;
        for (const auto& [x, y] : painted)
            if (std::abs(x - to.X) <= 1 && std::abs(y - to.Y) <= 1) touches = true;
        EXPECT_TRUE(touches);
    }
}

TEST(CanvasTest, ContinuedLinesPaintEveryCornerButTheLastPoint)
{
    TBitmap b(8, 8);
    Clear(b);
    TCanvas& c = b.Canvas();
    c.Pen.Color = Ink;
    c.MoveTo(1, 5);
    c.LineTo(1, 1);
    c.LineTo(5, 1);
    c.LineTo(5, 5);
    std::set<std::pair<int, int>> expected;
    // A corner is left out by the line that ends there and painted by the one that starts there:
    // (1, 1) belongs to the second line and (5, 1) to the third. Only (5, 5) stays blank, as no
    // line follows.
    for (int y = 2; y <= 5; ++y) expected.insert({1, y});
    for (int x = 1; x <= 4; ++x) expected.insert({x, 1});
    for (int y = 1; y <= 4; ++y) expected.insert({5, y});
    EXPECT_EQ(Painted(b), expected);
}

TEST(CanvasTest, XorPenDrawnTwiceRestoresThePicture)
{
    TBitmap b(12, 12);
    Clear(b, 0x00102030);
    b.Canvas().Brush.Color = 0x00A0B0C0;
    b.Canvas().FillRect(Rect(3, 3, 9, 9));
    const QImage before = b.Image().copy();
    TCanvas& c = b.Canvas();
    // XOR with 0x00FFFFFF flips every bit of a colour: 0x00102030 becomes 0x00EFDFCF, and a second
    // pass brings it back.
    c.Pen = TPen{0x00FFFFFF, 3, psSolid, pmXor};
    for (int pass = 0; pass < 2; ++pass) {
        // Both passes must start here; going on from (2, 11) the second would draw a different
        // line.
        c.MoveTo(0, 0);
        c.LineTo(11, 7);
        c.LineTo(2, 11);
        // Without this check a pen that draws nothing would pass, since the picture would be
        // unchanged at the end.
        if (pass == 0) {
            EXPECT_FALSE(SameImage(b.Image(), before));
        }
    }
    EXPECT_TRUE(SameImage(b.Image(), before));
    c.DrawFocusRect(Rect(1, 1, 10, 10));
    EXPECT_FALSE(SameImage(b.Image(), before));
    c.DrawFocusRect(Rect(1, 1, 10, 10));
    EXPECT_TRUE(SameImage(b.Image(), before));
}

TEST(CanvasTest, RectangleOutlinesWithThePenAndFillsWithTheBrushInsideTheBox)
{
    TBitmap b(10, 10);
    Clear(b);
    TCanvas& c = b.Canvas();
    c.Pen.Color = Ink;
    c.Brush.Color = clYellow;
    c.Rectangle(1, 2, 7, 6);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inBox = x >= 1 && x < 7 && y >= 2 && y < 6;
            // The box covers columns 1 to 6 and rows 2 to 5. The outline takes the outermost ring
            // inside it, which leaves 4 x 2 pixels for the brush.
            const bool onEdge = inBox && (x == 1 || x == 6 || y == 2 || y == 5);
            EXPECT_EQ(c.Pixels(x, y), onEdge ? Ink : inBox ? clYellow : White) << x << "," << y;
        }
}

TEST(CanvasTest, EllipseFitsItsBoxTouchesEverySideAndIsSymmetric)
{
    for (TRect box : {Rect(2, 3, 17, 12), Rect(0, 0, 20, 15), Rect(5, 5, 6, 9), Rect(4, 4, 6, 6)}) {
        for (TPenStyle pen : {psSolid, psClear}) {
            TBitmap b(20, 15);
            Clear(b);
            TCanvas& c = b.Canvas();
            c.Pen.Color = Ink;
            c.Pen.Style = pen;
            c.Brush.Color = clYellow;
            c.Ellipse(box);
            SCOPED_TRACE(testing::Message() << box.Left << "," << box.Top << "," << box.Right << ","
                                            << box.Bottom << (pen == psClear ? " clear pen" : ""));
            // These lie outside the 20 x 15 image, so an ellipse that paints nothing fails the
            // four checks below.
            int minX = 99, maxX = -1, minY = 99, maxY = -1;
            for (const auto& [x, y] : Painted(b)) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
                // The mirror image within the half-open box: with Left 2 and Right 17, column 2
                // pairs with 16, since 2 + 17 - 1 - 2 = 16.
                const int mx = box.Left + box.Right - 1 - x, my = box.Top + box.Bottom - 1 - y;
                EXPECT_EQ(c.Pixels(mx, y), c.Pixels(x, y));
                EXPECT_EQ(c.Pixels(x, my), c.Pixels(x, y));
                if (pen == psClear) {
                    EXPECT_EQ(c.Pixels(x, y), clYellow);
                }
            }
            // Holds for both pens: without an outline the brush fills out to the same edges.
            EXPECT_EQ(minX, box.Left);
            EXPECT_EQ(maxX, box.Right - 1);
            EXPECT_EQ(minY, box.Top);
            EXPECT_EQ(maxY, box.Bottom - 1);
            // The corners of a box of some size stay outside.
            if (box.Width() > 4 && box.Height() > 4) {
                EXPECT_EQ(c.Pixels(box.Left, box.Top), White);
            }
        }
    }
    TBitmap b(10, 10);
    Clear(b);
    // Left equals Right, so the box has no width and nothing is painted, outline included.
    b.Canvas().Ellipse(4, 4, 4, 9);
    EXPECT_TRUE(Painted(b).empty());
}

TEST(CanvasTest, RoundRectWithCornersAsLargeAsTheBoxIsAnEllipse)
{
    TBitmap a(30, 20), b(30, 20);
    for (TBitmap* bm : {&a, &b}) {
        Clear(*bm);
        bm->Canvas().Pen = TPen{Ink, 2, psSolid, pmCopy};
        bm->Canvas().Brush.Color = clSilver;
    }
    a.Canvas().Ellipse(3, 2, 25, 17);
    // Corners of 40 x 40 exceed the 22 x 15 box and are cut down to it, so the arcs meet and no
    // straight side is left.
    b.Canvas().RoundRect(3, 2, 25, 17, 40, 40);
    EXPECT_TRUE(SameImage(a.Image(), b.Image()));
    // Small corners keep the box's sides straight but cut its corner pixel.
    TBitmap r(30, 20);
    Clear(r);
    r.Canvas().Pen.Color = Ink;
    r.Canvas().RoundRect(3, 2, 25, 17, 6, 6);
    EXPECT_EQ(r.Canvas().Pixels(3, 2), White);
    EXPECT_EQ(r.Canvas().Pixels(14, 2), Ink);
    EXPECT_EQ(r.Canvas().Pixels(3, 9), Ink);
    EXPECT_EQ(r.Canvas().Pixels(24, 9), Ink);
    EXPECT_EQ(r.Canvas().Pixels(14, 16), Ink);
}

TEST(CanvasTest, SystemColoursResolveWhenDrawn)
{
    TBitmap b(2, 2);
    b.Canvas().Brush.Color = clBtnFace;
    b.Canvas().FillRect(Rect(0, 0, 2, 2));
    // The brush holds the symbolic colour, while a pixel read back has the value it stood for when
    // drawn.
    EXPECT_EQ(b.Canvas().Pixels(1, 1), ColorToRGB(clBtnFace));
    EXPECT_EQ(b.Canvas().Pixels(2, 0), -1);
    EXPECT_EQ(b.Canvas().Pixels(0, -1), -1);
}

TEST(CanvasTest, TransparentDrawLeavesOutTheBottomLeftColour)
{
    constexpr TColor Key = 0x00FF00FF, Back = 0x0000AA00;
    TBitmap sprite(4, 3);
    Clear(sprite, Key);
    // None of these marks touches (0, 2), the bottom-left pixel whose colour is taken as
    // transparent.
    sprite.Canvas().SetPixels(1, 0, clRed);
    sprite.Canvas().SetPixels(3, 2, clBlue);
    sprite.Canvas().SetPixels(2, 1, clWhite);
    for (bool transparent : {true, false}) {
        sprite.SetTransparent(transparent);
        TBitmap b(8, 6);
        Clear(b, Back);
        b.Canvas().Draw(2, 1, sprite);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                // Where the sprite does not reach, the read gives -1 and the background must
                // remain. Pixel (3, 1) takes sprite pixel (1, 0), which is red.
                const TColor s = sprite.Canvas().Pixels(x - 2, y - 1);
                const TColor expected = s == -1 || (transparent && s == Key) ? Back : s;
                EXPECT_EQ(b.Canvas().Pixels(x, y), expected)
                    << x << "," << y << " transparent " << transparent;
            }
    }
}

TEST(CanvasTest, CopyRectCopiesABlockAndOverlappingCopiesComeOutWhole)
{
    TBitmap src(6, 6);
    // x * 40 and y * 40 stay at 200 or below, so each pixel has a colour of its own and a block
    // shifted by one shows.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) src.Canvas().SetPixels(x, y, RGB(x * 40, y * 40, 7));
    TBitmap dst(8, 8);
    Clear(dst);
    dst.Canvas().CopyRect(Bounds(3, 4, 3, 2), src.Canvas(), Bounds(1, 2, 3, 2));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool in = x >= 3 && x < 6 && y >= 4 && y < 6;
            EXPECT_EQ(dst.Canvas().Pixels(x, y), in ? src.Canvas().Pixels(x - 2, y - 2) : White);
        }
    const QImage before = src.Image().copy();
    // Source and target share the pixels from (1, 1) to (4, 4). Copying one pixel after another
    // from the top left would read pixels already overwritten, hence the comparison with the
    // picture taken before.
    src.Canvas().CopyRect(Bounds(1, 1, 5, 5), src.Canvas(), Bounds(0, 0, 5, 5));
    for (int y = 1; y < 6; ++y)
        for (int x = 1; x < 6; ++x) EXPECT_EQ(src.Image().pixel(x, y), before.pixel(x - 1, y - 1));
}

TEST(CanvasTest, BitmapKeepsItsPixelsWhenResized)
{
    TBitmap b(4, 4);
    Clear(b, Ink);
    // Width grows and height shrinks: the old 4 x 3 pixels remain and the added columns 4 and 5
    // are white.
    b.SetSize(6, 3);
    EXPECT_EQ(b.Width(), 6);
    EXPECT_EQ(b.Height(), 3);
    EXPECT_EQ(b.Image().format(), QImage::Format_RGB32);
    EXPECT_EQ(b.Canvas().Pixels(3, 2), Ink);
    EXPECT_EQ(b.Canvas().Pixels(4, 0), White);
    b.Canvas().Brush.Color = clRed;
    b.Canvas().FillRect(Rect(0, 0, 1, 1));
    EXPECT_EQ(b.Canvas().Pixels(0, 0), clRed);  // the canvas follows the resized image
    // Read from the bottom-left pixel, now (0, 2), which the red fill did not touch.
    EXPECT_EQ(b.TransparentColor(), Ink);
    // Sized one side at a time from empty, as a control's width and height arrive.
    TBitmap e;
    // A QImage with no height is null and reports no width, so the bitmap has to remember the 5
    // itself.
    e.SetWidth(5);
    EXPECT_EQ(e.Width(), 5);
    e.SetHeight(4);
    EXPECT_EQ(e.Image().size(), QSize(5, 4));
}

TEST(CanvasTest, TextIsMeasuredAndDrawnInsideItsCell)
{
    TBitmap b(80, 40);
    Clear(b);
    TCanvas& c = b.Canvas();
    c.Font.Font.setPixelSize(14);
    c.Font.Color = clBlack;
    c.Brush.Style = bsClear;
    // The ampersand is measured as a character, not taken as a shortcut mark.
    EXPECT_GT(c.TextWidth(QStringLiteral("A&B")), c.TextWidth(QStringLiteral("AB")));
    const int w = c.TextWidth(QStringLiteral("&")), h = c.TextHeight(QStringLiteral("&"));
    c.TextOut(10, 5, QStringLiteral("&"));
    const auto painted = Painted(b);
    EXPECT_FALSE(painted.empty());
    for (const auto& [x, y] : painted) {
        EXPECT_TRUE(x >= 10 && x < 10 + w && y >= 5 && y < 5 + h) << x << "," << y;
        EXPECT_EQ(c.Pixels(x, y), clBlack);  // no antialiasing: only the font colour
    }
    EXPECT_EQ(c.PenPos(), Point(10 + w, 5));
    c.Brush = TBrush{clYellow, bsSolid};
    c.TextOut(40, 5, QStringLiteral("&"));
    // A solid brush fills the whole cell behind the text: two opposite corners are yellow, and
    // column 40 + w is already outside.
    EXPECT_EQ(c.Pixels(40, 5), clYellow);
    EXPECT_EQ(c.Pixels(40 + w - 1, 5 + h - 1), clYellow);
    EXPECT_EQ(c.Pixels(40 + w, 5), White);
}

TEST(CanvasTest, MissingBitmapResourceIsAnError)
{
    TBitmap b;
    EXPECT_THROW(b.LoadFromResource(QStringLiteral("NO_SUCH_BITMAP")), Exception);
    // The failed load leaves the bitmap empty.
    EXPECT_EQ(b.Width(), 0);
}
