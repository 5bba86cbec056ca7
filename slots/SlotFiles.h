#pragma once
// Where a request slot lives: its three file names in the working directory, and the URLs shown
// when no file says otherwise. Shared by the window and the command line; links no widgets.
#include <QString>

// The URL a slot without a usable URL file shows, and the substitution base without a base file.
extern const QString DefaultUrl;
extern const QString DefaultBase;

// The three file names of a slot: "HTTPXML_" + two-digit tag + suffix.
QString SlotUrlFileName(int slot);
QString SlotRequestFileName(int slot);
QString SlotResponseFileName(int slot);
