#pragma once
// wynpost --junit: the posts of one run as a JUnit XML report for CI systems. Every text may come
// from a server and hold anything; what XML 1.0 cannot carry is written visibly instead.
#include <QByteArray>
#include <QList>
#include <QString>

struct TJUnitCase {
    QString Name;  // the slot and its URL, the password masked
    qint64 ElapsedMs = 0;
    bool Failed = false;
    QString Message;  // one line: the error text, or what a check found
    QString Details;  // the diff, or the error text with the failed reply's body
};

// Characters XML 1.0 forbids (C0 controls other than tab, LF and CR; U+FFFE, U+FFFF; unpaired
// surrogates) written as \x1B or \uFFFE, everything else kept.
QString XmlSafeText(const QString& text);

// The report: one suite named suiteName with a test case per entry, in order.
QByteArray JUnitReportXml(const QString& suiteName, const QList<TJUnitCase>& cases);
