#pragma once
// Blank-line removal for the response editor, on the text's own lines (never display rows, so a
// soft wrap never becomes a hard break in a saved response).
#include <QString>

// The lines of text (split at CR LF, CR or LF) that are not empty once every character up to
// 0x20 is trimmed from both ends, each followed by CR LF. *removed tells whether any went.
QString StripBlankLines(const QString& text, bool* removed = nullptr);
