#pragma once
// A slot's own request header lines, as its headers file holds them: one "Name: value" per line.
// They are checked before anything is sent: a line that is no header, or one naming a header the
// exchange sets itself, is refused with a text naming its line, and the post sends nothing.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

struct THeaderCheck {
    QList<QByteArray> Lines;  // the lines as they go on the wire, blank lines left out
    QString Error;            // empty when every line can be sent
    int ErrorLine = 0;        // the refused line, counted from 1 with blank lines
    bool Ok() const { return Error.isEmpty(); }
};

// Why one line (without its line break) cannot be sent as a header line, as the rest of a
// sentence that begins "Request header line N "; empty when it can. A line of blanks is no fault.
QString HeaderLineFault(QStringView line);

// Checks the headers text of a slot as loaded from its file (CR LF, a lone CR and a lone LF each
// end a line; blank lines are left out). latin1: the text was read one byte per character, so its
// lines go out as those bytes. urlNamesUser: the target URL carries a user name, so the post sends
// that Authorization and a line of its own is refused rather than sent twice.
THeaderCheck CheckRequestHeaders(QStringView text, bool latin1, bool urlNamesUser);
// The same for a post to url; a URL that cannot be parsed names no user (its post fails on it).
THeaderCheck CheckRequestHeaders(QStringView text, bool latin1, const QString& url);
