#include "platform/Controls.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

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

}  // namespace
