#pragma once
// The framework's form services: theming, placement in the per-user store and the coloured
// message dialog.
#include "platform/MessageDialog.h"
#include "platform/TColor.h"

#include <QString>

class TForm;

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
