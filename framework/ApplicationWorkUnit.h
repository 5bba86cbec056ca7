#pragma once
// The framework's form services: theming, placement in the per-user store and the coloured
// message dialog.
#include "platform/MessageDialog.h"
#include "platform/TColor.h"

#include <QString>

class TForm;

// Shows the standard message dialog with its background in Color (the buttons keep the system's
// colours), waits for it modally and returns the result of the button that ended it; the close
// box gives mrCancel.
int ColorMessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, TColor Color);
