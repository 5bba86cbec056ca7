// The range bar's picture, read pixel by pixel from its off-screen image.
#include "controls/keLRangeBar.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The system colour clBtnFace is resolved with ColorToRGB first, because the tests compare it with
// real pixel values. Back and FaceB end up equal, and so do Band and White, so an expectation
// tells such parts apart by position, not by colour.
const TColor Back = ColorToRGB(clBtnFace);
const TColor Gauge = clSilver;
const TColor Band = clWhite;
const TColor Grey = clGray;
const TColor White = clWhite;
const TColor FaceA = clMoneyGreen;
const TColor FaceB = ColorToRGB(clBtnFace);

// Repacks Qt's pixel, which holds red in the higher byte, into the TColor order with red in the
// lowest byte, so results compare directly with the constants above. Alpha is dropped. The
// coordinate must lie inside the image.
TColor At(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

// One expected pixel. The text in what ends up in the failure message, so it should name the part
// of the picture.
struct Pixel {
    int x, y;
    TColor color;
    const char* what;
};

// Uses the non-fatal EXPECT_EQ, so one run reports each wrong pixel in the list. std::hex is
// streamed after the coordinates, which therefore stay decimal while both colours print as hex.
void ExpectPixels(const QImage& image, std::initializer_list<Pixel> pixels)
{
    for (const Pixel& p : pixels)
        EXPECT_EQ(At(image, p.x, p.y), p.color) << p.what << " at (" << p.x << ", " << p.y << "): got "
                                                << std::hex << At(image, p.x, p.y) << " want " << p.color;
}

// Coordinates along a row (or down a column) where the pixel has the given colour.
std::vector<int> Row(const QImage& image, int y, TColor color)
{
    // Scanning from the left yields ascending coordinates, which the callers rely on when they
    // take front() and back() as the outermost ticks or compare the whole vector.
    std::vector<int> xs;
    for (int x = 0; x < image.width(); ++x)
        if (At(image, x, y) == color) xs.push_back(x);
    return xs;
}

// first, first + 1, ..., last
std::vector<int> Through(int first, int last)
{
    // The last value is included, unlike the right and bottom bounds of ExpectArea: Through(8, 19)
    // matches a line drawn from 8 up to but not including 20. With last below first the result is
    // empty.
    std::vector<int> v;
    for (int i = first; i <= last; ++i) v.push_back(i);
    return v;
}

std::vector<int> Column(const QImage& image, int x, TColor color)
{
    // The counterpart of Row with x held fixed. The tests use it for upright lines in the
    // horizontal bar and for the tick scale of the vertical one.
    std::vector<int> ys;
    for (int y = 0; y < image.height(); ++y)
        if (At(image, x, y) == color) ys.push_back(y);
    return ys;
}

// Every (x, y) of the half-open rectangle has the colour.
void ExpectArea(const QImage& image, int l, int t, int r, int b, TColor color, const char* what)
{
    // Both loops leave out r and b, so the bounds can be copied from the drawn rectangles. An
    // empty rectangle passes without looking at a pixel.
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
            if (At(image, x, y) != color) {
                // One failure is recorded and the scan ends, since a misplaced area would
                // otherwise report hundreds of pixels. ADD_FAILURE is not fatal, so the calling
                // test goes on with its next check.
                ADD_FAILURE() << what << ": first differing pixel (" << x << ", " << y << ") is " << std::hex
                              << At(image, x, y) << ", want " << color;
                return;
            }
}

// Painting comes first because the track lengths and thumb pixels are those of the last paint. The
// track is 160 - 6 - 6 = 148 pixels long; A at 0 stands at its start, pixel 6, and B at 10 of 20
// stands at 6 + 74 = 80.
TEST(RangeBarPaint, NewControlComputesTracksAndThumbCentres)
{
    TkeLRangeBar bar;
    const QImage image = bar.PaintOffscreen();
    EXPECT_EQ(image.size(), QSize(160, 30));
    EXPECT_EQ(bar.TrackLengthA(), 148);
    EXPECT_EQ(bar.TrackLengthB(), 148);
    EXPECT_EQ(bar.ThumbAPixel(), 6);
    EXPECT_EQ(bar.ThumbBPixel(), 80);
}

// Checks the default picture from the gauge outward to the thumbs. A thumb at pixel p covers the
// columns p - 5 to p + 4, so A fills 1 to 10 and B fills 75 to 84, and the areas compared are cut
// to fit around them.
TEST(RangeBarPaint, NewControlDrawsGaugeBandAndThumbs)
{
    TkeLRangeBar bar;
    const QImage image = bar.PaintOffscreen();
    // Gauge (6, 6, 154, 22): its fill shows right of thumb B, below the top edge.
    ExpectArea(image, 85, 7, 154, 22, Gauge, "gauge right of thumb B");
    // Band (1, 7, 85, 22): it runs under both thumbs, so between them it fills the gauge fully.
    ExpectArea(image, 11, 7, 75, 22, Band, "band between the thumbs");
    // Right and bottom bounds are exclusive here: a gauge up to (154, 22) has its last pixel at
    // (153, 21), so column 154 and row 22 already show the background. The band starts at row 7
    // and so leaves the grey edge in row 6 visible.
    ExpectPixels(image, {
                            {40, 6, Grey, "top edge above the band"},
                            {40, 22, Back, "below the gauge"},
                            {154, 10, Back, "right of the gauge"},
                            {159, 10, Back, "right margin"},
                            {0, 15, Back, "left of thumb A"},
                        });
    // Thumb A (1, 1, 11, 29), inner (2, 2, 10, 27).
    ExpectPixels(image, {
                            {1, 1, Grey, "rim top-left"},
                            {10, 1, Grey, "rim top-right"},
                            {1, 28, Grey, "rim bottom-left"},
                            {10, 28, Grey, "rim bottom-right"},
                            {10, 2, Grey, "right rim"},
                            {5, 27, Grey, "second bottom rim row"},
                            {2, 27, White, "highlight starts on the rim row"},
                            {2, 3, White, "highlight up the left"},
                            {2, 2, White, "highlight corner"},
                            {9, 2, White, "highlight along the top"},
                            {3, 3, FaceA, "face"},
                            {9, 26, FaceA, "face bottom-right"},
                            {11, 1, Back, "right of the rim"},
                            {1, 0, Back, "above the rim"},
                            {1, 29, Back, "below the rim"},
                        });
    // The face lies inside the white highlight in column 2 and row 2, and ends before the grey rim
    // in column 10 and row 27.
    ExpectArea(image, 3, 3, 10, 27, FaceA, "thumb A face");
    // Thumb B (75, 1, 85, 29).
    ExpectPixels(image, {
                            {75, 1, Grey, "rim top-left"},
                            {84, 28, Grey, "rim bottom-right"},
                            {76, 27, White, "highlight start"},
                            {83, 2, White, "highlight end"},
                            {84, 2, Grey, "right rim"},
                            {74, 15, Band, "band before thumb B"},
                            {85, 15, Gauge, "gauge after thumb B"},
                        });
    // Thumb B has the shape of thumb A moved by 80 - 6 = 74 pixels, so the face columns 3 to 9
    // become 77 to 83.
    ExpectArea(image, 77, 3, 84, 27, FaceB, "thumb B face");
}

// The gauge looks sunken because its top and left edges are grey and its right and bottom edges
// white. The default thumbs would hide the left part of these lines, so both are moved inward
// first.
TEST(RangeBarPaint, GaugeEdgesLookSunken)
{
    TkeLRangeBar bar;
    bar.SetThumbBPosition(15);  // thumbs at 6 + 37 = 43 and 117, clear of the corners
    bar.SetThumbAPosition(5);
    const QImage image = bar.PaintOffscreen();
    // Grey from (6, 22) to (6, 6) and on to (154, 6); white from (155, 5) to (155, 23) and on to (6, 23).
    EXPECT_EQ(Column(image, 6, Grey), Through(6, 22));
    // Both edge checks stop at column 38, where thumb A's rim starts (43 - 5), and resume at 123,
    // beyond thumb B's last column 117 + 4 = 121.
    ExpectArea(image, 6, 6, 38, 7, Grey, "top edge");
    ExpectArea(image, 123, 6, 154, 7, Grey, "top edge");
    ExpectArea(image, 155, 5, 156, 24, White, "right edge");
    ExpectArea(image, 7, 23, 38, 24, White, "bottom edge");
    ExpectArea(image, 123, 23, 156, 24, White, "bottom edge");
    // These pixels lie just beyond the line ends and beside the lines, so an edge that is one
    // pixel too long or shifted by one fails here even if the strips above still match.
    ExpectPixels(image, {
                            {154, 6, Back, "the top edge leaves out its end"},
                            {155, 4, Back, "above the right edge"},
                            {156, 23, Back, "right of the bottom edge"},
                            {6, 23, Back, "the bottom edge leaves out its end"},
                            {6, 5, Back, "above the left edge"},
                            {5, 10, Back, "left of the left edge"},
                            {154, 22, Back, "between gauge and white edge"},
                        });
}

// With Frequency 1 on the scale 0 to 20, ticks stand at the values 1 to 19; the two ends get none.
// Value 1 lies 7.4 pixels along and gives 6 + 7 = 13, and value 19 lies 140.6 along and gives 6 +
// 141 = 147.
TEST(RangeBarPaint, NineteenTicksAtTheBottomEdge)
{
    TkeLRangeBar bar;
    const QImage image = bar.PaintOffscreen();
    // Row 29 lies below the thumbs, whose last row is 28, so grey pixels found here belong to
    // ticks and not to a rim.
    const std::vector<int> ticks = Row(image, 29, Grey);
    ASSERT_EQ(ticks.size(), 19u);
    EXPECT_EQ(ticks.front(), 13);
    EXPECT_EQ(ticks[9], 80);
    EXPECT_EQ(ticks.back(), 147);
    // A tick is three rows high, 27 to 29. The upper two rows are checked at single columns
    // because the thumbs' grey rims reach into them; row 26 must be free again.
    for (int y : {27, 28})
        for (int x : {13, 21, 147}) EXPECT_EQ(At(image, x, y), Grey) << x << ", " << y;
    EXPECT_EQ(At(image, 13, 26), Back);
}

// The two roundings differ on purpose of this case: value 2 lies 14.8 pixels along the track, so
// the thumb drops the fraction and stands at 20, while the tick rounds up to 21.
TEST(RangeBarPaint, ThumbsTruncateWhileTicksRound)
{
    TkeLRangeBar bar;
    bar.SetThumbAPosition(2);  // 2 / 20 * 148 = 14.8
    const QImage image = bar.PaintOffscreen();
    EXPECT_EQ(bar.ThumbAPixel(), 20);
    ExpectPixels(image, {
                            {15, 15, Grey, "thumb A's left rim at 20 - 5"},
                            {24, 15, Grey, "thumb A's right rim at 20 + 4"},
                            {14, 15, Gauge, "gauge before thumb A"},
                            {21, 29, Grey, "the tick for 2"},
                            {20, 29, Back, "no tick under the thumb's centre"},
                        });
}

// One scale with its tick spacing, and the columns where ticks are expected, in ascending order as
// Row returns them.
struct TickCase {
    const char* name;
    int max;
    int frequency;
    std::vector<int> xs;
};

class RangeBarTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(RangeBarTicks, StandAtTheirValues)
{
    const TickCase& c = GetParam();
    TkeLRangeBar bar;
    bar.SetMax(c.max);
    bar.SetThumbBPosition(0);  // both thumbs at the start, clear of the ticks
    bar.SetFrequency(c.frequency);
    EXPECT_EQ(Row(bar.PaintOffscreen(), 29, Grey), c.xs);
}

// In the first case a unit is 148 / 8 = 18.5 pixels. The offset 18.5 goes to 18 and 55.5 to 56,
// the even neighbour in both cases, giving columns 24 and 62. Ticks stay strictly inside the
// scale, so a frequency equal to or above the span yields none, nor does a span of 1, and neither
// does a frequency of 0. The case name becomes part of the test name, so it must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Frequencies, RangeBarTicks,
    ::testing::Values(TickCase{"HalfGoesToTheEvenNeighbour", 8, 1, {24, 43, 62, 80, 98, 117, 136}},
                      TickCase{"Frequency5", 20, 5, {43, 80, 117}},
                      TickCase{"Frequency3", 20, 3, {28, 50, 73, 95, 117, 139}},
                      TickCase{"Frequency20", 20, 20, {}}, TickCase{"Frequency25", 20, 25, {}},
                      TickCase{"Frequency0", 20, 0, {}}, TickCase{"SpanOfOne", 1, 1, {}},
                      TickCase{"SpanOfTwo", 2, 1, {80}}),
    [](const ::testing::TestParamInfo<TickCase>& p) { return std::string(p.param.name); });

