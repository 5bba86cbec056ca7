/*
 * Applies the form theme to a form holding many kinds of component and checks which colours and
 * double-buffering flags change. The theme's inputs are global variables, and ApplyFormTheme also
 * writes defaults into those left at zero, so the fixture resets them before and after each test.
 * A test sets the globals first, then builds a TestForm, applies the theme and compares. The same
 * call also fixes the date and time formats, which the last test follows through a locale change.
 */
#include "controls/keLKnob.h"
#include "controls/keLPanelGrad.h"
#include "controls/keLRangeBar.h"
#include "framework/ApplicationWorkUnit.h"
#include "platform/Application.h"
#include "platform/FormatSettings.h"
#include "platform/Grids.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace {

// Zero stands for unset and makes the next ApplyFormTheme fill in its default. The format flag
// goes back to true because theming ends the reload of formats on a locale change, which would
// otherwise carry over into the next test.
void ResetTheme()
{
    ThemeBaseColor = ThemeFormColor = 0;
    ThemeGradientPanels = false;
    ThemeGradientBeginColor = ThemeGradientEndColor = ThemeGradientBorderColor = 0;
    Application->SetUpdateFormatSettings(true);
}

// A form with one component of each kind the theme knows, plus some it leaves alone.
struct TestForm : TForm {
    // The initialisers run in the order of declaration, so a parent such as Plain has to stand
    // above the controls placed in it. That order is also the same in every TestForm.
    TPanel* Plain = Make<TPanel>(this, "Plain");
    TPanel* Red = Make<TPanel>(this, "Red");
    TCheckBox* Box = Make<TCheckBox>(Plain, "Box");
    TCheckBox* GreenBox = Make<TCheckBox>(Plain, "GreenBox");
    TDBNavigator* Navigator = Make<TDBNavigator>(this, "Navigator");
    TTrackBar* Bar = Make<TTrackBar>(this, "Bar");
    TkeLKnob* Knob = Make<TkeLKnob>(this, "Knob");
    TkeLKnob* FaceKnob = Make<TkeLKnob>(this, "FaceKnob");
    TkeLPanelGrad* Gradient = Make<TkeLPanelGrad>(this, "Gradient");
    TkeLRangeBar* Range = Make<TkeLRangeBar>(this, "Range");
    TSplitter* Splitter = Make<TSplitter>(this, "Splitter");
    TStatusBar* Status = Make<TStatusBar>(this, "Status");
    TEdit* Edit = Make<TEdit>(Plain, "Edit");
    TMemo* Memo = Make<TMemo>(Plain, "Memo");
    TPageControl* Pages = Make<TPageControl>(this, "Pages");
    TMonthCalendar* Calendar = Make<TMonthCalendar>(this, "Calendar");
    TLabel* Label = Make<TLabel>(this, "Label");
    TButton* Button = Make<TButton>(this, "Button");
    TDrawGrid* Grid = Make<TDrawGrid>(this, "Grid");
    TTimer* Timer = MakeNonVisual<TTimer>("Timer");

    TestForm()
    {
        // These colours tell two rules apart. Red and GreenBox keep theirs because only button
        // face is replaced there, and FaceKnob is recoloured where the silver Knob is not. Status
        // takes the theme colour although it starts out yellow.
        Red->SetColor(clRed);
        GreenBox->SetColor(clGreen);
        FaceKnob->SetColor(clBtnFace);
        Status->SetColor(clYellow);
    }
};

class FormTheme : public ::testing::Test {
protected:
    void SetUp() override { ResetTheme(); }
    void TearDown() override { ResetTheme(); }
};

TEST_F(FormTheme, DefaultsRecolourOnlyButtonFaceAndSwitchOnDoubleBuffering)
{
    TestForm f;
    ApplyFormTheme(&f);
    // The defaults are written back to the globals, while the form colour stays 0 and the base is
    // used in its place.
    EXPECT_EQ(ThemeBaseColor, 0x00DACCC6);
    EXPECT_EQ(ThemeGradientBeginColor, 0x00E8DDD9);
    EXPECT_EQ(ThemeGradientEndColor, 0x00D9C9C2);
    EXPECT_EQ(ThemeGradientBorderColor, 0x00A57A7A);
    EXPECT_EQ(ThemeFormColor, 0);

    const TColor base = 0x00DACCC6;
    // Starting at button face is not enough to be recoloured: Pages, Calendar and Button keep it
    // because of their kind. The splitter gets a colour of its own instead of the base.
    const struct {
        const char* name;
        TColor colour;
        TColor expected;
        bool doubleBuffered;
    } rows[] = {
        {"form", f.Color(), base, false},
        {"Plain", f.Plain->Color(), base, true},
        {"Red", f.Red->Color(), clRed, true},
        {"Box", f.Box->Color(), base, false},
        {"GreenBox", f.GreenBox->Color(), clGreen, false},
        {"Navigator", f.Navigator->Color(), base, false},
        {"Bar", f.Bar->Color(), base, false},
        {"Knob", f.Knob->Color(), clSilver, true},
        {"FaceKnob", f.FaceKnob->Color(), base, true},
        {"Range", f.Range->Color(), base, true},
        {"Splitter", f.Splitter->Color(), 0x00B49587, false},
        {"Status", f.Status->Color(), base, true},
        {"Edit", f.Edit->Color(), clWindow, true},
        {"Memo", f.Memo->Color(), clWindow, true},
        {"Pages", f.Pages->Color(), clBtnFace, true},
        {"Calendar", f.Calendar->Color(), clBtnFace, true},
        {"Button", f.Button->Color(), clBtnFace, false},
        {"Grid", f.Grid->Color(), clWindow, false},
    };
    for (const auto& r : rows) EXPECT_EQ(r.colour, r.expected) << r.name;
    // Double buffering does not depend on recolouring: Red and Knob keep their colours and are
    // still buffered.
    const std::pair<const char*, const TWinControl*> buffered[] = {
        {"Plain", f.Plain},       {"Red", f.Red},          {"Knob", f.Knob}, {"Range", f.Range},
        {"Status", f.Status},     {"Edit", f.Edit},        {"Memo", f.Memo}, {"Pages", f.Pages},
        {"Calendar", f.Calendar}, {"Gradient", f.Gradient}};
    for (const auto& [name, c] : buffered) EXPECT_TRUE(c->DoubleBuffered()) << name;
    // The reverse also holds: the form, Box, Navigator and Bar are recoloured but not buffered.
    const std::pair<const char*, const TWinControl*> untouched[] = {
        {"form", &f},   {"Box", f.Box},       {"Navigator", f.Navigator},
        {"Bar", f.Bar}, {"Button", f.Button}, {"Grid", f.Grid}};
    for (const auto& [name, c] : untouched) EXPECT_FALSE(c->DoubleBuffered()) << name;
    EXPECT_EQ(f.Label->Color(), clBtnFace);
    // Gradient panels keep their designed colours while the gradient setting is off.
    EXPECT_EQ(f.Gradient->BeginColor(), 0x00DECFCF);
    EXPECT_EQ(f.Gradient->EndColor(), 0x00D2BDBD);
    EXPECT_EQ(f.Gradient->BorderColor(), 0x00A57A7A);
}

