#pragma once
// The process-wide date and time format settings. Every conversion between a date or time and
// text in the process goes through these, in both directions.
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

struct TFormatSettings {
    QString ShortDateFormat;
    QChar DateSeparator;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QChar TimeSeparator;
    QString LongTimeFormat;
};

// The settings in force. Starts from the system's regional settings.
TFormatSettings& FormatSettings();
// Re-reads the settings from the system's regional settings.
void LoadFormatSettingsFromSystem();

// Renders a pattern of yyyy/yy, mm/m, dd/d, hh/h, nn/n, ss/s, with "/" the date separator and
// ":" the time separator; text in double or single quotes is copied as it stands.
QString FormatDateTime(const QString& pattern, const QDateTime& value);
QString DateToStr(const QDate& date);
QString TimeToStr(const QTime& time);
QString DateTimeToStr(const QDateTime& value);
// Parses by the short formats; an invalid result when the text does not fit them.
QDate StrToDate(const QString& text);
QTime StrToTime(const QString& text);
QDateTime StrToDateTime(const QString& text);
