/*
 * Checks the pictures that TkeLPanelGrad draws into its off-screen bitmap and the way it lets the
 * user drag the panel or its form. The picture tests set properties, call RenderOffscreen and read
 * single pixels; many of their gradients run from black to red, so that the red value tells which
 * step painted a pixel. The bitmap keeps its earlier content while the size stays the same, which
 * some tests use to find pixels that a style leaves untouched. The drag tests share a fixture with
 * an active form and send press, move and release to the panel.
 */
#include "controls/keLPanelGrad.h"

#include "tests/support/core/CaseName.h"
#include "tests/support/widgets/PixelCompare.h"
#include "tests/support/core/TestEnv.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

constexpr TColor Fill = 0x00404040;
// TColor holds red in its low byte, so this is pure red, well apart from the grey fill.
constexpr TColor Border = 0x000000FF;

// Reads the stored picture without drawing, so after a change of property or size RenderOffscreen
// has to run first.
TColor At(const TkeLPanelGrad& p, int x, int y)
{
    return p.Offscreen().Canvas().Pixels(x, y);
}

// A panel of the given size showing one flat colour, without border lines.
std::unique_ptr<TkeLPanelGrad> FlatPanel(int w, int h, TColor color = Fill)
{
    auto p = std::make_unique<TkeLPanelGrad>();
    p->resize(w, h);
    p->SetBeginColor(color);
    p->SetEndColor(color);
    p->SetBorderLines(blNone);
    return p;
}

// A gradient whose red component equals the step number: black to pure red.
std::unique_ptr<TkeLPanelGrad> StepPanel(int w, int h, TGradientStyle style)
{
    auto p = std::make_unique<TkeLPanelGrad>();
    p->resize(w, h);
    p->SetBeginColor(clBlack);
    // For styles with 256 steps, red runs from 0 to 255 and equals the step number. The centre
    // styles take size div 2 as their last step, so there the red value is scaled instead.
    p->SetEndColor(RGB(255, 0, 0));
    p->SetBorderLines(blNone);
    p->SetGradientStyle(style);
    return p;
}

// Event filter that counts paint events. Count is public so that a test can set it back to 0
// between assignments; the false result lets the panel paint as usual.
class PaintCounter : public QObject {
public:
    int Count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++Count;
        return false;
    }
};

// The outline is a top-level window and not a child of the panel, so it is looked up by object
// name among the application's windows. Null means that no visible one exists; a hidden one does
// not count.
QWidget* VisibleOutline()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("DragOutline") && w->isVisible()) return w;
    return nullptr;
}

}  // namespace

TEST(keLPanelGradTest, StartsWithItsInitialValuesAndTheVerticalGradient)
{
    TkeLPanelGrad p;
    EXPECT_EQ(p.MoveWho(), mwNone);
    EXPECT_EQ(p.property("BeginColor").toInt(), 0x00DECFCF);
    EXPECT_EQ(p.property("EndColor").toInt(), 0x00D2BDBD);
    EXPECT_EQ(p.property("BorderColor").toInt(), 0x00A57A7A);
    EXPECT_EQ(p.GradientStyle(), gsVertical);
    EXPECT_EQ(p.BorderLines(), blAll);
    EXPECT_EQ(p.Color(), 0x00DECFCF);
    EXPECT_EQ(p.BevelInner(), bvNone);
    EXPECT_EQ(p.BevelOuter(), bvNone);
    EXPECT_EQ(p.BorderStyle(), bsNone);

    // 256 rows give one row per gradient step, so row 0 is step 0 and row 255 is step 255.
    p.resize(40, 256);
    p.RenderOffscreen();
    ASSERT_EQ(p.Offscreen().Width(), 40);
    ASSERT_EQ(p.Offscreen().Height(), 256);
    // Inside the border: the first gradient row is the begin colour, the last the end colour.
    for (int x = 1; x < 39; ++x) {
        // The colour bytes run blue, green, red: 0x00DECFCF is red 207, green 207, blue 222. Row 1
        // is already step 1, but the change of 18 / 255 in red rounds to nothing; row 254 likewise
        // rounds to the end colour.
        EXPECT_EQ(At(p, x, 1), RGB(207, 207, 222));
        EXPECT_EQ(At(p, x, 254), RGB(189, 189, 210));
    }
    p.SetBorderLines(blNone);
    p.RenderOffscreen();
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(At(p, x, 0), RGB(207, 207, 222));
        EXPECT_EQ(At(p, x, 255), RGB(189, 189, 210));
    }
    // What the screen shows is the off-screen picture.
    EXPECT_TRUE(SameImage(p.grab().toImage().convertToFormat(QImage::Format_RGB32), p.Offscreen().Image()));
}

