/*
 * Runs a table of window frames against screen lists and checks where each frame's top-left corner
 * ends up. A frame whose title bar can still be reached keeps its position; another is moved just
 * far enough to bring part of that bar back onto a screen.
 */
#include "platform/ScreenReach.h"
#include "tests/support/core/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct ReachCase {
    const char* Name;
    QRect Frame;
    QList<QRect> Screens;
    QPoint Expected;
};

const QRect Screen(0, 0, 1280, 1024);
// Adjoins Screen at x = 0, so a negative x lies on a monitor when this one is listed.
const QRect Left(-1920, 0, 1920, 1080);

class ScreenReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(ScreenReach, TitleBarEndsOnTheNearestScreen)
{
    const ReachCase& c = GetParam();
    EXPECT_EQ(ReachablePosition(c.Frame, c.Screens, 20), c.Expected);
}

// The expected values keep 64 pixels of width in view: a 484 wide frame stops at 64 - 484 = -420
// or 1280 - 64 = 1216. The lowest y is 1024 - 20 = 1004.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenReach,
    ::testing::Values(
        ReachCase{"on the screen", {306, 264, 484, 576}, {Screen}, {306, 264}},
        ReachCase{"off the bottom right, title bar on", {1200, 1000, 484, 576}, {Screen}, {1200, 1000}},
        ReachCase{"title bar just reachable on the left", {-420, 10, 484, 576}, {Screen}, {-420, 10}},
        ReachCase{"above the screen", {306, -400, 484, 576}, {Screen}, {306, 0}},
        ReachCase{"below the screen", {306, 1100, 484, 576}, {Screen}, {306, 1004}},
        ReachCase{"title bar half above", {306, -5, 484, 576}, {Screen}, {306, 0}},
        ReachCase{"left of the screen", {-2000, 264, 484, 576}, {Screen}, {-420, 264}},
        ReachCase{"right of the screen", {1300, 264, 484, 576}, {Screen}, {1216, 264}},
        ReachCase{"above and left", {-2000, -1000, 500, 600}, {Screen}, {-436, 0}},
        ReachCase{"narrower than the grab width", {-100, 264, 40, 100}, {Screen}, {0, 264}},
        ReachCase{"on a monitor left of the primary", {-1000, 100, 484, 576}, {Left, Screen}, {-1000, 100}},
        ReachCase{"the monitor gone", {-1000, 100, 484, 576}, {Screen}, {-420, 100}},
        ReachCase{"nearest of two screens", {-1000, -500, 484, 576}, {Left, Screen}, {-1000, 0}},
        ReachCase{"no screens", {-5000, -5000, 484, 576}, {}, {-5000, -5000}}),
    [](const ::testing::TestParamInfo<ReachCase>& p) {
        // GoogleTest accepts only letters, digits and underscores here, and names must stay
        // distinct after the replacement.
        std::string name = p.param.Name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
