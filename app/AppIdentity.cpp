#include "app/AppIdentity.h"

#include <QApplication>
#include <QIcon>

void ApplyDesktopIdentity()
{
    Q_INIT_RESOURCE(window_icon);
    QCoreApplication::setApplicationVersion(QLatin1String(KWynVersion));
    QGuiApplication::setDesktopFileName(QLatin1String(KDesktopFileName));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}