struct BandCase {
    int size, pos, step;
};

class BandEdgeTest : public ::testing::TestWithParam<BandCase> {};

// Step i covers MulDiv(i, size, 256) up to MulDiv(i + 1, size, 256); later steps win.
TEST_P(BandEdgeTest, LinearStylesPlaceEachStepByMulDiv)
{
    const BandCase& c = GetParam();
    auto h = StepPanel(c.size, 3, gsHorizontal);
    h->RenderOffscreen();
    EXPECT_EQ(GetRValue(At(*h, c.pos, 1)), c.step) << "column " << c.pos << " of " << c.size;
    auto v = StepPanel(3, c.size, gsVertical);
    v->RenderOffscreen();
    EXPECT_EQ(GetRValue(At(*v, 1, c.pos)), c.step) << "row " << c.pos << " of " << c.size;
}

// With 512 pixels each step is two wide, so step 1 starts at 2. With 3 pixels, step 127 runs from
// round(1.49) = 1 to round(1.5) = 2 and is the last to cover pixel 1, as step 128 starts at 2.
INSTANTIATE_TEST_SUITE_P(Table, BandEdgeTest,
                         ::testing::Values(BandCase{100, 0, 1},     // step 0 is empty: 0 .. round(0.39)
                                           BandCase{100, 1, 3},     // 1.17 .. 1.56 rounds to 1 .. 2
                                           BandCase{100, 50, 129},  // 128 covers 50 .. 50, empty
                                           BandCase{100, 99, 254},  // 255 starts at round(99.6) = 100
                                           BandCase{512, 0, 0}, BandCase{512, 1, 0}, BandCase{512, 2, 1},
                                           BandCase{512, 511, 255}, BandCase{3, 1, 127}),
                         NameEachBy<BandCase>([](const BandCase& c) {
                             return "size" + CaseName(c.size) + "_at" + CaseName(c.pos);
                         }));

TEST(keLPanelGradTest, XPDrawsExactlyTheEllipticPicture)
{
    for (QSize size : {QSize(120, 80), QSize(37, 91), QSize(7, 5)}) {
        auto e = StepPanel(size.width(), size.height(), gsElliptic);
        auto xp = StepPanel(size.width(), size.height(), gsXP);
        e->RenderOffscreen();
        xp->RenderOffscreen();
        EXPECT_TRUE(SameImage(xp->Offscreen().Image(), e->Offscreen().Image()));
    }
    auto e = StepPanel(120, 80, gsElliptic);
    e->RenderOffscreen();
    // Symmetric corners in an early step; the last box collapses to the centre pixel.
    const TColor corner = At(*e, 0, 0);
    EXPECT_EQ(At(*e, 119, 0), corner);
    EXPECT_EQ(At(*e, 0, 79), corner);
    EXPECT_EQ(At(*e, 119, 79), corner);
    // Only the large ellipses of the early steps reach the corners, while the last step ends in
    // the centre.
    EXPECT_LT(GetRValue(corner), 64);
    EXPECT_EQ(GetRValue(At(*e, 59, 39)), 255);
}

struct CenterCase {
    int size;
    // Red of each row (column) from the edge, going from black to red: red = MulDiv(step, 255, size div 2)
    // for the step that painted it last; -1: not painted.
    std::vector<int> reds;
};

class CenterStyleTest : public ::testing::TestWithParam<CenterCase> {};

TEST_P(CenterStyleTest, CentreStylesMirrorRowsAndColumns)
{
    const CenterCase& c = GetParam();
    // Green and blue are not 0, so no colour between black and red can be mistaken for this one.
    const TColor earlier = RGB(1, 2, 3);
    for (bool vertical : {true, false}) {
        auto p = vertical ? StepPanel(4, c.size, gsVerticalCenter) : StepPanel(c.size, 4, gsHorizontalCenter);
        // An earlier picture of the same size, to see which pixels the centre style leaves alone.
        p->SetGradientStyle(gsHorizontal);
        // With both ends equal the horizontal style covers the panel in one colour. The same panel
        // then has to be rendered again, since its bitmap holds the earlier picture.
        p->SetBeginColor(earlier);
        p->SetEndColor(earlier);
        p->RenderOffscreen();
        p->SetBeginColor(clBlack);
        p->SetEndColor(RGB(255, 0, 0));
        p->SetGradientStyle(vertical ? gsVerticalCenter : gsHorizontalCenter);
        p->RenderOffscreen();
        for (int i = 0; i < c.size; ++i) {
            const TColor got = vertical ? At(*p, 2, i) : At(*p, i, 2);
            const int red = c.reds[size_t(i)];
            const TColor expected = red < 0 ? earlier : RGB(red, 0, 0);
            EXPECT_EQ(got, expected) << (vertical ? "row " : "column ") << i << " of " << c.size;
        }
    }
}

