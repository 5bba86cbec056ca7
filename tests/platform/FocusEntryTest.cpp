#include "platform/Controls.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Two controls of one kind in a window, and a second window to switch to.
template <class Control> struct Windows {
    Windows()
    {
        Main.resize(300, 200);
        First = new Control(&Main);
        First->setGeometry(10, 10, 200, 40);
        Second = new Control(&Main);
        Second->setGeometry(10, 60, 200, 40);
        Other.resize(100, 100);
        Main.show();
        Other.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Main));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Other));
    }
    void Activate(QWidget* window)
    {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    QWidget Main;
    QWidget Other;
    Control* First;
    Control* Second;
};

template <class Control> void EnterCountsFocusFromWithinTheWindowOnly()
{
    Windows<Control> w;
    QSignalSpy first(w.First, &Control::OnEnter), second(w.Second, &Control::OnEnter);
    w.Activate(&w.Main);
    // From one control to the other and back: each is entered.
    w.Second->setFocus(Qt::TabFocusReason);
    w.First->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(second.count(), 1);
    const int entered = int(first.count());
    EXPECT_GE(entered, 1);
    // Away and back: the activation gives the focus back to the control that had it.
    w.Activate(&w.Other);
    w.Activate(&w.Main);
    EXPECT_EQ(QApplication::focusWidget(), w.First);
    EXPECT_EQ(first.count(), entered);
    w.Second->setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(second.count(), 2);
}

TEST(FocusEntry, AnEditIsEnteredFromWithinTheWindowNotByItsActivation)
{
    EnterCountsFocusFromWithinTheWindowOnly<TEdit>();
}

TEST(FocusEntry, AMemoIsEnteredFromWithinTheWindowNotByItsActivation)
{
    EnterCountsFocusFromWithinTheWindowOnly<TMemo>();
}

TEST(FocusEntry, AWindowsFirstActivationEntersItsFocusControl)
{
    Windows<TEdit> w;
    w.Activate(&w.Other);
    QSignalSpy second(w.Second, &TEdit::OnEnter);
    w.Second->setFocus();  // the window's focus control while it is inactive
    w.Activate(&w.Main);
    EXPECT_EQ(second.count(), 1);
}

}  // namespace
