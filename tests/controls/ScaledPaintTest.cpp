// The custom controls on a scaled screen: composed at the device's resolution, the knob from its
// bitmaps drawn at twice the size, the panel's curves and caption as fine as the device's, the
// range bar's whole-pixel design without any resampling.
#include "controls/keLKnob.h"
#include "controls/keLPanelGrad.h"
#include "controls/keLRangeBar.h"

#include "tests/support/widgets/PixelCompare.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

QImage Plain(QImage image)
{
    image = image.convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1);
    return image;
}

QImage Resource(const QString& name)
{
    return Plain(QImage(QStringLiteral(":/bitmaps/%1.bmp").arg(name)));
}

// Draws src onto dst at (x, y), leaving out src's bottom-left colour.
void Overlay(QImage& dst, const QImage& src, int x, int y)
{
    const QRgb key = src.pixel(0, src.height() - 1);
    for (int j = 0; j < src.height(); ++j)
        for (int i = 0; i < src.width(); ++i)
            if (src.pixel(i, j) != key && dst.rect().contains(x + i, y + j))
                dst.setPixel(x + i, y + j, src.pixel(i, j));
}

// A 2 x 2 block of device pixels with an edge inside it, which a doubled picture never has.
bool HasEdgeInsideABlock(const QImage& image)
{
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            if (image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p || image.pixel(x + 1, y + 1) != p)
                return true;
        }
    return false;
}

// The picture at 1 taken at scale: each device pixel the colour of the pixel under its centre.
QImage Resampled(const QImage& flat, qreal scale, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            out.setPixel(
                x, y,
                flat.pixel(int(std::ceil((x + 0.5) / scale)) - 1, int(std::ceil((y + 0.5) / scale)) - 1));
    return out;
}

std::set<QRgb> Colours(const QImage& image)
{
    std::set<QRgb> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) out.insert(image.pixel(x, y) | 0xFF000000u);
    return out;
}

}  // namespace

TEST(ScaledPaint, KnobAtScaleTwoShowsTheFaceDrawnAtTwiceTheSize)
{
    struct Case {
        TKnobGraphic Graphic;
        const char* Face;
    };
    for (const Case& c : {Case{kgSmall, "KNOB1"}, Case{kgMedium, "KNOB2"}, Case{kgLarge, "KNOB3"}}) {
        SCOPED_TRACE(c.Face);
        TkeLKnob knob;
        knob.SetKnobGraphic(c.Graphic);
        knob.SetMin(-1);
        knob.SetPosition(-1);  // no mark
        const QImage image = knob.RenderImage(2);
        EXPECT_EQ(image.devicePixelRatio(), 2.0);
        QImage expected(knob.width() * 2, knob.height() * 2, QImage::Format_RGB32);
        expected.fill(ColorToQColor(knob.Color()));
        Overlay(expected, Resource(QString::fromLatin1(c.Face) + QStringLiteral("@2x")), 0, 0);
        EXPECT_TRUE(SameImage(Plain(image), expected));
        EXPECT_TRUE(HasEdgeInsideABlock(Plain(image)));
    }
}

// The dimple stands where it stands at 1, drawn from its own bitmap at twice the size.
TEST(ScaledPaint, KnobsDimpleAtScaleTwoSitsWhereItSitsAtOne)
{
    for (const int position : {0, 37, 50, 100}) {
        SCOPED_TRACE(position);
        TkeLKnob knob;
        knob.SetPosition(position);
        // The dimple's place at 1: the offset at which it makes the picture.
        const QImage flat = Plain(knob.RenderImage());
        QImage face(knob.width(), knob.height(), QImage::Format_RGB32);
        face.fill(ColorToQColor(knob.Color()));
        Overlay(face, Resource(QStringLiteral("KNOB2")), 0, 0);
        QPoint at(-100, -100);
        for (int y = -5; y < knob.height() && at.x() < -99; ++y)
            for (int x = -5; x < knob.width(); ++x) {
                QImage candidate = face;
                Overlay(candidate, Resource(QStringLiteral("DIMPLE")), x, y);
                if (candidate == flat) {
                    at = QPoint(x, y);
                    break;
                }
            }
        ASSERT_NE(at, QPoint(-100, -100));
        QImage expected(knob.width() * 2, knob.height() * 2, QImage::Format_RGB32);
        expected.fill(ColorToQColor(knob.Color()));
        Overlay(expected, Resource(QStringLiteral("KNOB2@2x")), 0, 0);
        Overlay(expected, Resource(QStringLiteral("DIMPLE@2x")), 2 * at.x(), 2 * at.y());
        EXPECT_TRUE(SameImage(Plain(knob.RenderImage(2)), expected));
    }
}

// A drawn knob (no bitmap) keeps its hard edges: at 2 its rings and mark are as fine as the
// device's, in the same colours as at 1 and no others.
TEST(ScaledPaint, DrawnKnobHasFineEdgesInItsOwnColours)
{
    for (const TMarkStyle style : {msLine, msCircle}) {
        SCOPED_TRACE(int(style));
        TkeLKnob knob;
        knob.SetKnobGraphic(kgNone);
        knob.SetMarkStyle(style);
        knob.SetPosition(30);
        const QImage scaled = Plain(knob.RenderImage(2));
        EXPECT_EQ(scaled.size(), QSize(120, 120));
        EXPECT_TRUE(HasEdgeInsideABlock(scaled));
        EXPECT_EQ(Colours(scaled), Colours(Plain(knob.RenderImage())));
    }
    // At a fractional scale the bitmaps are resampled from the larger ones: no magenta anywhere.
    TkeLKnob knob;
    knob.SetPosition(70);
    const QImage image = Plain(knob.RenderImage(1.5));
    EXPECT_EQ(image.size(), QSize(90, 90));
    for (const QRgb p : Colours(image))
        EXPECT_FALSE(qRed(p) > 200 && qBlue(p) > 200 && qGreen(p) < 80) << std::hex << p;
}