TEST_F(FormTheme, GradientPanelsTakeTheThreeColoursWhenSwitchedOn)
{
    ThemeGradientPanels = true;
    // Only the first of the three colours is set, so the other two must each fall back to their
    // own default.
    ThemeGradientBeginColor = 0x00112233;
    TestForm f;
    ApplyFormTheme(&f);
    EXPECT_EQ(f.Gradient->BeginColor(), 0x00112233);
    EXPECT_EQ(f.Gradient->Color(), 0x00112233);  // the inherited colour follows BeginColor
    EXPECT_EQ(f.Gradient->EndColor(), 0x00D9C9C2);
    EXPECT_EQ(f.Gradient->BorderColor(), 0x00A57A7A);
}

TEST_F(FormTheme, ExplicitFormColourReplacesTheBaseExceptOnKnobsAndRangeBars)
{
    ThemeFormColor = 0x00405060;
    TestForm f;
    ApplyFormTheme(&f);
    // The list type is spelled out because the pointers have different types, from which no common
    // element type can be deduced.
    for (const TControl* c :
         std::initializer_list<const TControl*>{&f, f.Plain, f.Box, f.Navigator, f.Bar, f.Status})
        EXPECT_EQ(c->Color(), 0x00405060);
    // Knobs and range bars go by the base colour, here its default, even when a form colour is
    // set.
    EXPECT_EQ(f.FaceKnob->Color(), 0x00DACCC6);
    EXPECT_EQ(f.Range->Color(), 0x00DACCC6);
}

TEST_F(FormTheme, UnsetOrSystemFormColourFallsBackToTheBase)
{
    for (TColor setting : {TColor(0), clWindow}) {
        // The previous pass has filled in the globals, so they are cleared before the next
        // setting.
        ResetTheme();
        ThemeFormColor = setting;
        ThemeBaseColor = 0x00010203;
        TestForm f;
        ApplyFormTheme(&f);
        EXPECT_EQ(f.Color(), 0x00010203) << setting;
        EXPECT_EQ(f.Plain->Color(), 0x00010203) << setting;
        // A system colour such as clWindow is treated like no setting, but the variable itself is
        // not overwritten.
        EXPECT_EQ(ThemeFormColor, setting);
    }
}

TEST_F(FormTheme, ApplyingTwiceEqualsOnce)
{
    ThemeGradientPanels = true;
    TestForm once, twice;
    ApplyFormTheme(&once);
    ApplyFormTheme(&twice);
    // The second call meets controls that are no longer at button face and globals that are
    // already filled in; neither may shift a colour.
    ApplyFormTheme(&twice);
    for (int i = 0; i < once.ComponentCount(); ++i) {
        auto* a = dynamic_cast<TControl*>(once.Components(i));
        auto* b = dynamic_cast<TControl*>(twice.Components(i));
        // The timer is a component but no control, so it has no colour to compare. Both forms
        // create their components in the same order, so index i means the same component in each.
        if (!a) continue;
        EXPECT_EQ(a->Color(), b->Color()) << once.Components(i)->objectName().toStdString();
    }
    EXPECT_EQ(once.Color(), twice.Color());
    EXPECT_EQ(once.Gradient->BeginColor(), twice.Gradient->BeginColor());
}

TEST_F(FormTheme, LocaleChangeReloadsFormatsUntilThemed)
{
    QEvent change(QEvent::LocaleChange);
    FormatSettings().ShortDateFormat = QStringLiteral("sentinel");
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    EXPECT_NE(FormatSettings().ShortDateFormat, QStringLiteral("sentinel"));  // the reload is real

    TestForm f;
    ApplyFormTheme(&f);
    // Once themed, the same event must not bring the locale's formats back. sendEvent delivers
    // synchronously and does not take ownership, so the event object can be used again.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
    EXPECT_EQ(DateToStr(QDate(2024, 3, 7)), QStringLiteral("2024/03/07"));
    EXPECT_EQ(TimeToStr(QTime(14, 5, 9)), QStringLiteral("14:05:09"));
}

}  // namespace