TEST(RangeBarPaint, TickStyles)
{
    TkeLRangeBar bar;
    // Red occurs nowhere else in this picture, so any red pixel must come from a tick.
    bar.SetTicksColor(clRed);
    bar.SetTickMarksStyle(tmNone);
    QImage image = bar.PaintOffscreen();
    for (int y = 0; y < 30; ++y) EXPECT_TRUE(Row(image, y, clRed).empty()) << "tmNone, row " << y;

    // Inside ticks run over the gauge and the band but under the thumbs. The rows 7 and 20 next to
    // the tick's ends still show the band.
    bar.SetTickMarksStyle(tmInside);
    image = bar.PaintOffscreen();
    // From (x, 8) to (x, 20), across the gauge and over the band.
    EXPECT_EQ(Column(image, 13, clRed), Through(8, 19));
    EXPECT_EQ(At(image, 13, 7), Band);
    EXPECT_EQ(At(image, 13, 20), Band);
    EXPECT_EQ(Row(image, 29, clRed), std::vector<int>());
    // Row 12 crosses the thumbs too. Thumb B covers columns 75 to 84 and hides the tick at 80,
    // while its neighbours at 73 and 87 stay visible, which leaves 18 of the 19.
    const std::vector<int> across = Row(image, 12, clRed);
    ASSERT_EQ(across.size(), 18u);  // the tick for 10 lies under thumb B
    EXPECT_EQ(across.front(), 13);
    EXPECT_EQ(across.back(), 147);
    EXPECT_EQ(At(image, 147, 12), clRed);  // over the gauge as well
    EXPECT_EQ(At(image, 146, 12), Gauge);
}

