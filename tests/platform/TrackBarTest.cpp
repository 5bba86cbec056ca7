#include "platform/Controls.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads the slider's page-step auto-repeat, which a press on the channel starts.
struct ProbedTrackBar : TTrackBar {
    using QAbstractSlider::repeatAction;
    using QSlider::initStyleOption;
};

struct Bar {
    Bar()
    {
        Window.resize(200, 60);
        Track = new ProbedTrackBar;
        Track->setParent(&Window);
        Track->setGeometry(10, 10, 158, 35);
        Window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
    }
    // On the channel, right of the thumb at position 0.
    QPoint Channel() const
    {
        QStyleOptionSlider option;
        Track->initStyleOption(&option);
        const QRect groove =
            Track->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, Track);
        return QPoint(110, groove.center().y());
    }
    void Send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent e(type, QPointF(Channel()), QPointF(Track->mapToGlobal(Channel())), button, held,
                      Qt::NoModifier);
        QApplication::sendEvent(Track, &e);
    }
    QWidget Window;
    ProbedTrackBar* Track;
};

TEST(TrackBar, OnlyTheLeftButtonMovesIt)
{
    struct Case {
        Qt::MouseButton Button;
        int Position;
        int Notifications;
    };
    const Case cases[] = {{Qt::RightButton, 0, 0}, {Qt::MiddleButton, 0, 0}, {Qt::LeftButton, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Button);
        Bar bar;
        QSignalSpy changes(bar.Track, &TTrackBar::OnChange);
        bar.Send(QEvent::MouseButtonPress, c.Button, c.Button);
        bar.Send(QEvent::MouseButtonRelease, c.Button, Qt::NoButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar.Track->Position(), c.Position);
        EXPECT_EQ(changes.count(), c.Notifications);
    }
}

TEST(TrackBar, AChannelPressNotifiesAfterThePressWasHandled)
{
    Bar bar;
    QSignalSpy changes(bar.Track, &TTrackBar::OnChange);
    bar.Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(bar.Track->Position(), 2);
    EXPECT_EQ(changes.count(), 0);  // not inside the press
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 1);
    bar.Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(changes.count(), 2);  // the end of the click
}

TEST(TrackBar, AModalDialogEndsThePressAndItsAutoRepeat)
{
    Bar bar;
    QSignalSpy changes(bar.Track, &TTrackBar::OnChange);
    bar.Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_NE(bar.Track->repeatAction(), QAbstractSlider::SliderNoAction);
    ASSERT_EQ(changes.count(), 1);
    // The dialog takes the release; showing it blocks the window, which ends the press.
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    EXPECT_EQ(bar.Track->repeatAction(), QAbstractSlider::SliderNoAction);
    EXPECT_EQ(changes.count(), 2);
    dialog.hide();
    // The release that comes later, if any, is not a second end.
    bar.Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(bar.Track->Position(), 2);
}

// A wheel notch is one step, like an arrow key, so every slot can be reached with the wheel; a
// notch's parts (a smooth wheel or a touchpad) add up to one step.
TEST(TrackBar, AWheelNotchStepsByOne)
{
    struct Case {
        const char* Name;
        std::vector<QPoint> Deltas;
        int Position;
        int Notifications;
    };
    const Case cases[] = {
        {"one notch up", {QPoint(0, 120)}, 6, 1},        {"one notch down", {QPoint(0, -120)}, 4, 1},
        {"two notches at once", {QPoint(0, 240)}, 7, 2}, {"two halves", {QPoint(0, 60), QPoint(0, 60)}, 6, 1},
        {"half a notch", {QPoint(0, 60)}, 5, 0},         {"one notch sideways", {QPoint(-120, 0)}, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bar bar;
        bar.Track->SetPosition(5);
        QSignalSpy changes(bar.Track, &TTrackBar::OnChange);
        const QPointF at = bar.Channel();
        for (const QPoint& delta : c.Deltas) {
            QWheelEvent wheel(at, bar.Track->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(bar.Track, &wheel);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(bar.Track->Position(), c.Position);
        EXPECT_EQ(changes.count(), c.Notifications);
    }
}

}  // namespace