// Step i paints row i and its mirror. In size 6 the last step is 3, so rows 2 and 3 first get 170
// from step 2 and then 255 from step 3. In size 5 step 2 hits the middle row alone. Size 1 gives 1
// div 2 = 0, and nothing is painted.
INSTANTIATE_TEST_SUITE_P(Table, CenterStyleTest,
                         ::testing::Values(CenterCase{1, {-1}}, CenterCase{2, {255, 255}},
                                           CenterCase{5, {0, 128, 255, 128, 0}},  // 127.5 rounds up
                                           CenterCase{6, {0, 85, 255, 255, 85, 0}}),
                         NameEachBy<CenterCase>([](const CenterCase& c) {
                             return "size" + CaseName(c.size);
                         }));

struct BorderCase {
    TBorderLines lines;
    bool top, bottom, left, right;
};

class BorderTableTest : public ::testing::TestWithParam<BorderCase> {};

TEST_P(BorderTableTest, DrawsTheChosenSidesAndLeavesOutTheLastCorner)
{
    const BorderCase& c = GetParam();
    const int w = 20, h = 10, r = w - 1, b = h - 1;
    auto p = FlatPanel(w, h);
    p->SetBorderColor(Border);
    p->SetBorderLines(c.lines);
    p->RenderOffscreen();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each line stops one pixel short of its far end. With blAll the right line still
            // fills (19, 0), so just (19, 9) keeps the fill; with blHorizontal neither line
            // reaches column 19, and both (19, 0) and (19, 9) keep it.
            const bool border = (c.top && y == 0 && x < r) || (c.bottom && y == b && x < r) ||
                                (c.left && x == 0 && y < b) || (c.right && x == r && y < b);
            EXPECT_EQ(At(*p, x, y), border ? Border : Fill) << x << "," << y;
        }
    // A border style other than none draws no border line at all.
    p->SetBorderStyle(bsSingle);
    // The new render has to paint the fill over the lines left by the first one.
    p->RenderOffscreen();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(At(*p, x, y), Fill) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Table, BorderTableTest,
                         ::testing::Values(BorderCase{blAll, true, true, true, true},
                                           BorderCase{blNone, false, false, false, false},
                                           BorderCase{blNotLeft, true, true, false, true},
                                           BorderCase{blNotTop, false, true, true, true},
                                           BorderCase{blNotBottom, true, false, true, true},
                                           BorderCase{blNotRight, true, true, true, false},
                                           BorderCase{blHorizontal, true, true, false, false},
                                           BorderCase{blVertical, false, false, true, true}),
                         NameEachBy<BorderCase>([](const BorderCase& c) {
                             return QMetaEnum::fromType<TBorderLines>().valueToKey(c.lines);
                         }));