// With both positions at 10 the thumbs share pixel 80 and the band has no extent, so the gauge
// colour shows on both sides. The face colour tells that B is painted after A.
TEST(RangeBarPaint, EqualPositionsDrawNoBand)
{
    TkeLRangeBar bar;
    bar.SetThumbAPosition(10);
    const QImage image = bar.PaintOffscreen();
    ExpectArea(image, 7, 7, 75, 22, Gauge, "before the thumbs");
    ExpectArea(image, 85, 7, 154, 22, Gauge, "after the thumbs");
    ExpectPixels(image, {{75, 1, Grey, "thumb B covers thumb A"}, {77, 5, FaceB, "thumb B's face on top"}});
}

// CrossOver is on by default, so A may stand beyond B. The band then marks the outer parts of the
// scale instead of the middle: from the start to B and from A to the end.
TEST(RangeBarPaint, CrossedPositionsDrawTwoBands)
{
    TkeLRangeBar bar;
    bar.SetThumbAPosition(15);  // 6 + 111 = 117
    bar.SetThumbBPosition(5);   // 6 + 37 = 43
    const QImage image = bar.PaintOffscreen();
    ExpectArea(image, 7, 7, 38, 22, Band, "from the gauge's start to thumb B");
    ExpectArea(image, 49, 7, 112, 22, Gauge, "between the thumbs");
    ExpectArea(image, 123, 7, 154, 22, Band, "from thumb A to the gauge's end");
    ExpectPixels(image, {{154, 10, Back, "the band stops at W - LA"}, {60, 6, Grey, "top edge"}});
}

