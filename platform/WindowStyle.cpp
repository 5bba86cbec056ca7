#include "platform/WindowStyle.h"

#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

namespace {

// Qt's raster engine splits a gradient fill of more than 96 lines over a thread pool of its own
// and waits for it. Fusion fills a scroll bar's groove with one, so the first paint of a tall
// editor started a handful of threads (about 2 ms of the start). A scroll bar is drawn instead
// into images of 64 lines, one after the other, each then copied into place: a fill can be no
// taller than the image it goes into, and every pixel comes out as Fusion draws it. An image of
// its own, not a clip, because Fusion sets clips of its own inside a scroll bar.
constexpr int KBandLines = 64;

class TWindowStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const QRect rect = option->rect;
        if (control != CC_ScrollBar || rect.height() <= KBandLines || !DrawnInBands(option, painter))
            return QProxyStyle::drawComplexControl(control, option, painter, widget);
        for (int top = rect.top(); top <= rect.bottom(); top += KBandLines) {
            QImage band(rect.width(), std::min(KBandLines, rect.bottom() + 1 - top),
                        QImage::Format_ARGB32_Premultiplied);
            band.fill(Qt::transparent);
            {
                QPainter bandPainter(&band);
                bandPainter.setRenderHints(painter->renderHints());
                bandPainter.setPen(painter->pen());
                bandPainter.setBrush(painter->brush());
                bandPainter.setFont(painter->font());
                bandPainter.translate(-rect.left(), -top);
                QProxyStyle::drawComplexControl(control, option, &bandPainter, widget);
            }
            painter->drawImage(QPoint(rect.left(), top), band);
        }
    }

private:
    // Copying a band in is drawing it only where Fusion covers the whole bar with opaque colour
    // and the copy is laid on as it is, and bands meet exactly only where a logical pixel is a
    // device pixel. Elsewhere (a scaled screen, a translucent palette or painter) the bar is
    // drawn as Fusion draws it, threads and all.
    static bool DrawnInBands(const QStyleOptionComplex* option, const QPainter* painter)
    {
        const QTransform transform = painter->deviceTransform();
        return option->palette.button().isOpaque() && option->palette.window().isOpaque() &&
               painter->opacity() == 1 &&
               painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
               transform.type() <= QTransform::TxTranslate && transform.dx() == int(transform.dx()) &&
               transform.dy() == int(transform.dy());
    }
};

}  // namespace

QStyle* CreateWindowStyle()
{
    return new TWindowStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}
