#include "platform/FontFamily.h"

#include <QFontDatabase>
#include <QHash>
#include <QStringList>

namespace {

QStringList StandIns(const QString& family)
{
    if (family.compare(QLatin1String("MS Sans Serif"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};
    if (family.compare(QLatin1String("Arial"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Liberation Sans")};
    return {};
}

}  // namespace

QString InstalledFamily(const QString& family)
{
    static QHash<QString, QString> resolved;
    const auto known = resolved.constFind(family);
    if (known != resolved.constEnd()) return *known;
    // The list of installed families, not hasFamily: that asks fontconfig for each name's aliases,
    // about as costly as the fallback matching this avoids.
    static const QStringList installed = QFontDatabase::families();
    QString drawn = family;
    if (!installed.contains(family, Qt::CaseInsensitive)) {
        for (const QString& standIn : StandIns(family)) {
            if (installed.contains(standIn, Qt::CaseInsensitive)) {
                drawn = standIn;
                break;
            }
        }
    }
    resolved.insert(family, drawn);
    return drawn;
}