// Turning the bar swaps its size, and the track now runs between the top and bottom margins: 160 -
// 6 - 8 = 146 pixels. B at half of the scale stands at 6 + 73 = 79. The tick marks move to the
// left side.
TEST(RangeBarPaint, VerticalLayout)
{
    TkeLRangeBar bar;
    bar.SetLayoutStyle(etVertical);
    ASSERT_EQ(bar.size(), QSize(30, 160));
    const QImage image = bar.PaintOffscreen();
    EXPECT_EQ(bar.TrackLengthA(), 146);
    EXPECT_EQ(bar.ThumbAPixel(), 6);
    EXPECT_EQ(bar.ThumbBPixel(), 79);
    // Thumbs (1, 1, 29, 11) and (1, 74, 29, 84) cover 1 <= x < W - 1.
    EXPECT_EQ(Row(image, 5, Grey), std::vector<int>({1, 28}));
    ExpectPixels(image, {
                            {0, 5, Back, "left of thumb A"},
                            {29, 5, Back, "right of thumb A"},
                            {1, 1, Grey, "thumb A's corner"},
                            {2, 9, White, "thumb A's highlight"},
                            {3, 3, FaceA, "thumb A's face"},
                            {27, 8, FaceA, "thumb A's face"},
                            {1, 74, Grey, "thumb B's corner"},
                            {28, 83, Grey, "thumb B's corner"},
                            {25, 100, White, "right edge"},
                            {25, 153, White, "right edge's end, where the bottom edge starts"},
                            {25, 154, Back, "below the right edge"},
                            {7, 153, White, "bottom edge"},
                            {6, 153, Back, "the bottom edge leaves out its end"},
                            {6, 152, Grey, "left edge's start"},
                            {6, 100, Grey, "left edge"},
                            {24, 100, Back, "between the gauge and the white edge"},
                        });
    // Band (6, 1, 24, 84), between the thumbs inside the edges.
    ExpectArea(image, 7, 11, 24, 74, Band, "band");
    // The gauge ends before row 152, which is the height 160 less the bottom margin of 8.
    ExpectArea(image, 7, 84, 24, 152, Gauge, "gauge after thumb B");
    // tmOutside: three pixels at the left edge, from y = 6 + Round(7.3 i).
    const std::vector<int> ticks = Column(image, 0, Grey);
    // The middle tick belongs to value 10 at 6 + 73 = 79, and the last one to value 19, where
    // 138.7 rounds to 139 and gives 145.
    ASSERT_EQ(ticks.size(), 19u);
    EXPECT_EQ(ticks.front(), 13);
    EXPECT_EQ(ticks[9], 79);
    EXPECT_EQ(ticks.back(), 145);
    // Row 13 holds the first tick in columns 0 to 2, and the grey left edge of the gauge in column
    // 6.
    EXPECT_EQ(Row(image, 13, Grey), std::vector<int>({0, 1, 2, 6}));
}

