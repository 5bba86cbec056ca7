/*
 * Checks a TkeLKnob in two ways: its pictures against ones composed here, and its reactions to
 * setters and mouse events. For the pictures, the result of RenderImage is compared pixel by pixel
 * with the knob's colour, the face bitmap and, where wanted, the dimple laid on top. The expected
 * images thus come from the same resources that a knob registers when it is constructed. Tests
 * that send mouse input or count paints show the knob and wait for exposure first, then read
 * Position, the OnChange signals or the paint count.
 */
#include "controls/keLKnob.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// TColor keeps red in its low byte, QRgb in bits 16 to 23, so the channels are taken apart and put
// together again: 0x00336699 has red 0x99 and becomes 0xFF996633. A system colour such as
// clBtnFace must go through ColorToRGB first, because here its low bytes would be read as
// channels.
constexpr QRgb Rgb(TColor c)
{
    return QRgb(0xFF000000u | qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
}

// Forces the alpha byte to 0xFF so that comparisons depend on red, green and blue alone. The point
// must lie inside the image, since QImage::pixel gives no usable colour outside it.
QRgb PixelAt(const QImage& image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000u;
}

// Size, then format, then the first differing pixel.
::testing::AssertionResult SameImage(const QImage& actual, const QImage& expected)
{
    // Has to come first: the loop reads expected at the coordinates of actual, which would run
    // outside a smaller image.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << " instead of " << expected.width()
               << "x" << expected.height();
    // QImage::pixel converts from whatever format the image has, so a wrong format would go
    // unnoticed in the pixel loop.
    if (actual.format() != expected.format())
        return ::testing::AssertionFailure()
               << "format " << actual.format() << " instead of " << expected.format();
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (PixelAt(actual, x, y) != PixelAt(expected, x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << PixelAt(actual, x, y)
                       << " instead of " << PixelAt(expected, x, y);
    return ::testing::AssertionSuccess();
}

// A TkeLKnob must have been constructed before, because that registers the resources; a path that
// is not found yields a null image instead of an error.
QImage Resource(const char* name)
{
    return QImage(QStringLiteral(":/bitmaps/%1.bmp").arg(QLatin1String(name)))
        .convertToFormat(QImage::Format_RGB32);
}

// Draws src onto dst at (x, y), leaving out src's bottom-left colour.
void Overlay(QImage& dst, const QImage& src, int x, int y)
{
    // The key is read from the source itself; for the four bitmaps used here it is the magenta
    // that the resource test checks at the corners. A pixel of that colour inside the picture is
    // left out as well, not just the surrounding area.
    const QRgb key = PixelAt(src, 0, src.height() - 1);
    for (int j = 0; j < src.height(); ++j)
        for (int i = 0; i < src.width(); ++i)
            if (PixelAt(src, i, j) != key && dst.rect().contains(x + i, y + j))
                dst.setPixel(x + i, y + j, PixelAt(src, i, j));
}

// What a knob with a bitmap face and no mark shows: its colour with the face on it.
QImage FaceOnly(const TkeLKnob& knob, const char* face)
{
    // Size and colour come from the knob, but the caller must name the bitmap that matches
    // KnobGraphic: KNOB1 for kgSmall, KNOB2 for kgMedium, KNOB3 for kgLarge. The image is RGB32
    // because SameImage also compares formats.
    QImage expected(knob.width(), knob.height(), QImage::Format_RGB32);
    expected.fill(ColorToQColor(knob.Color()));
    Overlay(expected, Resource(face), 0, 0);
    return expected;
}

// The pixels in which two pictures of the same size differ.
std::set<std::pair<int, int>> Differences(const QImage& a, const QImage& b)
{
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (PixelAt(a, x, y) != PixelAt(b, x, y)) out.insert({x, y});
    return out;
}

// The lowest row that holds anything but the knob's colour.
int LowestPaintedRow(const TkeLKnob& knob)
{
    const QImage image = knob.RenderImage();
    // Rows are scanned from the bottom, so the first hit is the lowest painted row; -1 means that
    // nothing but the knob's colour was found.
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (PixelAt(image, x, y) != Rgb(ColorToRGB(knob.Color()))) return y;
    return -1;
}

class PaintCounter : public QObject {
public:
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++Count;
        // False lets the event go on to the widget, so counting does not stop the painting.
        return false;
    }
};

}  // namespace

TEST(keLKnob, NewKnobHasItsInitialValues)
{
    TkeLKnob knob;
    EXPECT_EQ(knob.width(), 60);
    EXPECT_EQ(knob.height(), 60);
    EXPECT_EQ(knob.Color(), clSilver);
    EXPECT_EQ(knob.FaceColor(), clSilver);
    EXPECT_EQ(knob.TickColor(), clBlack);
    EXPECT_EQ(knob.Position(), 0);
    EXPECT_EQ(knob.Min(), 0);
    EXPECT_EQ(knob.Max(), 100);
    EXPECT_EQ(knob.MarkStyle(), msGraphic);
    EXPECT_EQ(knob.KnobGraphic(), kgMedium);
    EXPECT_TRUE(knob.AllowUserDrag());
    EXPECT_FALSE(knob.RotationEffect());
    EXPECT_TRUE(knob.testAttribute(Qt::WA_OpaquePaintEvent));
}

// setProperty returns true only for a property declared in the meta-object; for an unknown name it
// adds a dynamic property and returns false. Each value written differs from the initial one, so
// the getter shows that the setter ran.
TEST(keLKnob, PublishedPropertiesReachTheSetters)
{
    TkeLKnob knob;
    EXPECT_TRUE(knob.setProperty("Color", clBtnFace));
    EXPECT_EQ(knob.Color(), clBtnFace);
    EXPECT_TRUE(knob.setProperty("Position", 40));
    EXPECT_EQ(knob.Position(), 40);
    EXPECT_TRUE(knob.setProperty("MarkStyle", QVariant::fromValue(msCircle)));
    EXPECT_EQ(knob.MarkStyle(), msCircle);
    EXPECT_TRUE(knob.setProperty("KnobGraphic", QVariant::fromValue(kgSmall)));
    EXPECT_EQ(knob.KnobGraphic(), kgSmall);
    EXPECT_EQ(knob.property("KnobGraphic").value<TKnobGraphic>(), kgSmall);
}

TEST(keLKnob, BitmapResourcesAre24BitUncompressedOnMagenta)
{
    TkeLKnob knob;  // registers the resources
    struct Case {
        const char* name;
        int size;
    };
    for (const Case& c : {Case{"KNOB1", 40}, Case{"KNOB2", 60}, Case{"KNOB3", 100}, Case{"DIMPLE", 14}}) {
        SCOPED_TRACE(c.name);
        QFile file(QStringLiteral(":/bitmaps/%1.bmp").arg(QLatin1String(c.name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        ASSERT_GE(bytes.size(), 54);
        const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
        EXPECT_EQ(bytes.left(2), QByteArray("BM"));
        // BMP fields are little-endian: width at byte 18, height at 22, bits per pixel at 28,
        // compression at 30.
        EXPECT_EQ(qFromLittleEndian<qint32>(d + 18), c.size);
        EXPECT_EQ(qFromLittleEndian<qint32>(d + 22), c.size);  // positive: rows stored bottom-up
        EXPECT_EQ(qFromLittleEndian<quint16>(d + 28), 24);
        EXPECT_EQ(qFromLittleEndian<quint32>(d + 30), 0u);  // uncompressed
        // The first stored pixel is the bottom-left one, in blue, green, red order.
        const quint32 offset = qFromLittleEndian<quint32>(d + 10);
        ASSERT_GE(bytes.size(), qsizetype(offset + 3));
        // The length has to be given, because the literal holds a zero byte at which a plain C
        // string would end.
        EXPECT_EQ(bytes.mid(offset, 3), QByteArray("\xFF\x00\xFF", 3));

        const QImage image = Resource(c.name);
        ASSERT_EQ(image.size(), QSize(c.size, c.size));
        const QRgb magenta = qRgb(255, 0, 255);
        for (QPoint corner :
             {QPoint(0, 0), QPoint(c.size - 1, 0), QPoint(0, c.size - 1), QPoint(c.size - 1, c.size - 1)})
            EXPECT_EQ(PixelAt(image, corner.x(), corner.y()), magenta);
        EXPECT_NE(PixelAt(image, c.size / 2, c.size / 2), magenta);
    }
}

// The defaults supply KNOB2 and the graphic mark, so Position alone moves the dimple. Position 50
// has its anchor at (28, 11), and the bitmap starts at (28 - 5, 11 - 5) = (23, 6). The ends 0 and
// 100 have anchors (18, 42) and (38, 42), ten pixels to either side of column 28.
TEST(keLKnob, DimpleSitsAtTheAnchorOfThePosition)
{
    struct Case {
        int position;
        QPoint topLeft;  // anchor minus (5, 5)
    };
    for (const Case& c : {Case{50, {23, 6}}, Case{0, {13, 37}}, Case{100, {33, 37}}}) {
        SCOPED_TRACE(c.position);
        TkeLKnob knob;
        knob.SetPosition(c.position);
        QImage expected = FaceOnly(knob, "KNOB2");
        Overlay(expected, Resource("DIMPLE"), c.topLeft.x(), c.topLeft.y());
        EXPECT_TRUE(SameImage(knob.RenderImage(), expected));
    }
}

TEST(keLKnob, NoMarkForNegativePositionOrEmptyRange)
{
    TkeLKnob negative;
    // Min has to go below zero first; with the initial Min of 0 the request -1 would be clamped to
    // 0, a position that has a mark.
    negative.SetMin(-10);
    negative.SetPosition(-1);
    ASSERT_EQ(negative.Position(), -1);
    EXPECT_TRUE(SameImage(negative.RenderImage(), FaceOnly(negative, "KNOB2")));

    TkeLKnob empty;
    // Position 50 is not negative and lies on both bounds, so here the absence of a mark can only
    // come from Min and Max being equal.
    empty.SetPosition(50);
    empty.SetMax(50);
    empty.SetMin(50);
    for (TMarkStyle style : {msLine, msCircle, msGraphic}) {
        empty.SetMarkStyle(style);
        EXPECT_TRUE(SameImage(empty.RenderImage(), FaceOnly(empty, "KNOB2")));
    }
}

// The anchor depends on the mark: at position 50 it is (29, 9) for these two, against (28, 11) for
// the dimple. The marks are found as the difference from the bare face.
TEST(keLKnob, LineAndCircleMarksAtHalfway)
{
    struct Case {
        TMarkStyle style;
        QRect within;                 // every changed pixel lies here
        std::vector<QPoint> painted;  // in the tick colour
        std::vector<QPoint> untouched;
    };
    // The line runs from (29, 9) up to (29, 1), which it leaves out; the two-pixel pen reaches one
    // pixel right of and below each of its pixels.
    std::vector<QPoint> lineColumn;
    for (int y = 2; y <= 9; ++y) lineColumn.insert(lineColumn.end(), {QPoint(29, y), QPoint(30, y)});
    const Case cases[] = {
        {msLine, QRect(QPoint(29, 2), QPoint(30, 10)), lineColumn, {{29, 1}, {29, 0}, {28, 5}}},
        // A disc in the 6 x 6 box around the anchor (29, 9).
        {msCircle,
         QRect(QPoint(26, 6), QPoint(31, 11)),
         {{29, 9}, {27, 9}, {30, 7}, {29, 11}},
         {{26, 6}, {31, 11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        TkeLKnob knob;
        knob.SetTickColor(clRed);
        knob.SetMarkStyle(c.style);
        knob.SetPosition(50);
        const QImage image = knob.RenderImage();
        const auto changed = Differences(image, FaceOnly(knob, "KNOB2"));
        ASSERT_FALSE(changed.empty());
        for (const auto& [x, y] : changed) {
            EXPECT_TRUE(c.within.contains(x, y)) << x << ", " << y;
            // An exact match rules out blended edge pixels, so the marks must be drawn without
            // antialiasing.
            EXPECT_EQ(PixelAt(image, x, y), Rgb(clRed)) << x << ", " << y;
        }
        for (QPoint p : c.painted)
            EXPECT_EQ(PixelAt(image, p.x(), p.y()), Rgb(clRed)) << p.x() << ", " << p.y();
        for (QPoint p : c.untouched) EXPECT_FALSE(changed.count({p.x(), p.y()})) << p.x() << ", " << p.y();
    }
}

TEST(keLKnob, DrawnFaceIsFilledWithFaceColorOnTheKnobsColour)
{
    TkeLKnob knob;
    knob.SetMin(-10);
    knob.SetPosition(-1);  // no mark
    // kgNone selects the drawn face and keeps the current 60 x 60 size, on which the corner points
    // below depend.
    knob.SetKnobGraphic(kgNone);
    knob.SetColor(clWhite);
    knob.SetFaceColor(0x00336699);
    const QImage image = knob.RenderImage();
    // The middle of the face, inside every outline, and the corners outside the ellipses.
    for (QPoint p : {QPoint(28, 28), QPoint(20, 30), QPoint(36, 24)})
        EXPECT_EQ(PixelAt(image, p.x(), p.y()), qRgb(0x99, 0x66, 0x33)) << p.x() << ", " << p.y();
    for (QPoint p : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 59), QPoint(59, 59)})
        EXPECT_EQ(PixelAt(image, p.x(), p.y()), qRgb(0xFF, 0xFF, 0xFF)) << p.x() << ", " << p.y();
}

// The drawn face's rings: the outer one light grey at the top and left, the shadow dark grey at
// the bottom and right. Found from the knob's edges inwards: the first pixel that is not the
// knob's colour.
TEST(keLKnob, DrawnFaceHasALightOuterRingAndAShadow)
{
    TkeLKnob knob;
    knob.SetPosition(-1);  // no mark
    knob.SetKnobGraphic(kgNone);
    const QRgb back = Rgb(ColorToRGB(knob.Color()));
    const QRgb light = Rgb(ColorToRGB(cl3DLight));
    const QRgb shadow = Rgb(ColorToRGB(clBtnShadow));
    ASSERT_EQ(light, qRgb(227, 227, 227));  // not white, nor the knob's colour
    ASSERT_NE(light, back);
    const QImage image = knob.RenderImage();
    // Walks from an edge pixel in the given direction. If it leaves the image without a hit it
    // returns the background, so the comparison with the ring colour fails and nothing is read
    // outside the picture.
    const auto first = [&](QPoint from, QPoint step) {
        QPoint p = from;
        while (image.rect().contains(p) && PixelAt(image, p.x(), p.y()) == back) p += step;
        return image.rect().contains(p) ? PixelAt(image, p.x(), p.y()) : back;
    };
    const int w = knob.width(), h = knob.height();
    for (int along = -6; along <= 6; along += 3) {
        SCOPED_TRACE(along);
        EXPECT_EQ(first(QPoint(w / 2 - 2 + along, 0), QPoint(0, 1)), light);
        EXPECT_EQ(first(QPoint(0, h / 2 - 2 + along), QPoint(1, 0)), light);
        EXPECT_EQ(first(QPoint(w / 2 + along, h - 1), QPoint(0, -1)), shadow);
        EXPECT_EQ(first(QPoint(w - 1, h / 2 + along), QPoint(-1, 0)), shadow);
    }
}

TEST(keLKnob, PlatformColourDoesNotChangeThePicture)
{
    TkeLKnob knob;
    const QImage before = knob.RenderImage();
    // The cast selects the SetColor of TControl instead of the knob's own. The knob draws with the
    // colour it keeps itself, so the inherited one must not show; if the two were a single virtual
    // function, this call would turn the picture red.
    static_cast<TControl&>(knob).SetColor(clRed);
    EXPECT_TRUE(SameImage(knob.RenderImage(), before));
    knob.SetColor(clWhite);
    EXPECT_EQ(PixelAt(knob.RenderImage(), 0, 0), Rgb(clWhite));
}

TEST(keLKnob, ScreenShowsTheComposedPicture)
{
    TkeLKnob knob;
    knob.SetPosition(30);
    knob.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&knob));
    // SameImage compares sizes and formats, so the grab is converted to RGB32. The test counts on
    // a screen scale of 1: at 2 the grabbed picture would have twice as many pixels each way.
    EXPECT_TRUE(SameImage(knob.grab().toImage().convertToFormat(QImage::Format_RGB32), knob.RenderImage()));
}

TEST(keLKnob, AssignmentsThatRepaintDoSoAtOnce)
{
    struct Case {
        const char* name;
        std::function<void(TkeLKnob&)> assign;
    };
    const Case cases[] = {
        {"AllowUserDrag", [](TkeLKnob& k) { k.SetAllowUserDrag(false); }},
        {"Color", [](TkeLKnob& k) { k.SetColor(clWhite); }},
        {"FaceColor", [](TkeLKnob& k) { k.SetFaceColor(clWhite); }},
        {"TickColor", [](TkeLKnob& k) { k.SetTickColor(clWhite); }},
        {"Position", [](TkeLKnob& k) { k.SetPosition(7); }},
        {"MarkStyle", [](TkeLKnob& k) { k.SetMarkStyle(msLine); }},
        {"KnobGraphic", [](TkeLKnob& k) { k.SetKnobGraphic(kgNone); }},
        {"Max", [](TkeLKnob& k) { k.SetMax(90); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TkeLKnob knob;
        knob.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&knob));
        PaintCounter counter;
        knob.installEventFilter(&counter);
        c.assign(knob);
        // No events are processed between the assignment and this check. A repaint merely
        // scheduled with update() would still be pending and leave Count at 0, so the setter has
        // to paint synchronously.
        EXPECT_GT(counter.Count, 0);
        knob.removeEventFilter(&counter);
    }
}

TEST(keLKnob, OnChangeFiresWhenTheRequestDiffers)
{
    TkeLKnob knob;
    QSignalSpy spy(&knob, &TkeLKnob::OnChange);
    knob.SetPosition(0);
    EXPECT_EQ(spy.count(), 0);

    // The steps build on each other: a request is compared with the position left by the step
    // before, ahead of any clamping. At 100 a request of 150 differs and fires, although the
    // stored value stays 100.
    struct Step {
        int request;
        int stored;
    };
    // 150 above Max 100 while at 100 still fires, with the position that was kept.
    for (const Step& s : {Step{100, 100}, Step{150, 100}, Step{-5, 0}, Step{42, 42}}) {
        SCOPED_TRACE(s.request);
        spy.clear();
        knob.SetPosition(s.request);
        EXPECT_EQ(knob.Position(), s.stored);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).value<QObject*>(), &knob);
        EXPECT_EQ(spy.at(0).at(1).toInt(), s.stored);
    }
    spy.clear();
    knob.SetPosition(42);
    EXPECT_EQ(spy.count(), 0);
}

TEST(keLKnob, CrossedBoundsClampToTheUpperBound)
{
    TkeLKnob knob;
    knob.SetMin(50);
    knob.SetMax(10);
    // 30 lies below Min 50 and above Max 10 at once. The result 10 shows that the upper bound has
    // the last word; applying the lower bound last would give 50.
    knob.SetPosition(30);
    EXPECT_EQ(knob.Position(), 10);
}

TEST(keLKnob, MinAndMaxLeavePositionAlone)
{
    TkeLKnob knob;
    knob.SetPosition(80);
    QSignalSpy spy(&knob, &TkeLKnob::OnChange);
    // Narrowing the range leaves 80 in place, outside it, without a signal, so code that reads
    // Position must not assume that it lies between Min and Max.
    knob.SetMax(50);
    EXPECT_EQ(knob.Position(), 80);
    knob.SetMin(90);
    EXPECT_EQ(knob.Position(), 80);
    EXPECT_EQ(spy.count(), 0);
}

TEST(keLKnob, KnobGraphicTakesTheFaceSize)
{
    // Declared before the knob so that it is destroyed after it. In the reverse order the parent
    // would try to delete a child that lives on the stack.
    QWidget parent;
    TkeLKnob knob(&parent);
    knob.move(7, 9);
    knob.SetMin(-1);
    knob.SetPosition(-1);  // no mark, only the face
    knob.SetKnobGraphic(kgLarge);
    EXPECT_EQ(knob.geometry(), QRect(7, 9, 100, 100));
    EXPECT_TRUE(SameImage(knob.RenderImage(), FaceOnly(knob, "KNOB3")));
    knob.SetKnobGraphic(kgNone);
    EXPECT_EQ(knob.geometry(), QRect(7, 9, 100, 100));
    knob.SetKnobGraphic(kgSmall);
    EXPECT_EQ(knob.geometry(), QRect(7, 9, 40, 40));
    EXPECT_TRUE(SameImage(knob.RenderImage(), FaceOnly(knob, "KNOB1")));
}

TEST(keLKnob, RotationEffectMakesOddPositionsOnePixelTaller)
{
    TkeLKnob knob;
    knob.SetMin(-10);  // negative positions: the face without a mark
    knob.SetKnobGraphic(kgNone);
    knob.SetFaceColor(clWhite);

    // -2 and -3 lie above Min -10, so they are stored unclamped and their parity reaches the
    // drawing.
    auto lowestAt = [&](int position) {
        knob.SetPosition(position);
        return LowestPaintedRow(knob);
    };
    const int evenOff = lowestAt(-2);
    EXPECT_EQ(lowestAt(-3), evenOff);
    knob.SetRotationEffect(true);
    EXPECT_EQ(lowestAt(-2), evenOff);
    EXPECT_EQ(lowestAt(-3), evenOff + 1);

    // A bitmap face ignores it.
    knob.SetKnobGraphic(kgMedium);
    knob.SetPosition(-2);
    const QImage even = knob.RenderImage();
    knob.SetPosition(-3);
    EXPECT_TRUE(SameImage(knob.RenderImage(), even));
}

TEST(keLKnob, PressTurnsToThePointWithAnyButton)
{
    // Straight up is the middle of the range, and left and right lie 31 either side of it: 50 - 31
    // = 19 and 50 + 31 = 81. The centre itself and a point straight below it both give 0.
    struct Case {
        QPoint at;
        int position;
    };
    const Case cases[] = {
        {{30, 0}, 50}, {{59, 30}, 81}, {{0, 30}, 19}, {{50, 10}, 66}, {{30, 30}, 0}, {{30, 50}, 0},
    };
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << button << " at " << c.at.x() << ", " << c.at.y());
            TkeLKnob knob;
            // 33 is none of the expected positions, so each press changes the value and must fire
            // OnChange exactly once.
            knob.SetPosition(33);
            knob.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&knob));
            QSignalSpy spy(&knob, &TkeLKnob::OnChange);
            QTest::mousePress(&knob, button, {}, c.at);
            EXPECT_EQ(knob.Position(), c.position);
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.at(0).at(1).toInt(), c.position);
            QTest::mouseRelease(&knob, button, {}, c.at);
        }
    }
}

