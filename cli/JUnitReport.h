#pragma once
// wynpost --junit: the posts of one run as a JUnit XML report for CI systems. Every text may come
// from a server and hold anything; what XML 1.0 cannot carry is written visibly instead.
#include <QByteArray>
#include <QList>
#include <QString>

// As JUnit readers tell them apart: a post that failed is an error, a reply that differs a failure.
enum class TJUnitOutcome { Passed, Failure, Error };

struct TJUnitCase {
    QString Name;  // the slot and its URL, the password masked
    qint64 ElapsedMs = 0;
    TJUnitOutcome Outcome = TJUnitOutcome::Passed;
    QString Message;  // one line: the error text, or what a check found
    QString Details;  // the diff, or the error text with the failed reply's body
};

// A case's Details are cut at this many bytes as the report holds them (UTF-8, controls written
// visibly), after the last whole line that fits, with a last line saying how many lines and bytes
// were left out: far below the 10 MB that libxml2, and the CI servers built on it, take in one
// text node.
constexpr qsizetype KJUnitCaseTextLimit = 1024 * 1024;

// Characters XML 1.0 forbids (C0 controls other than tab, LF and CR; U+FFFE, U+FFFF; unpaired
// surrogates) written as \x1B or \uFFFE, everything else kept.
QString XmlSafeText(const QString& text);

// The report: one suite named suiteName with a test case per entry, in order.
QByteArray JUnitReportXml(const QString& suiteName, const QList<TJUnitCase>& cases);
