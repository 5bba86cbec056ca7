#pragma once
// A readable layout of an XML text: one element, comment or run of text per line, indented by
// its nesting depth. A text that is not well-formed is laid out as it came, line by line, with
// the place and reason of the first error. Pure text work, safe on any thread.
#include <QString>

#include <atomic>
#include <vector>

struct TXmlLayout {
    QString Text;                       // the lines, each ended by "\n" but the last
    std::vector<qsizetype> LineStarts;  // where each line starts in Text
    std::vector<quint16> Depth;         // each line's nesting depth (all 0 when not well-formed)
    bool WellFormed = true;
    QString Error;         // why not, as the XML reader says it
    qint64 ErrorLine = 0;  // from 1, in the given text
    qint64 ErrorColumn = 0;

    int LineCount() const { return int(LineStarts.size()); }
    QStringView Line(int i) const;
};

// stop, when set, ends the work early; the result is then incomplete and is to be dropped.
TXmlLayout FormatXml(const QString& text, const std::atomic<bool>* stop = nullptr);