TEST(keLKnob, PressRoundsHalvesToEven)
{
    struct Case {
        int min, max, position;  // straight up is halfway: (min + max) / 2 lies on a half
    };
    // The halves are 50.5, 51.5 and -50.5. Rounding half up would give 51 for the first, and
    // cutting off the fraction would give 51 for the second, so it takes both cases to pin down
    // rounding to even.
    for (const Case& c : {Case{0, 101, 50}, Case{0, 103, 52}, Case{-101, 0, -50}}) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        TkeLKnob knob;
        knob.SetMin(c.min);
        knob.SetMax(c.max);
        knob.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&knob));
        QTest::mousePress(&knob, Qt::LeftButton, {}, QPoint(30, 0));
        EXPECT_EQ(knob.Position(), c.position);
        QTest::mouseRelease(&knob, Qt::LeftButton, {}, QPoint(30, 0));
    }
}

TEST(keLKnob, DragFollowsThePointerUntilRelease)
{
    TkeLKnob knob;
    knob.setMouseTracking(true);  // so that moves after the release reach the knob too
    knob.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&knob));
    QTest::mousePress(&knob, Qt::RightButton, {}, QPoint(30, 0));
    EXPECT_EQ(knob.Position(), 50);
    // Switching dragging off during a turn does not stop it; the release does.
    knob.SetAllowUserDrag(false);
    QTest::mouseMove(&knob, QPoint(59, 30));
    EXPECT_EQ(knob.Position(), 81);
    QTest::mouseRelease(&knob, Qt::RightButton, {}, QPoint(59, 30));
    QTest::mouseMove(&knob, QPoint(0, 30));
    // A knob still following the pointer would now be at 19, the value for (0, 30).
    EXPECT_EQ(knob.Position(), 81);
}

