#pragma once
// The families the designed faces are drawn with.
#include <QString>

// The family itself where it is installed, else the first installed of its metric-compatible
// stand-ins ("MS Sans Serif" and "Arial" have "Liberation Sans"); the family itself when none is,
// so that Qt's own fallback applies. Looked up once per family and kept: a font asked for by a
// missing family sends every font built from it through fontconfig's fallback matching.
// GUI thread only.
QString InstalledFamily(const QString& family);
