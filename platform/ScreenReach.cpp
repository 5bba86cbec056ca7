/*
 * Clamps the frame's corner to one screen after another and returns the candidate that moves it
 * least, at once if one needs no move.
 */
#include "platform/ScreenReach.h"

#include <algorithm>
#include <limits>

namespace {

// The title bar's position moved the least so that it is reachable on the screen.
QPoint ReachableOn(const QRect& frame, const QRect& screen, int titleHeight)
{
    const int grab = std::min(frame.width(), TitleBarGrabWidth);
    // bottom() is inclusive, hence the + 1; max keeps clamp's bounds ordered when the title bar is
    // taller than the screen.
    const int lowestTop = std::max(screen.top(), screen.bottom() + 1 - titleHeight);
    const int top = std::clamp(frame.top(), screen.top(), lowestTop);
    // An 800 wide frame on a screen spanning x 0 to 1919 may have its left from -736 to 1856.
    const int leftmost = screen.left() + grab - frame.width();
    const int rightmost = std::max(leftmost, screen.right() + 1 - grab);
    const int left = std::clamp(frame.left(), leftmost, rightmost);
    return {left, top};
}

qint64 Distance(const QPoint& a, const QPoint& b)
{
    const qint64 dx = a.x() - b.x(), dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

}  // namespace

QPoint ReachablePosition(const QRect& frame, const QList<QRect>& screens, int titleHeight)
{
    QPoint best = frame.topLeft();
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const QRect& screen : screens) {
        const QPoint p = ReachableOn(frame, screen, titleHeight);
        const qint64 d = Distance(p, frame.topLeft());
        if (d == 0) return p;
        // On a tie the earlier screen wins.
        if (d < bestDistance) {
            bestDistance = d;
            best = p;
        }
    }
    return best;
}
