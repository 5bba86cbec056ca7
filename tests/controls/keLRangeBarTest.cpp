// The range bar's properties, write rules, thumb rules and mouse handling.
#include "controls/keLRangeBar.h"
#include "tests/support/core/TestEnv.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A shown bar whose pixel fields are those of a fresh paint, as when the user can act.
std::unique_ptr<TkeLRangeBar> ShownBar()
{
    // The caller owns the bar through the pointer. The wait is checked with EXPECT because the
    // fatal ASSERT macros cannot be used in a function that returns a value.
    auto bar = std::make_unique<TkeLRangeBar>();
    bar->setObjectName(QStringLiteral("keLRangeBar1"));
    bar->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    return bar;
}

// Pixel fields follow the last paint; a deferred update is made current before the next action.
void Settle(TkeLRangeBar& bar)
{
    // repaint() paints before it returns, whereas update() would wait for the event loop. Without
    // it, a press right after SetThumbAPosition(10) would be tested against the thumb's old pixel
    // 6 instead of 80.
    bar.repaint();
}

// Shared by Press, Release and Move. A test that presses must also release, or the moves of a
// later test would report a held button.
bool ButtonHeld = false;

// Repaints before pressing, so a test can change properties and press at the resulting pixel at
// once. The default y of 15 is the middle of the 30-pixel height; tests of the vertical layout
// pass both coordinates.
void Press(TkeLRangeBar& bar, int x, int y = 15)
{
    Settle(bar);
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    ButtonHeld = true;
}

// Needs no repaint first; it ends the press and clears the flag, so that following moves count as
// idle ones.
void Release(TkeLRangeBar& bar, int x, int y = 15)
{
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    ButtonHeld = false;
}

// One move event, with the button state of the last press or release; QTest would move the
// cursor instead when no button is held.
void Move(TkeLRangeBar& bar, int x, int y = 15)
{
    const QPoint p(x, y);
    const Qt::MouseButtons buttons = ButtonHeld ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons();
    // A move event names no button that caused it, so NoButton goes first and the held buttons go
    // into the separate set. sendEvent delivers before it returns, which lets tests check
    // positions on the next line.
    QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(bar.mapToGlobal(p)), Qt::NoButton, buttons,
                     Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
}

