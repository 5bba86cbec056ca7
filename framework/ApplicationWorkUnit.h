#pragma once
// The framework's form services: theming, placement in the per-user store and the coloured
// message dialog.
#include "platform/MessageDialog.h"
#include "platform/TColor.h"

#include <QString>

class TForm;

// Theme settings, shared by the whole process and zero at start. A colour setting holding 0 is
// unset: ApplyFormTheme stores its default into it (ThemeFormColor has none and stays unset).
extern TColor ThemeBaseColor;
extern TColor ThemeFormColor;
extern bool ThemeGradientPanels;
extern TColor ThemeGradientBeginColor;
extern TColor ThemeGradientEndColor;
extern TColor ThemeGradientBorderColor;

constexpr TColor DefaultThemeBaseColor = 0x00DACCC6;
constexpr TColor DefaultThemeGradientBeginColor = 0x00E8DDD9;
constexpr TColor DefaultThemeGradientEndColor = 0x00D9C9C2;
constexpr TColor DefaultThemeGradientBorderColor = 0x00A57A7A;
constexpr TColor ThemeSplitterColor = 0x00B49587;

// Gives the form and the components it owns the light colour scheme and double buffering, fixes
// the process's date and time formats and keeps them from being reloaded, and switches off
// window ghosting. Applying it twice equals applying it once.
void ApplyFormTheme(TForm* form);
// On Windows, calls DisableProcessWindowsGhosting when the loaded user32 has it; elsewhere nothing.
void DisableWindowGhosting();

// Puts the form at the bounds, and its grids at the column widths, stored for this executable and
// form under "SOFTWARE\keLdor\<executable base name>\<form name>"; without a stored place the form
// keeps its designed bounds. Either way the form ends with the position mode poDesigned. Failures
// of the store are swallowed.
void RestoreFormPlacement(const QString& exePath, TForm* form);
// Stores the form's current outer bounds and its grids' column widths under the same key.
void SaveFormPlacement(const QString& exePath, TForm* form);

// Shows the standard message dialog with its background in Color (the buttons keep the system's
// colours), waits for it modally and returns the result of the button that ended it; the close
// box gives mrCancel.
int ColorMessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, TColor Color);