TEST(keLPanelGradTest, BevelsLieInsideTheBorder)
{
    const int w = 30, h = 20, r = w - 1, b = h - 1;
    auto p = FlatPanel(w, h);
    p->SetBorderColor(Border);
    p->SetBorderLines(blAll);
    p->SetBevelOuter(bvRaised);
    p->SetBevelInner(bvLowered);
    // Each bevel is two rings thick: the outer one takes rings 0 and 1, the inner one 2 and 3. The
    // border is drawn over ring 0, so only ring 1 of the outer bevel stays visible along the
    // sides.
    p->SetBevelWidth(2);
    p->RenderOffscreen();
    const TColor light = ColorToRGB(clBtnHighlight), dark = ColorToRGB(clBtnShadow);
    for (int x = 0; x < r; ++x) {
        EXPECT_EQ(At(*p, x, 0), Border);
        EXPECT_EQ(At(*p, x, b), Border);
    }
    for (int y = 0; y < b; ++y) {
        EXPECT_EQ(At(*p, 0, y), Border);
        EXPECT_EQ(At(*p, r, y), Border);
    }
    // The raised outer ring's second line shows in the corner the border leaves out.
    EXPECT_EQ(At(*p, r, b), dark);
    // Along the middle row: outer ring 1 raised, inner rings 2 and 3 lowered, then the fill.
    const int y = h / 2;
    EXPECT_EQ(At(*p, 1, y), light);
    EXPECT_EQ(At(*p, 2, y), dark);
    EXPECT_EQ(At(*p, 3, y), dark);
    EXPECT_EQ(At(*p, 4, y), Fill);
    // On this side the colours are swapped: a raised bevel is light at the top and left and dark
    // at the bottom and right, a lowered one the other way round.
    EXPECT_EQ(At(*p, r - 1, y), dark);
    EXPECT_EQ(At(*p, r - 2, y), light);
    EXPECT_EQ(At(*p, r - 3, y), light);
    EXPECT_EQ(At(*p, r - 4, y), Fill);
    EXPECT_EQ(At(*p, 10, 1), light);
    EXPECT_EQ(At(*p, 10, b - 1), dark);
    // A spaced outer bevel is drawn in the raised colours.
    p->SetBevelOuter(bvSpace);
    p->RenderOffscreen();
    EXPECT_EQ(At(*p, 1, y), light);
    EXPECT_EQ(At(*p, r - 1, y), dark);
    EXPECT_EQ(At(*p, 10, 1), light);
    EXPECT_EQ(At(*p, 10, b - 1), dark);
}

TEST(keLPanelGradTest, SystemColourConstantsAreSplitIntoTheirBytes)
{
    auto p = StepPanel(4, 256, gsVertical);
    p->SetBeginColor(clBtnFace);  // 0x8000000F
    p->SetEndColor(clBtnShadow);  // 0x80000010
    p->RenderOffscreen();
    // The bytes of the constant are used as they are: 0x8000000F gives red 0x0F with green and
    // blue 0, and 0x80000010 gives red 0x10. The actual system colour is not looked up for the
    // gradient.
    EXPECT_EQ(At(*p, 1, 0), RGB(0x0F, 0, 0));
    EXPECT_EQ(At(*p, 1, 255), RGB(0x10, 0, 0));
}

TEST(keLPanelGradTest, BeginColorSetsTheInheritedColourAndMoveWhoRepaintsNothing)
{
    TForm form;
    auto* p = new TkeLPanelGrad(&form);
    auto* child = new QWidget(p);
    p->setGeometry(0, 0, 50, 40);
    form.resize(100, 80);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::processEvents();
    PaintCounter paints;
    p->installEventFilter(&paints);

    p->SetMoveWho(mwParent);
    // This and the next line assign the value already held, which must not cause a paint.
    p->SetBeginColor(p->BeginColor());
    p->SetGradientStyle(p->GradientStyle());
    // Repaints may be deferred to the event loop, so it has to run before a count of 0 means
    // anything.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(p->MoveWho(), mwParent);
    EXPECT_EQ(paints.Count, 0);

    const TColor c = 0x00123456;
    p->SetBeginColor(c);
    EXPECT_EQ(p->Color(), c);
    EXPECT_EQ(child->palette().color(QPalette::Window), ColorToQColor(c));
    EXPECT_TRUE(WaitUntil([&] { return paints.Count > 0; }));
    // Without this reset, the count from the previous assignment would satisfy the next wait.
    paints.Count = 0;
    p->SetEndColor(0x00654321);
    EXPECT_EQ(p->Color(), c);
    EXPECT_TRUE(WaitUntil([&] { return paints.Count > 0; }));
    paints.Count = 0;
    p->SetBorderColor(0x00224466);
    EXPECT_EQ(p->Color(), c);
    EXPECT_TRUE(WaitUntil([&] { return paints.Count > 0; }));
}