TEST(RangeBarPaint, VerticalCrossedAndInside)
{
    TkeLRangeBar bar;
    bar.SetLayoutStyle(etVertical);
    bar.SetThumbAPosition(15);  // 6 + Trunc(109.5) = 115
    bar.SetThumbBPosition(5);   // 6 + Trunc(36.5) = 42
    bar.SetTickMarksStyle(tmInside);
    bar.SetTicksColor(clRed);
    const QImage image = bar.PaintOffscreen();
    EXPECT_EQ(bar.ThumbAPixel(), 115);
    EXPECT_EQ(bar.ThumbBPixel(), 42);
    // Bands (6, 6, 24, 47) and (6, 110, 24, 152).
    ExpectArea(image, 7, 7, 24, 13, Band, "from the gauge's start to thumb B");
    // This strip is three rows high because it must fit between thumb B, whose last row is 46, and
    // the tick for value 6 at 6 + Round(43.8) = 50.
    ExpectArea(image, 7, 47, 24, 50, Gauge, "between the thumbs");
    // Ticks cross the columns 9 to 22 at several rows of this band, so the plain band colour is
    // checked in the columns beside them.
    ExpectArea(image, 7, 121, 9, 152, Band, "from thumb A to the gauge's end, left of the ticks");
    ExpectArea(image, 23, 121, 24, 152, Band, "from thumb A to the gauge's end, right of the ticks");
    // tmInside: from (LA + 3, y) to (W - RA - 1, y).
    EXPECT_EQ(Row(image, 13, clRed), Through(9, 22));
    EXPECT_TRUE(Column(image, 0, clRed).empty());
}

// B is written before Max is lowered, since a later write would be clamped to 19. Its rim starts
// at 161 - 5 = 156, so the image, 160 pixels wide, keeps four columns of the thumb and cuts off
// the rest.
TEST(RangeBarPaint, ThumbBeyondMaxIsDrawnBeyondTheGaugeAndClipped)
{
    TkeLRangeBar bar;
    bar.SetThumbBPosition(20);
    bar.SetMax(19);  // B stays at 20: 6 + Trunc(20 / 19 * 148) = 161
    // Yellow sets the band apart from the white right edge, which is drawn over the band in column
    // 155.
    bar.SetRangeColor(clYellow);
    const QImage image = bar.PaintOffscreen();
    EXPECT_EQ(bar.ThumbBPixel(), 161);
    ExpectPixels(image, {
                            {156, 15, Grey, "thumb B's left rim"},
                            {157, 15, White, "thumb B's highlight"},
                            {158, 15, FaceB, "thumb B's face"},
                            {159, 15, FaceB, "thumb B's face, clipped"},
                            {154, 15, clYellow, "band runs on to the thumb"},
                            {155, 15, White, "right edge over the band"},
                        });
}

