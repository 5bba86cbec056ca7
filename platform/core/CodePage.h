#pragma once
// The 8-bit code page of text that is not UTF-8: one byte per character, every byte value its own
// character, so that bytes nobody edited come back as they were. Elsewhere it is Latin-1. On
// Windows it is the system's ANSI code page (1252 in Western Europe), when that page has one byte
// per character and keeps every byte; otherwise (a multi-byte or UTF-8 system page) Latin-1 too.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Each byte as its character of the code page.
QString EightBitText(QByteArrayView bytes);
// Each character of the code page as its byte; any other character (one the user typed beyond the
// page) as UTF-8, so that nothing typed is lost.
void AppendEightBit(QByteArray* out, QStringView text);
// The code page's number as the system names it: 1252, ...; 28591 for Latin-1.
int EightBitCodePage();