TEST(keLPanelGradTest, CaptionDrawsAnAmpersandAsACharacter)
{
    auto p = FlatPanel(120, 40, clWhite);
    QFont f = p->font();
    f.setPixelSize(20);
    p->setFont(f);
    p->SetCaption(QStringLiteral("A&B"));
    p->RenderOffscreen();

    // The same three characters written by the canvas where the caption belongs.
    auto reference = [&](const QString& text) {
        TBitmap b(120, 40);
        TCanvas& c = b.Canvas();
        c.Brush.Color = clWhite;
        c.FillRect(Rect(0, 0, 120, 40));
        c.Font = TFont{f, clBlack};
        // Set only after FillRect, which needs the solid brush; from here on text is drawn without
        // a filled box behind its characters.
        c.Brush.Style = bsClear;
        c.TextOut((120 - c.TextWidth(text)) / 2, (40 - c.TextHeight(text)) / 2, text);
        // copy() gives the result its own pixels, as the bitmap goes out of scope on return.
        return b.Image().copy();
    };
    EXPECT_TRUE(SameImage(p->Offscreen().Image(), reference(QStringLiteral("A&B"))));
    // An ampersand taken as a shortcut mark would not be drawn as a character; this check also
    // shows that the comparison can tell the two texts apart.
    EXPECT_FALSE(SameImage(p->Offscreen().Image(), reference(QStringLiteral("AB"))));

    // Left-justified text starts at the bevel indent.
    p->SetAlignment(taLeftJustify);
    p->SetBevelOuter(bvRaised);
    p->SetBevelWidth(3);
    p->RenderOffscreen();
    // Stays at 120 if no ink is found, which fails the upper check below. The loops skip the outer
    // 4 pixels and with them the 3-pixel bevel.
    int firstInk = 120;
    for (int y = 4; y < 36; ++y)
        for (int x = 4; x < 116; ++x)
            if (At(*p, x, y) == clBlack) firstInk = std::min(firstInk, x);
    EXPECT_GE(firstInk, 3);
    EXPECT_LT(firstInk, 3 + 6);

    // Right-justified text keeps the bevel indent from the right edge: each bevel that is on moves
    // it left by the bevel width.
    p->SetAlignment(taRightJustify);
    // Renders before it scans, so each call shows the bevel settings made just before it; -1 means
    // that no black pixel was found.
    auto lastInk = [&] {
        p->RenderOffscreen();
        int last = -1;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x)
                if (At(*p, x, y) == clBlack) last = std::max(last, x);
        return last;
    };
    // At this point only the outer bevel is on, left over from the left-justified part, so the
    // text ends 3 pixels left of where it does without bevels. With both on it is 2 x 3 = 6.
    const int outer = lastInk();
    p->SetBevelOuter(bvNone);
    const int none = lastInk();
    p->SetBevelOuter(bvRaised);
    p->SetBevelInner(bvLowered);
    const int both = lastInk();
    EXPECT_GT(none, 100);
    EXPECT_EQ(outer, none - 3);
    EXPECT_EQ(both, none - 6);
}

TEST(keLPanelGradTest, RectangleShrinksToTheCentreAndLeavesTheLastColumnAndRow)
{
    // Black to red over 100 x 100: step i has red i and fills from trunc((i + 1) * 50 / 255) up to
    // trunc(100 - (i + 1) * 50 / 255), right and bottom edges left out: column 10 is last covered by
    // step 55, column 90 by step 44, and column 99 (row 99) by none.
    auto p = StepPanel(100, 100, gsRectangle);
    const TColor earlier = RGB(1, 2, 3);
    p->SetGradientStyle(gsHorizontal);
    p->SetBeginColor(earlier);
    p->SetEndColor(earlier);
    p->RenderOffscreen();
    p->SetBeginColor(clBlack);
    p->SetEndColor(RGB(255, 0, 0));
    p->SetGradientStyle(gsRectangle);
    p->RenderOffscreen();
    // Worked for (98, 98): step 4 ends at trunc(100 - 5 x 50 / 255) = trunc(99.02) = 99 and still
    // covers column 98; step 5 ends at trunc(98.82) = 98 and does not, so red stays 4. For (1, 1),
    // step 9 starts at trunc(1.96) = 1 and step 10 at 2, so red stays 9.
    const struct {
        int x, y;
        TColor colour;
    } pixels[] = {
        {0, 0, RGB(4, 0, 0)},  {1, 1, RGB(9, 0, 0)},   {10, 10, RGB(55, 0, 0)}, {0, 50, RGB(4, 0, 0)},
        {50, 0, RGB(4, 0, 0)}, {98, 98, RGB(4, 0, 0)}, {10, 50, RGB(55, 0, 0)}, {90, 50, RGB(44, 0, 0)},
        {99, 50, earlier},     {50, 99, earlier},      {99, 99, earlier},       {0, 99, earlier},
    };
    for (const auto& px : pixels) EXPECT_EQ(At(*p, px.x, px.y), px.colour) << px.x << "," << px.y;
}

