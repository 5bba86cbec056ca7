#pragma once
// Generated texts and bytes for the tests that check that nothing is lost: every code point,
// the characters editors are known to rewrite, bytes that are not UTF-8, and mixes of CR, LF and
// CR LF. Every generator is seeded, so a failure repeats.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// Every Unicode scalar value from U+0001 to U+10FFFF except CR and LF, in order, with a line
// break after every perLine of them; the breaks cycle through CR LF, LF and CR.
QString EveryCodePoint(int perLine = 61);
// Characters that text widgets are known to turn into spaces, breaks or objects.
QString TrickyCharacters();
// length random code units drawn mostly from the tricky characters, line breaks of every kind
// and ASCII, with some anywhere in the BMP and beyond. No zero, no lone surrogate.
QString RandomText(std::uint32_t seed, int length);
// length random bytes, not valid UTF-8, without a zero byte; CR and LF come often.
QByteArray RandomNonUtf8(std::uint32_t seed, int length);

// The text as an editor holds it: CR LF, a lone CR and a lone LF each become CR LF.
QString CrLfLines(const QString& text);
QByteArray CrLfLines(const QByteArray& bytes);