// Pixels follow the distance from Min, not the value itself: on the scale 10 to 20, value 10 is at
// 6 and value 20 at 6 + 148 = 154.
TEST(RangeBarPaint, MinOtherThanZeroShowsTheWholeScaleOnTheTrack)
{
    TkeLRangeBar bar;
    bar.SetMin(10);
    bar.SetThumbAPosition(10);
    bar.SetThumbBPosition(20);
    const QImage image = bar.PaintOffscreen();
    EXPECT_EQ(bar.ThumbAPixel(), 6);
    EXPECT_EQ(bar.ThumbBPixel(), 154);
    // Ticks for 11 .. 19 at 6 + Round(14.8 k).
    EXPECT_EQ(Row(image, 29, Grey), std::vector<int>({21, 36, 50, 65, 80, 95, 110, 124, 139}));

    // Min must be lowered first. While Min is still 10, a Max of -10 would be refused for lying
    // below it. Afterwards -15 is halfway from -20 to -10 and lands on 6 + 74 = 80.
    bar.SetMin(-20);
    bar.SetMax(-10);
    bar.SetThumbAPosition(-15);
    bar.SetThumbBPosition(-10);
    bar.PaintOffscreen();
    EXPECT_EQ(bar.ThumbAPixel(), 80);
    EXPECT_EQ(bar.ThumbBPixel(), 154);
}

// The span of the two larger scales, 4000000000 and 4294967295, does not fit into a 32-bit int, so
// pixel and tick arithmetic must use a wider type. Here the ticks reach even the track's end
// columns, because value Min + 1 rounds to offset 0 and value Max - 1 to offset 148.
TEST(RangeBarPaint, WideScalesMarkEveryColumnWithoutOverflow)
{
    struct Case {
        int min, max;
    };
    for (const Case& c : {Case{0, 100000}, Case{-2000000000, 2000000000}, Case{INT_MIN, INT_MAX}}) {
        TkeLRangeBar bar;
        bar.SetMax(c.max);
        bar.SetMin(c.min);
        bar.SetThumbAPosition(c.min);
        bar.SetThumbBPosition(c.min);
        const QImage image = bar.PaintOffscreen();
        EXPECT_EQ(bar.ThumbAPixel(), 6);
        // Ticks closer than a pixel cover every column of the track from its start to its end.
        EXPECT_EQ(Row(image, 29, Grey), Through(6, 154)) << c.min << " .. " << c.max;
        // The far end checks the full span: B at Max must reach 6 + 148 without wrapping round.
        bar.SetThumbBPosition(c.max);
        bar.PaintOffscreen();
        EXPECT_EQ(bar.ThumbBPixel(), 154);
    }
}

// Compares what the widget paints through its normal paint path with PaintOffscreen. Both images
// are converted to the same 32-bit format first, so that equal colours give equal pixel values.
TEST(RangeBarPaint, ScreenShowsTheOffscreenPicture)
{
    TkeLRangeBar bar;
    bar.SetThumbAPosition(4);
    bar.SetThumbBPosition(13);
    bar.SetColor(clTeal);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const QImage expected = bar.PaintOffscreen().convertToFormat(QImage::Format_RGB32);
    const QImage shown = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The sizes must agree before the loop, which uses one set of coordinates for both images.
    // FAIL then leaves the test at the first difference.
    ASSERT_EQ(shown.size(), expected.size());
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != expected.pixel(x, y))
                FAIL() << "first differing pixel (" << x << ", " << y << ")";
}

// With margins of 2 on both sides, a width of 5 leaves a track of one pixel. The empty size
// afterwards checks that painting copes with having nothing to draw on and returns an empty image.
TEST(RangeBarPaint, ThinThumbsAndATinyControlStillPaint)
{
    TkeLRangeBar bar;
    bar.SetThumbWidth(2);  // h = 1, margins 2, 2, 4, 2
    bar.resize(5, 3);
    const QImage image = bar.PaintOffscreen();
    EXPECT_EQ(image.size(), QSize(5, 3));
    EXPECT_EQ(bar.TrackLengthA(), 1);
    bar.resize(0, 0);
    EXPECT_TRUE(bar.PaintOffscreen().size().isEmpty());
}

}  // namespace
