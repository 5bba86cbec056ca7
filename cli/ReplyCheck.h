#pragma once
// wynpost --check: a reply against the response file saved for its slot, both taken as the
// response editor shows them (the text up to a zero byte, blank lines removed), lines matching
// any of the ignore patterns left out on both sides.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QRegularExpression>

// The lines of bytes compared, without their line breaks. A pattern is matched anywhere in a
// line, on its text decoded by the text-file rule (UTF-8 when the whole is valid UTF-8, else one
// byte per character).
QList<QByteArray> ComparedLines(QByteArrayView bytes, const QList<QRegularExpression>& ignore);

// The unified diff from the saved response to the reply; empty when they match.
QByteArray CheckReply(QByteArrayView reply, QByteArrayView saved, const QList<QRegularExpression>& ignore,
                      const QByteArray& savedName, const QByteArray& replyName);
