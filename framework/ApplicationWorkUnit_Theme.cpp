#include "controls/keLKnob.h"
#include "controls/keLPanelGrad.h"
#include "controls/keLRangeBar.h"
#include "framework/ApplicationWorkUnit.h"
#include "framework/TextWorkUnit.h"
#include "platform/Application.h"
#include "platform/Controls.h"

#ifdef Q_OS_WIN
#include <QLibrary>
#endif

// Zero means "not set" here: the first ApplyFormTheme replaces it with the default, so a theme
// cannot ask for the colour whose value is 0.
TColor ThemeBaseColor = 0;
// Gets no default of its own; while it is not above 0, ThemeBaseColor is used instead.
TColor ThemeFormColor = 0;
bool ThemeGradientPanels = false;
TColor ThemeGradientBeginColor = 0;
TColor ThemeGradientEndColor = 0;
TColor ThemeGradientBorderColor = 0;

namespace {

void StoreDefault(TColor& setting, TColor value)
{
    if (setting == 0) setting = value;
}

void SwitchOnDoubleBuffering(QObject* component)
{
    if (auto* control = dynamic_cast<TWinControl*>(component)) control->SetDoubleBuffered(true);
}

template <class T> void RecolourIfButtonFace(T* control, TColor colour)
{
    if (control->Color() == clBtnFace) control->SetColor(colour);
}

// The rules of the scheme, each tested in this order; every rule whose class the component
// belongs to applies. The class tests follow the component class tree: TPanel reaches neither
// the navigator nor the gradient panel, TEdit does not reach TMemo.
void ThemeComponent(QObject* c, TColor formColour)
{
    if (auto* panel = qobject_cast<TPanel*>(c)) {
        SwitchOnDoubleBuffering(c);
        RecolourIfButtonFace(panel, formColour);
    }
    if (auto* box = qobject_cast<TCheckBox*>(c)) RecolourIfButtonFace(box, formColour);
    if (auto* navigator = qobject_cast<TDBNavigator*>(c)) RecolourIfButtonFace(navigator, formColour);
    if (auto* bar = qobject_cast<TTrackBar*>(c)) RecolourIfButtonFace(bar, formColour);
    if (auto* knob = qobject_cast<TkeLKnob*>(c)) {
        SwitchOnDoubleBuffering(c);
        // Knobs and range bars take the base colour, not formColour, so they differ from the form
        // when ThemeFormColor is set.
        RecolourIfButtonFace(knob, ThemeBaseColor);
    }
    if (auto* gradient = qobject_cast<TkeLPanelGrad*>(c)) {
        SwitchOnDoubleBuffering(c);
        if (ThemeGradientPanels) {
            gradient->SetBeginColor(ThemeGradientBeginColor);
            gradient->SetBorderColor(ThemeGradientBorderColor);
            gradient->SetEndColor(ThemeGradientEndColor);
        }
    }
    if (auto* range = qobject_cast<TkeLRangeBar*>(c)) {
        SwitchOnDoubleBuffering(c);
        RecolourIfButtonFace(range, ThemeBaseColor);
    }
    // Splitters and status bars are recoloured whatever colour they had.
    if (auto* splitter = qobject_cast<TSplitter*>(c)) splitter->SetColor(ThemeSplitterColor);
    if (auto* status = qobject_cast<TStatusBar*>(c)) {
        SwitchOnDoubleBuffering(c);
        status->SetColor(formColour);
    }
    if (qobject_cast<TEdit*>(c) || qobject_cast<TMemo*>(c) || qobject_cast<TPageControl*>(c) ||
        qobject_cast<TMonthCalendar*>(c))
        SwitchOnDoubleBuffering(c);
}

}  // namespace

void ApplyFormTheme(TForm* form)
{
    // The defaults must be stored before formColour is worked out, since that may read
    // ThemeBaseColor.
    StoreDefault(ThemeGradientBeginColor, DefaultThemeGradientBeginColor);
    StoreDefault(ThemeGradientEndColor, DefaultThemeGradientEndColor);
    StoreDefault(ThemeGradientBorderColor, DefaultThemeGradientBorderColor);
    StoreDefault(ThemeBaseColor, DefaultThemeBaseColor);
    if (Application) Application->SetUpdateFormatSettings(false);
    SetStandardDateTimeFormats();
    DisableWindowGhosting();
    // System colours are negative as signed numbers, so they never count as a set form colour.
    const TColor formColour = ThemeFormColor > 0 ? ThemeFormColor : ThemeBaseColor;
    if (form->Color() == clBtnFace) form->SetColor(formColour);
    for (int i = 0; i < form->ComponentCount(); ++i)
        if (QObject* c = form->Components(i)) ThemeComponent(c, formColour);
}

void DisableWindowGhosting()
{
#ifdef Q_OS_WIN
    // Resolved through Qt rather than windows.h, whose MulDiv clashes with the platform layer's.
    using TDisableGhosting = void (*)();
    if (auto fn = reinterpret_cast<TDisableGhosting>(
            QLibrary::resolve(QStringLiteral("user32"), "DisableProcessWindowsGhosting")))
        fn();
#endif
}
