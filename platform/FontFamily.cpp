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
    QString installed = family;
    if (!QFontDatabase::hasFamily(family)) {
        for (const QString& standIn : StandIns(family)) {
            if (QFontDatabase::hasFamily(standIn)) {
                installed = standIn;
                break;
            }
        }
    }
    resolved.insert(family, installed);
    return installed;
}
