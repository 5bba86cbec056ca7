#include "app/AppIdentity.h"

#include <QApplication>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <iterator>

namespace {

constexpr int KIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The window icon, each size read from its PNG when it is asked for and not kept: the desktop
// takes the icon's pictures once, when the window is made. The format is named, so no image
// plugin is loaded: QIcon::addFile would load every one of them to ask whether it reads ".png".
class TWindowIconEngine : public QIconEngine {
public:
    QIconEngine* clone() const override { return new TWindowIconEngine(*this); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int s : KIconSizes) sizes << QSize(s, s);
        return sizes;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int s = Pick(size);
        return QSize(s, s).boundedTo(size);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        QPixmap pm = Load(Pick(size));
        if (pm.isNull()) return pm;
        if (pm.width() > size.width() || pm.height() > size.height())
            pm = pm.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        return pm;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPixmap pm = pixmap(rect.size(), mode, state);
        QRect target(QPoint(0, 0), pm.size());
        target.moveCenter(rect.center());
        painter->drawPixmap(target, pm);
    }

private:
    // The smallest size that covers the request, else the largest.
    static int Pick(const QSize& size)
    {
        const int want = qMax(size.width(), size.height());
        for (int s : KIconSizes)
            if (s >= want) return s;
        return KIconSizes[std::size(KIconSizes) - 1];
    }

    static QPixmap Load(int s)
    {
        QImageReader reader(QStringLiteral(":/icons/%1.png").arg(s), "png");
        reader.setAutoDetectImageFormat(false);
        return QPixmap::fromImage(reader.read());
    }
};

}  // namespace

void ApplyDesktopIdentity()
{
    Q_INIT_RESOURCE(window_icon);
    QCoreApplication::setApplicationVersion(QLatin1String(KWynVersion));
    QGuiApplication::setDesktopFileName(QLatin1String(KDesktopFileName));
    QApplication::setWindowIcon(QIcon(new TWindowIconEngine));
}