// The form owns the panel, so the raw pointer is valid as long as form lives, which covers the
// test body.
class DragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.setGeometry(200, 150, 300, 200);
        panel = new TkeLPanelGrad(&form);
        panel->setObjectName(QStringLiteral("Panel"));
        panel->setGeometry(20, 30, 100, 60);
        form.show();
        form.activateWindow();
        // A fatal failure in SetUp keeps gtest from running the test body, so no drag starts on an
        // inactive form.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    TForm form;
    TkeLPanelGrad* panel = nullptr;
};

TEST_F(DragTest, AClickWithoutMovementShowsAndRemovesTheOutlineAndMovesNothing)
{
    for (TWhoToMove who : {mwSelf, mwParent}) {
        panel->SetMoveWho(who);
        const QPoint formPos = form.pos(), panelPos = panel->pos();
        QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(10, 10));
        // The press alone starts the drag: it grabs the mouse and shows the outline, and the
        // release has to undo both even when the offset is (0, 0).
        EXPECT_TRUE(panel->Dragging());
        EXPECT_EQ(QWidget::mouseGrabber(), panel);
        EXPECT_NE(VisibleOutline(), nullptr);
        QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_FALSE(panel->Dragging());
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_EQ(VisibleOutline(), nullptr);
        EXPECT_EQ(form.pos(), formPos);
        EXPECT_EQ(panel->pos(), panelPos);
    }
}

TEST_F(DragTest, DraggingTheActiveFormMovesItByTheOffsetOnRelease)
{
    panel->SetMoveWho(mwParent);
    const int left = form.Left(), top = form.Top();
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(10, 10));
    // From (10, 10) to (25, 15) the offset is (15, 5). Positions are relative to the panel, which
    // stands still during the drag, so the pressed point can be subtracted directly.
    QTest::mouseMove(panel, QPoint(25, 15));
    // The outline follows the form's bounds on the screen; the form stays until the release.
    const TRect expected = Bounds(left + 15, top + 5, form.Width(), form.Height());
    EXPECT_EQ(panel->DragRect(), expected);
    QWidget* outline = VisibleOutline();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->geometry(), QRect(expected.Left, expected.Top, expected.Width(), expected.Height()));
    EXPECT_EQ(form.Left(), left);
    QTest::mouseMove(panel, QPoint(40, 20));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(40, 20));
    // The offset is measured from the press and not added up over the moves: 40 - 10 = 30 and 20 -
    // 10 = 10.
    EXPECT_EQ(form.Left(), left + 30);
    EXPECT_EQ(form.Top(), top + 10);
    EXPECT_EQ(VisibleOutline(), nullptr);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(DragTest, DraggingThePanelMovesItWithinItsParent)
{
    panel->SetMoveWho(mwSelf);
    QSignalSpy downs(panel, &TkeLPanelGrad::OnMouseDown), ups(panel, &TkeLPanelGrad::OnMouseUp);
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(panel, QPoint(40, 20));
    // For mwSelf the rectangle is in the parent's coordinates: (20, 30) plus the offset (30, 10).
    // The outline is a window on the screen, so its corner is that point mapped through the form.
    EXPECT_EQ(panel->DragRect(), Bounds(50, 40, 100, 60));
    QWidget* outline = VisibleOutline();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->geometry().topLeft(), form.mapToGlobal(QPoint(50, 40)));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(panel->pos(), QPoint(50, 40));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(downs.count(), 1);
    EXPECT_EQ(ups.count(), 1);
}

TEST_F(DragTest, ReleasingAnotherButtonEndsTheDragWithoutMoving)
{
    panel->SetMoveWho(mwSelf);
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(panel, QPoint(40, 20));
    // With an offset of (30, 10) pending, the right button's release ends the drag: the grab and
    // the outline go, and the panel stays.
    QTest::mousePress(panel, Qt::RightButton, {}, QPoint(40, 20));
    QTest::mouseRelease(panel, Qt::RightButton, {}, QPoint(40, 20));
    EXPECT_FALSE(panel->Dragging());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(VisibleOutline(), nullptr);
    // This release comes after the drag has ended and must not apply the old offset.
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(panel->pos(), QPoint(20, 30));
}

TEST_F(DragTest, WithoutMoveWhoAPressStartsNoDrag)
{
    // MoveWho is still mwNone, its initial value, so press, move and release have nothing to drag.
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(panel, QPoint(40, 20));
    EXPECT_FALSE(panel->Dragging());
    EXPECT_EQ(VisibleOutline(), nullptr);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(panel->pos(), QPoint(20, 30));
}
