#pragma once
// Small text and value helpers shared by the framework and the window. None fails for any argument.
#include <QString>
#include <QVariant>

// Field `index` (1-based) of a comma-separated list; double quotes group commas and vanish;
// the field is trimmed of every character up to 0x20 at both ends.
QString CommaField(const QString& list, int index);
// The part of source that starts count characters before its end, at most 9999 characters long.
QString TailText(const QString& source, int count);
// A copy of ifTrue when flag is set, else a copy of ifFalse.
QVariant PickVariant(bool flag, const QVariant& ifTrue, const QVariant& ifFalse);
// Fixes the process-wide formats: dates as yyyy/mm/dd, times as hh:nn:ss.
void SetStandardDateTimeFormats();