TEST(ScaledPaint, PanelCurvesAndCaptionAreAsFineAsTheDevice)
{
    TkeLPanelGrad panel;
    panel.resize(120, 40);
    panel.SetGradientStyle(gsElliptic);
    panel.SetBeginColor(clBlack);
    panel.SetEndColor(RGB(255, 0, 0));
    panel.RenderOffscreen(2);
    EXPECT_EQ(panel.Offscreen().Image().size(), QSize(240, 80));
    EXPECT_TRUE(HasEdgeInsideABlock(Plain(panel.Offscreen().Image())));

    // A flat panel: only the caption can have edges inside a block.
    TkeLPanelGrad flat;
    flat.resize(120, 40);
    flat.SetBorderLines(blNone);
    flat.RenderOffscreen(2);
    EXPECT_FALSE(HasEdgeInsideABlock(Plain(flat.Offscreen().Image())));
    flat.SetCaption(QStringLiteral("Wgx Caption"));
    flat.RenderOffscreen(2);
    EXPECT_TRUE(HasEdgeInsideABlock(Plain(flat.Offscreen().Image())));
    // Back at 1 the picture is the one of 1 again.
    flat.RenderOffscreen(1);
    const QImage one = flat.Offscreen().Image();
    TkeLPanelGrad fresh;
    fresh.resize(120, 40);
    fresh.SetBorderLines(blNone);
    fresh.SetCaption(QStringLiteral("Wgx Caption"));
    fresh.RenderOffscreen();
    EXPECT_TRUE(SameImage(one, fresh.Offscreen().Image()));
}

// The range bar is whole-pixel rectangles and lines: at any scale each device pixel has the
// colour of the pixel under its centre, with no resampled shades.
TEST(ScaledPaint, RangeBarIsItsPictureAtTheDevicesPixels)
{
    for (const TLayoutStyle layout : {etHorizontal, etVertical}) {
        TkeLRangeBar bar;
        bar.SetLayoutStyle(layout);
        bar.SetThumbAPosition(3);
        bar.SetThumbBPosition(14);
        const QImage flat = Plain(bar.PaintOffscreen());
        const int pixelA = bar.ThumbAPixel(), pixelB = bar.ThumbBPixel();
        for (const qreal scale : {1.5, 2.0, 3.0}) {
            SCOPED_TRACE(scale);
            const QImage scaled = bar.PaintOffscreen(scale);
            EXPECT_EQ(scaled.devicePixelRatio(), scale);
            EXPECT_TRUE(SameImage(Plain(scaled), Resampled(flat, scale, scaled.size())));
            // The hit tests keep working in pixels.
            EXPECT_EQ(bar.ThumbAPixel(), pixelA);
            EXPECT_EQ(bar.ThumbBPixel(), pixelB);
        }
    }
}

// The controls paint what they compose at the ratio of the device they paint on.
TEST(ScaledPaint, ControlsPaintAtTheRatioOfTheirDevice)
{
    TkeLKnob knob;
    knob.SetPosition(40);
    TkeLPanelGrad panel;
    panel.resize(90, 30);
    panel.SetGradientStyle(gsElliptic);
    panel.SetCaption(QStringLiteral("Caption"));
    TkeLRangeBar bar;
    for (const qreal ratio : {2.0, 1.5}) {
        SCOPED_TRACE(ratio);
        for (QWidget* w :
             {static_cast<QWidget*>(&knob), static_cast<QWidget*>(&panel), static_cast<QWidget*>(&bar)}) {
            QImage target(int(std::lround(w->width() * ratio)), int(std::lround(w->height() * ratio)),
                          QImage::Format_RGB32);
            target.setDevicePixelRatio(ratio);
            w->render(&target);
            QImage composed = w == &knob    ? knob.RenderImage(ratio)
                              : w == &panel ? (panel.RenderOffscreen(ratio), panel.Offscreen().Image())
                                            : bar.PaintOffscreen(ratio);
            EXPECT_TRUE(SameImage(Plain(target), Plain(composed))) << w->metaObject()->className();
        }
    }
}

// On a screen scaled by 2 (a child started with QT_SCALE_FACTOR=2), what the knob and the panel
// show has edges inside blocks of device pixels: they are drawn at the screen's resolution.
TEST(ScaledPaint, OnAScreenScaledByTwoTheControlsShowDevicePixels)
{
    if (qEnvironmentVariable("WYN_SCALED_CHILD") == QLatin1String("1")) {
        ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        TkeLKnob knob;
        knob.SetKnobGraphic(kgNone);
        knob.SetPosition(30);
        TkeLPanelGrad panel;
        panel.resize(100, 30);
        panel.SetGradientStyle(gsElliptic);
        panel.SetCaption(QStringLiteral("Caption"));
        for (QWidget* w : {static_cast<QWidget*>(&knob), static_cast<QWidget*>(&panel)}) {
            const QPixmap shown = w->grab();
            EXPECT_EQ(shown.devicePixelRatio(), 2.0);
            EXPECT_EQ(shown.size(), w->size() * 2);
            EXPECT_TRUE(HasEdgeInsideABlock(Plain(shown.toImage()))) << w->metaObject()->className();
        }
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("WYN_SCALED_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ScaledPaint.OnAScreenScaledByTwoTheControlsShowDevicePixels")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}
