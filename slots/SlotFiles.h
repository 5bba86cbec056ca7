#pragma once
// Where a request slot lives: its file names in the working directory, and the URLs shown
// when no file says otherwise. Shared by the window and the command line; links no widgets.
#include <QString>

// The URL a slot without a usable URL file shows, and the substitution base without a base file.
extern const QString DefaultUrl;
extern const QString DefaultBase;

// The file names of a slot: "HTTPXML_" + two-digit tag + suffix.
QString SlotUrlFileName(int slot);
QString SlotRequestFileName(int slot);
QString SlotResponseFileName(int slot);
// The slot's own request header lines, one "Name: value" per line; a slot without this file sends
// only the fixed headers, and only a slot whose headers were edited gets one.
QString SlotHeadersFileName(int slot);
