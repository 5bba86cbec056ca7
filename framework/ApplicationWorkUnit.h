#pragma once
// The framework's form services: theming, placement in the per-user store and the coloured
// message dialog.
#include "platform/TColor.h"

#include <QString>

class TForm;