TEST(keLKnob, WithoutAllowUserDragPressesChangeNothing)
{
    TkeLKnob knob;
    knob.SetAllowUserDrag(false);
    knob.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&knob));
    QSignalSpy spy(&knob, &TkeLKnob::OnChange);
    QTest::mousePress(&knob, Qt::LeftButton, {}, QPoint(30, 0));
    QTest::mouseMove(&knob, QPoint(59, 30));
    QTest::mouseRelease(&knob, Qt::LeftButton, {}, QPoint(59, 30));
    EXPECT_EQ(knob.Position(), 0);
    EXPECT_EQ(spy.count(), 0);
}

// At a scale of 2 a logical pixel has two device pixels; a press on the second one (x + 0.5, or
// anything short of x + 1) must turn the knob as a press on x does.
TEST(keLKnob, FractionalPressHitsThePixelUnderIt)
{
    TkeLKnob knob;
    knob.SetPosition(33);
    knob.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&knob));
    // The events are built by hand because QTest::mousePress takes only whole pixels. Each press
    // is followed by its release, so that no turn is left running for the next call.
    const auto pressAt = [&](QPointF at) {
        const QPointF global = knob.mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(&knob, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(&knob, &release);
        return knob.Position();
    };
    // Along the top row, every pixel where the position changes from the one before.
    int edges = 0;
    for (int x = 1; x < 60; ++x) {
        const int before = pressAt(QPointF(x - 1, 0));
        // Where both pixels give the same position, a press between them could not show which
        // pixel was used.
        if (pressAt(QPointF(x, 0)) == before) continue;
        ++edges;
        SCOPED_TRACE(testing::Message() << "x " << x - 1);
        // Both points lie inside pixel x - 1 of row 0. With an edge at x = 20, 19.5 and 19.75 must
        // act as 19, whereas rounding to the nearest pixel would make them 20 and give another
        // position.
        EXPECT_EQ(pressAt(QPointF(x - 0.5, 0.5)), before);
        EXPECT_EQ(pressAt(QPointF(x - 0.25, 0.75)), before);
    }
    EXPECT_GT(edges, 10);
}