// Walks the class's own properties by index, starting behind the inherited ones, so the table must
// follow the order of their declaration. A property that is moved or inserted between others shows
// up as a wrong name.
TEST(RangeBarProperties, NewControlPublishesEveryPropertyInOrderWithItsInitialValue)
{
    TkeLRangeBar bar;
    struct Initial {
        const char* name;
        QVariant value;
    };
    // Colours and enumerations are listed as int, so that one comparison serves them along with
    // the plain numbers.
    const Initial table[] = {
        {"Max", 20},
        {"Min", 0},
        {"ThumbAColor", int(0x00C0DCC0)},
        {"ThumbBColor", int(clBtnFace)},
        {"ThumbWidth", 10},
        {"TicksColor", int(0x00808080)},
        {"Color", int(clBtnFace)},
        {"GaugeColor", int(0x00C0C0C0)},
        {"RangeColor", int(0x00FFFFFF)},
        {"ThumbAPosition", 0},
        {"ThumbBPosition", 10},
        {"ThumbAHint", QString()},
        {"ThumbBHint", QString()},
        {"RangeHint", QString()},
        {"LayoutStyle", int(etHorizontal)},
        {"TickMarksStyle", int(tmOutside)},
        {"CrossOver", true},
        {"Push", false},
        {"ReadOnly", false},
        {"NonCrossMin", 0},
        {"Frequency", 1},
    };
    const QMetaObject* meta = bar.metaObject();
    int index = meta->propertyOffset();
    for (const Initial& p : table) {
        // Fatal, because reading past the last property would make the remaining comparisons
        // meaningless.
        ASSERT_LT(index, meta->propertyCount());
        const QMetaProperty prop = meta->property(index++);
        EXPECT_STREQ(prop.name(), p.name);
        EXPECT_TRUE(prop.isWritable()) << p.name;
        QVariant v = prop.read(&bar);
        // Enumeration properties come back as a variant of their own type and are turned into int
        // to match the table.
        if (prop.isEnumType()) v = v.toInt();
        // The type of the expected value picks the comparison: text, flag, or number for the rest.
        if (p.value.typeId() == QMetaType::QString)
            EXPECT_EQ(v.toString(), p.value.toString()) << p.name;
        else if (p.value.typeId() == QMetaType::Bool)
            EXPECT_EQ(v.toBool(), p.value.toBool()) << p.name;
        else
            EXPECT_EQ(v.toInt(), p.value.toInt()) << p.name;
    }
    EXPECT_EQ(bar.width(), 160);
    EXPECT_EQ(bar.height(), 30);
    EXPECT_TRUE(bar.DoubleBuffered());
    EXPECT_TRUE(bar.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(bar.Dragging());
    EXPECT_EQ(bar.DragTarget(), 0);
    // Half of the thumb width 10 is 5. Left, top and right are one more than that, and the bottom
    // is three more.
    const TThumbMargins m = bar.MarginA();
    EXPECT_EQ(m.Left, 6);
    EXPECT_EQ(m.Top, 6);
    EXPECT_EQ(m.Bottom, 8);
    EXPECT_EQ(m.Right, 6);
}

// Fixes the numeric values and the one-byte size. The property tables in these tests write the
// enumerations as plain ints, so a reordered enumerator would change what they set.
TEST(RangeBarProperties, EnumerationsHaveTheirOrdinals)
{
    EXPECT_EQ(int(etVertical), 0);
    EXPECT_EQ(int(etHorizontal), 1);
    EXPECT_EQ(int(tmNone), 0);
    EXPECT_EQ(int(tmInside), 1);
    EXPECT_EQ(int(tmOutside), 2);
    EXPECT_EQ(sizeof(TLayoutStyle), 1u);
    EXPECT_EQ(sizeof(TTickmarksStyle), 1u);
}

// A refused write leaves the old value in place; it is not clamped to the nearest allowed one. Max
// must stay above Min, so equality is refused as well.
TEST(RangeBarProperties, ScaleEndsAreRefusedWhenTheyWouldMeetOrPass)
{
    TkeLRangeBar bar;
    for (int v : {0, -1, -100}) {
        bar.SetMax(v);
        EXPECT_EQ(bar.Max(), 20) << v;
    }
    for (int v : {20, 21, 1000}) {
        bar.SetMin(v);
        EXPECT_EQ(bar.Min(), 0) << v;
    }
    // Min 19 leaves a span of 1, the smallest that is accepted. Writing Max 19 would then make
    // both ends equal and is refused.
    bar.SetMin(19);
    EXPECT_EQ(bar.Min(), 19);
    bar.SetMax(19);
    EXPECT_EQ(bar.Max(), 20);
}

// The half width is an integer division, so 11 gives the same margins as 10, and 3 the same as 2.
// For 20 the half is 10, which makes 11 on three sides and 13 at the bottom.
TEST(RangeBarProperties, ThumbWidthBelowTwoIsRefusedAndOtherwiseSetsTheMargins)
{
    TkeLRangeBar bar;
    for (int v : {1, 0, -5}) {
        bar.SetThumbWidth(v);
        EXPECT_EQ(bar.ThumbWidth(), 10) << v;
    }
    struct Case {
        int width, left, top, bottom, right;
    };
    for (const Case& c :
         {Case{11, 6, 6, 8, 6}, Case{2, 2, 2, 4, 2}, Case{3, 2, 2, 4, 2}, Case{20, 11, 11, 13, 11}}) {
        bar.SetThumbWidth(c.width);
        EXPECT_EQ(bar.ThumbWidth(), c.width);
        // Both thumbs take their margins from the one ThumbWidth, so A and B must agree.
        for (const TThumbMargins& m : {bar.MarginA(), bar.MarginB()}) {
            EXPECT_EQ(m.Left, c.left) << c.width;
            EXPECT_EQ(m.Top, c.top) << c.width;
            EXPECT_EQ(m.Bottom, c.bottom) << c.width;
            EXPECT_EQ(m.Right, c.right) << c.width;
        }
    }
}

// Unlike the scale ends, these values are pulled to the nearest allowed one. NonCrossMin is
// limited to 0 up to the span, so 50 becomes 20, positions are held between Min and Max, and a
// negative Frequency becomes 0. A new bar for each row keeps the cases independent.
TEST(RangeBarProperties, NonCrossMinFrequencyAndPositionsAreClamped)
{
    struct Case {
        const char* property;
        int written;
        int expected;
    };
    const Case table[] = {
        {"NonCrossMin", -3, 0},    {"NonCrossMin", 50, 20},    {"NonCrossMin", 7, 7},
        {"Frequency", -3, 0},      {"Frequency", 4, 4},        {"ThumbAPosition", 25, 20},
        {"ThumbAPosition", -4, 0}, {"ThumbBPosition", 25, 20}, {"ThumbBPosition", -4, 0},
    };
    for (const Case& c : table) {
        TkeLRangeBar bar;
        bar.setProperty(c.property, c.written);
        EXPECT_EQ(bar.property(c.property).toInt(), c.expected) << c.property << " := " << c.written;
    }
}

// The limit is the span 12 - 5 = 7 at the time of the write. Widening the scale later does not
// bring back the 50 that was asked for.
TEST(RangeBarProperties, NonCrossMinIsClampedToTheSpanOfItsMoment)
{
    TkeLRangeBar bar;
    bar.SetMin(5);
    bar.SetMax(12);
    bar.SetNonCrossMin(50);
    EXPECT_EQ(bar.NonCrossMin(), 7);
    bar.SetMax(100);
    EXPECT_EQ(bar.NonCrossMin(), 7);
}

// Pixel (0, 0) lies outside the thumbs, the gauge and the ticks, so it shows the control's own
// colour. A write through the base class must reach both the property and the picture.
TEST(RangeBarProperties, ColorIsTheControlsOwnAndFollowsTheInheritedWrite)
{
    TkeLRangeBar bar;
    bar.SetColor(clRed);
    EXPECT_EQ(bar.Color(), clRed);
    EXPECT_EQ(bar.PaintOffscreen().pixel(0, 0), QColor(255, 0, 0).rgb());
    // The form theming may recolour it through the base class.
    static_cast<TControl&>(bar).SetColor(clBlue);
    EXPECT_EQ(bar.Color(), clBlue);
    EXPECT_EQ(bar.PaintOffscreen().pixel(0, 0), QColor(0, 0, 255).rgb());
}

// Counts paint events before the bar handles them. Returning false passes the event on, so the bar
// still paints.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(RangeBarProperties, WritesThatChangeThePictureInvalidateAndOthersDoNot)
{
    auto bar = ShownBar();
    struct Case {
        const char* property;
        QVariant value;
        bool repaints;
    };
    // The rows run in order on one bar and build on each other. The second write of the same red
    // changes nothing, and Min 30 is refused because an earlier row raised Max to 30.
    // ThumbBPosition 1 is refused since A stands at 0 and B must keep a distance of 3.
    const Case table[] = {
        {"ThumbAColor", int(clRed), true},
        {"ThumbAColor", int(clRed), false},
        {"Max", 30, true},
        {"Max", 0, false},
        {"Min", 30, false},
        {"ThumbWidth", 1, false},
        {"ThumbWidth", 12, true},
        {"NonCrossMin", 3, true},
        {"Frequency", 2, true},
        {"TickMarksStyle", int(tmInside), true},
        {"GaugeColor", int(clRed), true},
        {"CrossOver", false, true},
        {"ThumbBPosition", 1, false},  // refused: CrossOver is off, NonCrossMin 3
        {"Push", true, true},
        {"ReadOnly", true, true},
        {"ThumbAPosition", 2, true},
        {"ThumbAHint", QStringLiteral("A"), false},
        {"RangeHint", QStringLiteral("R"), false},
    };
    PaintCounter counter;
    bar->installEventFilter(&counter);
    for (const Case& c : table) {
        // Events left over from the previous row are handled before the count is reset. The second
        // call after the write lets the deferred paint arrive.
        QApplication::processEvents();
        counter.paints = 0;
        bar->setProperty(c.property, c.value);
        QApplication::processEvents();
        EXPECT_EQ(counter.paints > 0, c.repaints) << c.property << " := " << c.value.toString().toStdString();
    }
    // The counter is declared after the bar and so destroyed before it; it is detached while both
    // still exist.
    bar->removeEventFilter(&counter);
}

// ---- thumb position rules ----------------------------------------------------------------

struct PositionCase {
    const char* name;
    bool crossOver, push;
    // The spacing to keep, then the positions of A and B before the write under test.
    int nonCrossMin, a, b;
    char thumb;  // which position is written
    int value;
    int expectedA, expectedB;
};

class RangeBarPositionRules : public ::testing::TestWithParam<PositionCase> {};

// The starting positions are written while CrossOver is still on, as it is in a new bar, so that
// cases can begin with A beyond B. Changing the rules afterwards must not move the thumbs, which
// the two ASSERT lines confirm before the real write.
TEST_P(RangeBarPositionRules, MoveEndsAsTheRulesSay)
{
    const PositionCase& c = GetParam();
    TkeLRangeBar bar;
    bar.SetThumbAPosition(c.a);
    bar.SetThumbBPosition(c.b);
    bar.SetCrossOver(c.crossOver);
    bar.SetPush(c.push);
    bar.SetNonCrossMin(c.nonCrossMin);
    ASSERT_EQ(bar.ThumbAPosition(), c.a);
    ASSERT_EQ(bar.ThumbBPosition(), c.b);
    if (c.thumb == 'A')
        bar.SetThumbAPosition(c.value);
    else
        bar.SetThumbBPosition(c.value);
    EXPECT_EQ(bar.ThumbAPosition(), c.expectedA);
    EXPECT_EQ(bar.ThumbBPosition(), c.expectedB);
}

// Without Push a write that breaks the spacing is refused: with B at 10 and a spacing of 2, A may
// go to 8 but not to 9. With Push the other thumb gives way, so A at 14 with spacing 3 sends B to
// 17. When the push takes the other thumb to the end of the scale, the written thumb keeps its
// place: A := 18 with spacing 2 needs B at 20, which is Max, so B goes there and A stays at 5.
INSTANTIATE_TEST_SUITE_P(
    Writes, RangeBarPositionRules,
    ::testing::Values(PositionCase{"SpacingRefusesA", false, false, 2, 5, 10, 'A', 9, 5, 10},
                      PositionCase{"SpacingAcceptsA", false, false, 2, 5, 10, 'A', 8, 8, 10},
                      PositionCase{"SpacingRefusesB", false, false, 2, 5, 10, 'B', 6, 5, 10},
                      PositionCase{"SpacingAcceptsB", false, false, 2, 5, 10, 'B', 7, 5, 7},
                      PositionCase{"APushesB", false, true, 0, 5, 15, 'A', 18, 18, 18},
                      PositionCase{"APushesBWithSpacing", false, true, 3, 5, 15, 'A', 14, 14, 17},
                      PositionCase{"APushesBToMaxAndStays", false, true, 0, 5, 15, 'A', 22, 5, 20},
                      PositionCase{"APushesBOntoMaxAndStays", false, true, 2, 5, 15, 'A', 18, 5, 20},
                      PositionCase{"BPushesA", false, true, 0, 5, 15, 'B', 2, 2, 2},
                      PositionCase{"BPushesAToMinAndStays", false, true, 0, 5, 15, 'B', -3, 0, 15},
                      PositionCase{"BPushesAOntoMinAndStays", false, true, 1, 5, 15, 'B', 1, 0, 15},
                      PositionCase{"CrossOverIgnoresTheOther", true, false, 5, 5, 15, 'A', 18, 18, 15},
                      PositionCase{"CrossOverClampsOnly", true, true, 0, 5, 15, 'B', -9, 5, 0},
                      // Written out of order while CrossOver was on: a thumb moved by a push does not push
                      // back, so the move ends, with the thumbs in order again.
                      PositionCase{"OutOfOrderAPushDownEnds", false, true, 0, 15, 5, 'A', 10, 10, 10},
                      PositionCase{"OutOfOrderBPushUpEnds", false, true, 0, 15, 5, 'B', 12, 12, 12},
                      PositionCase{"OutOfOrderWithSpacingEnds", false, true, 2, 15, 5, 'A', 10, 10, 12},
                      PositionCase{"OutOfOrderRefusedWithoutPush", false, false, 0, 15, 5, 'A', 10, 15, 5},
                      PositionCase{"OutOfOrderFreeWhenBelowB", false, false, 0, 15, 5, 'A', 3, 3, 5}),
    [](const ::testing::TestParamInfo<PositionCase>& p) { return std::string(p.param.name); });

TEST(RangeBarPositionRules, TheValueIsTestedBeforeItIsClamped)
{
    // 22 is beyond Max, so B is pushed to 20 although A itself would be clamped to 20 as well.
    TkeLRangeBar bar;
    bar.SetThumbBPosition(20);
    bar.SetCrossOver(false);
    // Push is off and B stands at 20, so 22 is refused for passing B and A stays at 0. Clamping
    // first would have turned it into 20, which the next write shows to be acceptable.
    bar.SetThumbAPosition(22);
    EXPECT_EQ(bar.ThumbAPosition(), 0);
    bar.SetThumbAPosition(20);
    EXPECT_EQ(bar.ThumbAPosition(), 20);
}

// Adding the spacing of 20 to INT_MAX, or taking it from INT_MIN, would overflow an int. The
// outcome must be that of any push past the end: the other thumb goes to the end of the scale and
// the written one stays.
TEST(RangeBarPositionRules, ExtremeValuesDoNotOverflow)
{
    TkeLRangeBar bar;
    bar.SetCrossOver(false);
    bar.SetPush(true);
    bar.SetNonCrossMin(20);
    bar.SetThumbAPosition(INT_MAX);
    EXPECT_EQ(bar.ThumbBPosition(), 20);
    EXPECT_EQ(bar.ThumbAPosition(), 0);
    bar.SetThumbBPosition(INT_MIN);
    EXPECT_EQ(bar.ThumbAPosition(), 0);
    EXPECT_EQ(bar.ThumbBPosition(), 20);
}

// Changing the scale does not touch the positions, so B remains at 18 with Max 12. Even a write of
// 17, which is lower than the old value, is then clamped to 12.
TEST(RangeBarPositionRules, LoweringMaxLeavesAThumbBeyondItUntilItIsWritten)
{
    TkeLRangeBar bar;
    bar.SetThumbBPosition(18);
    bar.SetMax(12);
    EXPECT_EQ(bar.ThumbBPosition(), 18);
    bar.SetThumbBPosition(17);
    EXPECT_EQ(bar.ThumbBPosition(), 12);
}

// ---- mouse ---------------------------------------------------------------------------------

TEST(RangeBarMouse, PressBesideTheThumbsStepsByATenthOfTheSpan)
{
    struct Case {
        int max;
        int step;
    };
    // A tenth of the span is rounded with halves going to the even neighbour: 1.5 gives 2, 2.5
    // gives 2, and 3.5 and 4.5 both give 4. A span of 5 gives 0.5 and thus no step, yet OnChange
    // is still raised.
    for (const Case& c : {Case{5, 0}, Case{15, 2}, Case{20, 2}, Case{25, 2}, Case{35, 4}, Case{45, 4}}) {
        auto bar = ShownBar();
        bar->SetMax(c.max);
        // Starting B at 1 leaves room for the step on the shortest scale and keeps the thumb well
        // to the left of the press at 150.
        bar->SetThumbBPosition(1);
        QSignalSpy changes(bar.get(), &TkeLRangeBar::OnChange);
        Press(*bar, 150);
        EXPECT_EQ(bar->ThumbBPosition(), 1 + c.step) << "span " << c.max;
        EXPECT_EQ(changes.count(), 1);
        EXPECT_FALSE(bar->Dragging());
        Release(*bar, 150);
    }
}

// A press outside the pair moves the thumb on that side outward by 2, a tenth of the span of 20.
// In the crossed cases B is the left thumb, so a press before it takes B from 5 to 3, and one
// beyond A takes A from 15 to 17. Steps past the scale are clamped, as 19 + 2 becomes 20.
TEST(RangeBarMouse, PageStepsMoveTheNearerThumbAndAlwaysRaiseOnChange)
{
    struct Case {
        const char* name;
        int a, b;
        int x;
        int expectedA, expectedB;
    };
    const Case table[] = {
        {"BeforeA", 6, 10, 30, 4, 10},      // pA = 50, pB = 80
        {"BeforeAAtMin", 0, 10, 0, 0, 10},  // pA = 6: x = 0 lies off the thumb (1 .. 11)
        {"AfterB", 6, 10, 120, 6, 12},        {"AfterBClampedAtMax", 6, 19, 155, 6, 20},  // pB = 146
        {"CrossedBeforeB", 15, 5, 10, 15, 3},                                             // pA = 117, pB = 43
        {"CrossedAfterA", 15, 5, 140, 17, 5},
    };
    for (const Case& c : table) {
        auto bar = ShownBar();
        bar->SetThumbAPosition(c.a);
        bar->SetThumbBPosition(c.b);
        QSignalSpy changes(bar.get(), &TkeLRangeBar::OnChange);
        QSignalSpy downs(bar.get(), &TkeLRangeBar::OnMouseDown);
        Press(*bar, c.x);
        EXPECT_EQ(bar->ThumbAPosition(), c.expectedA) << c.name;
        EXPECT_EQ(bar->ThumbBPosition(), c.expectedB) << c.name;
        // One signal is expected even where the position was already at Min and could not change.
        EXPECT_EQ(changes.count(), 1) << c.name;
        EXPECT_EQ(downs.count(), 1) << c.name;
        Release(*bar, c.x);
        EXPECT_EQ(changes.count(), 1) << c.name << ": a release raises no OnChange";
    }
}

// OnChange follows the press, not a changed value, so a listener cannot take the signal as proof
// that a thumb has moved.
TEST(RangeBarMouse, PageStepRefusedByTheRulesStillRaisesOnChange)
{
    auto bar = ShownBar();
    bar->SetThumbAPosition(15);  // pixel 117
    bar->SetThumbBPosition(5);   // pixel 43: crossed while CrossOver was on
    bar->SetCrossOver(false);
    QSignalSpy changes(bar.get(), &TkeLRangeBar::OnChange);
    Press(*bar, 140);  // after A: A := 17 passes B and is refused
    EXPECT_EQ(bar->ThumbAPosition(), 15);
    EXPECT_EQ(changes.count(), 1);
    Release(*bar, 140);
    Press(*bar, 20);  // before B: B := 3 falls below A and is refused as well
    EXPECT_EQ(bar->ThumbBPosition(), 5);
    EXPECT_EQ(changes.count(), 2);
    Release(*bar, 20);
}

// Two presses that find no thumb to move. The final count also covers the SetThumbAPosition
// between them, so a write from code raises no OnChange either.
TEST(RangeBarMouse, PressBetweenTheThumbsOrOnOnePixelMovesNothing)
{
    auto bar = ShownBar();
    QSignalSpy changes(bar.get(), &TkeLRangeBar::OnChange);
    Press(*bar, 40);  // between A (pixel 6) and B (pixel 80), Push off
    EXPECT_FALSE(bar->Dragging());
    EXPECT_EQ(bar->ThumbAPosition(), 0);
    EXPECT_EQ(bar->ThumbBPosition(), 10);
    Release(*bar, 40);
    bar->SetThumbAPosition(10);
    Press(*bar, 150);  // both at the same pixel: the press is beside them, but no thumb is nearer
    EXPECT_FALSE(bar->Dragging());
    Release(*bar, 150);
    EXPECT_EQ(bar->ThumbAPosition(), 10);
    EXPECT_EQ(bar->ThumbBPosition(), 10);
    EXPECT_EQ(changes.count(), 0);
}

// Position 9 lies 66.6 pixels along, cut to 66, so A stands at 72 and takes presses from 67 to 77.
// A is tested before B and wins the shared pixels although B is painted on top. Pixel 84 belongs
// to B alone.
TEST(RangeBarMouse, PressWhereTheThumbsOverlapDragsThumbA)
{
    auto bar = ShownBar();
    bar->SetThumbAPosition(9);  // pixel 72, B at 80: both cover 75 .. 77
    Press(*bar, 76);
    EXPECT_TRUE(bar->Dragging());
    EXPECT_EQ(bar->DragTarget(), 1);
    Release(*bar, 76);
    EXPECT_FALSE(bar->Dragging());
    EXPECT_EQ(bar->DragTarget(), 0);
    Press(*bar, 84);
    EXPECT_EQ(bar->DragTarget(), 2);
    Release(*bar, 84);
}

// The zone that takes presses is 11 pixels wide with both ends included, one more on the right
// than the thumb's picture. Push is off, so the pixels 12 and 74 between the thumbs start no drag.
TEST(RangeBarMouse, EachThumbTakesPressesUpToItsEdgePixels)
{
    // A at pixel 6 covers 1 .. 11, B at pixel 80 covers 75 .. 85 (half a thumb width either side).
    const struct {
        int x;
        bool dragging;
        int target;
    } presses[] = {
        {1, true, 1},  {11, true, 1}, {12, false, 0}, {74, false, 0},
        {75, true, 2}, {85, true, 2}, {86, false, 0},
    };
    for (const auto& c : presses) {
        auto bar = ShownBar();
        Press(*bar, c.x);
        EXPECT_EQ(bar->Dragging(), c.dragging) << "x " << c.x;
        EXPECT_EQ(bar->DragTarget(), c.target) << "x " << c.x;
        Release(*bar, c.x);
    }
}

// Rounding toward zero makes both directions behave alike: 7 pixels are 0.95 units and move
// nothing, whether to the left or to the right, while 8 pixels are 1.08 units and move one. Large
// distances are clamped, as 200 pixels are 27 units and end at Max or Min.
TEST(RangeBarMouse, DragStepTruncatesTowardZero)
{
    // A at 10 stands at pixel 80 on a 148-pixel track of span 20: d pixels move it by
    // Trunc(d * 20 / 148).
    struct Case {
        int d;
        int expected;
    };
    for (const Case& c : {Case{7, 10}, Case{8, 11}, Case{-7, 10}, Case{-8, 9}, Case{-15, 8}, Case{15, 12},
                          Case{74, 20}, Case{200, 20}, Case{-200, 0}}) {
        auto bar = ShownBar();
        bar->SetThumbAPosition(10);
        bar->SetThumbBPosition(20);
        QSignalSpy changes(bar.get(), &TkeLRangeBar::OnChange);
        Press(*bar, 80);
        ASSERT_EQ(bar->DragTarget(), 1);
        Move(*bar, 80 + c.d);
        EXPECT_EQ(bar->ThumbAPosition(), c.expected) << "d = " << c.d;
        EXPECT_EQ(changes.count(), 1);
        Release(*bar, 80 + c.d);
    }
}

// Both moves are measured from the press at 82 and from the position 10 that B had then. Measuring
// the second one from the previous move would give -30 pixels, or -4 units from 11, and end at 7
// instead of 8.
TEST(RangeBarMouse, DragOfThumbBMeasuresFromItsPressPoint)
{
    auto bar = ShownBar();
    Press(*bar, 82);  // on B (pixel 80), grabbed two pixels right of its centre
    ASSERT_EQ(bar->DragTarget(), 2);
    Move(*bar, 90);
    EXPECT_EQ(bar->ThumbBPosition(), 11);  // Trunc(8 * 20 / 148)
    Move(*bar, 60);
    EXPECT_EQ(bar->ThumbBPosition(), 8);  // Trunc(-22 * 20 / 148) = Trunc(-2.97)
    Release(*bar, 60);
    EXPECT_EQ(bar->ThumbAPosition(), 0);
}

// Pressing a thumb writes no position, so B still reads 1001 afterwards. The first move writes the
// position even when the distance is zero, and that brings it back into the scale.
TEST(RangeBarMouse, DragStepClampsAThumbBeyondMax)
{
    auto bar = ShownBar();
    bar->SetMax(1001);
    bar->SetThumbBPosition(1001);
    bar->SetMax(1000);  // B stays at 1001, at pixel 6 + Trunc(1.001 * 148) = 154
    Press(*bar, 154);
    ASSERT_EQ(bar->DragTarget(), 2);
    EXPECT_EQ(bar->ThumbBPosition(), 1001);
    Move(*bar, 154);  // no distance: 1001 is written back unchanged, then clamped
    EXPECT_EQ(bar->ThumbBPosition(), 1000);
    Release(*bar, 154);
}

// With Push on, a press between the thumbs drags both by the same number of units. B is held at
// Max while A goes on, so the range narrows: after 10 units A is at 15, but B is at 20 instead of
// 25.
TEST(RangeBarMouse, RangeDragNeedsPushAndStopsThumbBAtMax)
{
    auto bar = ShownBar();
    bar->SetThumbAPosition(5);   // pixel 43
    bar->SetThumbBPosition(15);  // pixel 117
    Press(*bar, 80);
    EXPECT_FALSE(bar->Dragging()) << "without Push a press between the thumbs does nothing";
    Release(*bar, 80);

    bar->SetPush(true);
    Press(*bar, 80);
    EXPECT_TRUE(bar->Dragging());
    // A range drag reports target 0, the same as no drag, so Dragging() is needed to tell the two
    // apart.
    EXPECT_EQ(bar->DragTarget(), 0);
    Move(*bar, 80 + 37);  // 5 units
    EXPECT_EQ(bar->ThumbAPosition(), 10);
    EXPECT_EQ(bar->ThumbBPosition(), 20);
    Move(*bar, 80 + 74);  // 10 units: B stops at Max, A goes on
    EXPECT_EQ(bar->ThumbAPosition(), 15);
    EXPECT_EQ(bar->ThumbBPosition(), 20);
    Release(*bar, 154);
    EXPECT_FALSE(bar->Dragging());
}

// Without a held button the positions stay as they are, yet a move still raises both signals.
// OnMouseMove comes first, so its listener runs ahead of the one for OnChange.
TEST(RangeBarMouse, MovesRaiseOnChangeEvenWhenIdleAndMoveEventsFirst)
{
    auto bar = ShownBar();
    QStringList order;
    QObject::connect(bar.get(), &TkeLRangeBar::OnMouseMove, [&] { order << QStringLiteral("move"); });
    QObject::connect(bar.get(), &TkeLRangeBar::OnChange, [&] { order << QStringLiteral("change"); });
    Settle(*bar);
    for (int x : {30, 31, 40, 100}) Move(*bar, x);
    EXPECT_EQ(order, QStringList({"move", "change", "move", "change", "move", "change", "move", "change"}));
    EXPECT_EQ(bar->ThumbAPosition(), 0);
    EXPECT_EQ(bar->ThumbBPosition(), 10);
}

// ReadOnly blocks what a press would do to the thumbs, but OnMouseDown is still raised and
// positions can still be written from code. The single OnChange at the end comes from the move;
// the write before it raises none.
TEST(RangeBarMouse, ReadOnlyIgnoresPressesButNotWritesOrMoves)
{
    auto bar = ShownBar();
    bar->SetReadOnly(true);
    bar->SetPush(true);
    QSignalSpy changes(bar.get(), &TkeLRangeBar::OnChange);
    QSignalSpy downs(bar.get(), &TkeLRangeBar::OnMouseDown);
    Press(*bar, 6);  // on A
    EXPECT_FALSE(bar->Dragging());
    Release(*bar, 6);
    Press(*bar, 150);  // beside B
    EXPECT_EQ(bar->ThumbBPosition(), 10);
    Release(*bar, 150);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(downs.count(), 2);
    bar->SetThumbAPosition(4);
    EXPECT_EQ(bar->ThumbAPosition(), 4);
    Move(*bar, 50);
    EXPECT_EQ(changes.count(), 1);
}

// ReadOnly is looked at when the press arrives, not during the moves, so a drag under way
// continues: 37 pixels are 37 * 20 / 148 = 5 units.
TEST(RangeBarMouse, ReadOnlySetDuringADragLetsItGoOn)
{
    auto bar = ShownBar();
    Press(*bar, 6);
    ASSERT_EQ(bar->DragTarget(), 1);
    bar->SetReadOnly(true);
    Move(*bar, 6 + 37);
    EXPECT_EQ(bar->ThumbAPosition(), 5);
    Release(*bar, 43);
    EXPECT_FALSE(bar->Dragging());
}

// The width 12 less the margins of 6 on both sides leaves a track of 0 pixels, so converting
// pixels to units must not divide by the track length. The drag still starts and each move raises
// OnChange, but the positions stay.
TEST(RangeBarMouse, DragOnAControlTooSmallForItsThumbsMovesNothing)
{
    auto bar = ShownBar();
    bar->resize(12, 30);  // 2h + 2: the tracks have no length
    Settle(*bar);
    ASSERT_EQ(bar->TrackLengthA(), 0);
    ASSERT_EQ(bar->ThumbAPixel(), 6);
    QSignalSpy changes(bar.get(), &TkeLRangeBar::OnChange);
    Press(*bar, 6);
    ASSERT_EQ(bar->DragTarget(), 1);
    Move(*bar, 11);
    Move(*bar, 0);
    EXPECT_EQ(bar->ThumbAPosition(), 0);
    EXPECT_EQ(bar->ThumbBPosition(), 10);
    EXPECT_EQ(changes.count(), 2);
    Release(*bar, 0);
}

// The x coordinate stays at 15 throughout, so the results depend on y alone. After the drag, Press
// repaints and B's pixel becomes 6 + Trunc(109.5) = 115; a press at 150 is therefore beyond B and
// steps it by 2.
TEST(RangeBarMouse, VerticalLayoutHitTestsAlongY)
{
    auto bar = ShownBar();
    bar->SetLayoutStyle(etVertical);  // 30 x 160, a track of 146: A at pixel 6, B at 6 + 73 = 79
    ASSERT_EQ(bar->width(), 30);
    Press(*bar, 15, 83);
    EXPECT_EQ(bar->DragTarget(), 2);
    Move(*bar, 15, 83 + 37);  // Trunc(37 * 20 / 146) = 5
    EXPECT_EQ(bar->ThumbBPosition(), 15);
    Release(*bar, 15, 120);
    Press(*bar, 15, 150);  // below B, now at pixel 115
    EXPECT_EQ(bar->ThumbBPosition(), 17);
    Release(*bar, 15, 150);
}

// The pointer's zone decides which text replaces Hint: pixel 6 is on A, 40 lies between the thumbs
// and 79 is on B. The tip appears at (12, 12) of the bar in each zone, whatever the pointer's
// position. The design-time text is overwritten.
TEST(RangeBarHints, ZoneTextReplacesHintAndShowsItAtTwelveTwelve)
{
    auto bar = ShownBar();
    bar->SetShowHint(true);
    bar->SetHint(QStringLiteral("design time"));
    bar->SetThumbAHint(QStringLiteral("thumb A"));
    bar->SetThumbBHint(QStringLiteral("thumb B"));
    bar->SetRangeHint(QStringLiteral("range"));
    Settle(*bar);
    Move(*bar, 6);
    EXPECT_EQ(bar->Hint(), QStringLiteral("thumb A"));
    EXPECT_EQ(bar->HintShownAt(), bar->mapToGlobal(QPoint(12, 12)));
    EXPECT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("thumb A"));

    Move(*bar, 40);
    EXPECT_EQ(bar->Hint(), QStringLiteral("range"));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("range"));

    // Within one zone the hint is not shown again.
    QToolTip::hideText();
    // The tip may take a moment to disappear. Without this wait, the check below could still see
    // the old tip and fail.
    ASSERT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }));
    // Pixel 45 is still between the thumbs, so the zone has not changed. Handling the pending
    // events next gives a wrongly requested tip the chance to appear.
    Move(*bar, 45);
    QApplication::processEvents();
    EXPECT_FALSE(QToolTip::isVisible());

    Move(*bar, 79);
    EXPECT_EQ(bar->Hint(), QStringLiteral("thumb B"));
    EXPECT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("thumb B"));
    // The tooltip belongs to the whole application, so it is hidden before the next test can run
    // into it.
    QToolTip::hideText();
}

