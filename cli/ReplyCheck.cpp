#include "cli/ReplyCheck.h"

#include "cli/LineDiff.h"
#include "slots/ResponseText.h"
#include "platform/core/TextFile.h"

#include <QString>
#include <QStringList>
#include <algorithm>

QList<QByteArray> ComparedLines(QByteArrayView bytes, const QList<QRegularExpression>& ignore)
{
    const QByteArray shown = StripBlankLineBytes(bytes, "\n");
    QList<QByteArray> lines = shown.split('\n');
    lines.removeLast();  // after the last line's break; the list is never empty
    if (ignore.isEmpty()) return lines;
    // A line break is the same byte in both encodings, so the text's lines pair with the bytes'.
    const QStringList texts = DecodeText(shown).Text.split(u'\n');
    QList<QByteArray> kept;
    kept.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& text = texts[i];
        const bool ignored = std::any_of(ignore.begin(), ignore.end(), [&](const QRegularExpression& re) {
            return re.match(text).hasMatch();
        });
        if (!ignored) kept.append(std::move(lines[i]));
    }
    return kept;
}

QByteArray CheckReply(QByteArrayView reply, QByteArrayView saved, const QList<QRegularExpression>& ignore,
                      const QByteArray& savedName, const QByteArray& replyName)
{
    return UnifiedDiff(ComparedLines(saved, ignore), ComparedLines(reply, ignore), savedName, replyName);
}
