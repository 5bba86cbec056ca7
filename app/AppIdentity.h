#pragma once
// Who the two programs are to the system: their version and the window's desktop identity, the
// names under which the desktop entry, the icon and the metainfo are installed.

#include "slots/Version.h"

inline constexpr char KDesktopFileName[] = "org.keldor.WynHTTPXMLPost";

// Gives the application its version, its desktop file name (so the desktop matches the window to
// its entry) and its window icon in every installed size. Needs the QApplication.
void ApplyDesktopIdentity();