// A zone text alone has no effect: with ShowHint left as it is in a new bar, moving onto A keeps
// the text set through SetHint.
TEST(RangeBarHints, WithoutShowHintTheHintStays)
{
    auto bar = ShownBar();
    bar->SetHint(QStringLiteral("design time"));
    bar->SetThumbAHint(QStringLiteral("thumb A"));
    Settle(*bar);
    Move(*bar, 6);
    EXPECT_EQ(bar->Hint(), QStringLiteral("design time"));
}

// The swap happens on a change of layout, so writing etVertical a second time must not turn the
// size back. Position, margins and thumb width are not affected; the larger margin of 8 stays at
// the bottom.
TEST(RangeBarLayout, SwitchAtRunTimeSwapsWidthAndHeight)
{
    auto bar = ShownBar();
    bar->move(20, 30);
    const QPoint place = bar->pos();
    bar->SetLayoutStyle(etVertical);
    EXPECT_EQ(bar->size(), QSize(30, 160));
    EXPECT_EQ(bar->pos(), place);
    EXPECT_EQ(bar->MarginA().Bottom, 8);
    EXPECT_EQ(bar->ThumbWidth(), 10);
    bar->SetLayoutStyle(etVertical);
    EXPECT_EQ(bar->size(), QSize(30, 160));
    bar->SetLayoutStyle(etHorizontal);
    EXPECT_EQ(bar->size(), QSize(160, 30));
}

// While loading, the stored size already belongs to the stored layout. Swapping there would turn
// 30 x 160 back into 160 x 30, so the layout is taken over without touching the size, and the end
// of loading does not make up for the swap.
TEST(RangeBarLayout, LoadingKeepsTheStoredSize)
{
    TkeLRangeBar bar;
    bar.SetLoading(true);
    bar.resize(30, 160);
    bar.SetLayoutStyle(etVertical);
    bar.SetLoading(false);
    EXPECT_EQ(bar.size(), QSize(30, 160));
    EXPECT_EQ(bar.LayoutStyle(), etVertical);
}

}  // namespace
